// The build tools' icon decoder: the program's icon, from its compiled resources, as pixels.
#ifndef QELTCFG_TOOLS_ICON_IMAGE_H
#define QELTCFG_TOOLS_ICON_IMAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/user/resources.h"
#include "platform/windows.h"

namespace qelt::tools {

// An icon as pixels, top row first, each pixel's bytes R, G, B, A in memory order
// (r | g << 8 | b << 16 | a << 24); transparent pixels (the icon's AND mask) have alpha 0.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgba;
};

// The largest image of icon group `group` (RT_GROUP_ICON, then its RT_ICON) among the entries
// of a .res file; nullopt when there is none or it is not a DIB of 1, 4, 8, 24 or 32 bits per
// pixel. Every length is checked: malformed data yields nullopt, never a read past its end.
std::optional<IconImage> DecodeIcon(std::span<const qelt::user::ResourceEntry> resources,
                                    WORD group);

}  // namespace qelt::tools

#endif  // QELTCFG_TOOLS_ICON_IMAGE_H
