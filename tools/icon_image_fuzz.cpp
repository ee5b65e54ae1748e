// Fuzz target: any bytes as a compiled resource file, every icon group in it decoded.
// Properties: decoding never reads outside the bytes, and an icon that decodes is within the
// size limits and has a pixel for each cell.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/user/resources.h"
#include "tools/icon_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of its own size, so that a read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const auto entries = qelt::user::ParseResourceFile(copy);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    if (e.type.ordinal != qelt::user::kRtGroupIcon || !e.name.ordinal) continue;
    const auto icon = qelt::tools::DecodeIcon(*entries, *e.name.ordinal);
    if (!icon) continue;
    if (icon->width <= 0 || icon->width > 256 || icon->height <= 0 || icon->height > 256 ||
        icon->rgba.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height)) {
      std::fprintf(stderr, "property failed: an icon's size is within limits, a pixel for each cell\n");
      std::abort();
    }
  }
  return 0;
}
