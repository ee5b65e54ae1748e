// The icon of a compiled resource file, decoded: the group's largest image, a DIB with its
// AND mask, as RGBA pixels.
#include "tools/icon_image.h"

#include <algorithm>

#include "platform/user/res_reader.h"

namespace qelt::tools {
namespace {

using qelt::user::Reader;

std::optional<std::span<const std::uint8_t>> Find(std::span<const qelt::user::ResourceEntry> resources,
                                                  WORD type, WORD ordinal) {
  for (const auto& e : resources) {
    if (e.type.ordinal == type && e.name.ordinal == ordinal) return e.data;
  }
  return std::nullopt;
}

}  // namespace

std::optional<IconImage> DecodeIcon(std::span<const qelt::user::ResourceEntry> resources,
                                    WORD group) {
  const auto directory = Find(resources, qelt::user::kRtGroupIcon, group);
  if (!directory) return std::nullopt;
  // GRPICONDIR: reserved, type (1), count, then 14-byte entries ending in the RT_ICON number.
  Reader g(*directory);
  g.U16();
  const std::uint16_t type = g.U16();
  const std::uint16_t count = g.U16();
  if (!g.ok() || type != 1) return std::nullopt;
  std::optional<WORD> best;
  long bestScore = -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto e = g.Bytes(14);
    if (!g.ok()) return std::nullopt;
    const int w = e[0] == 0 ? 256 : e[0];
    const int bits = e[6] | (e[7] << 8);
    const long score = static_cast<long>(w) * 64 + bits;
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<WORD>(e[12] | (e[13] << 8));
    }
  }
  if (!best) return std::nullopt;
  const auto dib = Find(resources, qelt::user::kRtIcon, *best);
  if (!dib) return std::nullopt;

  Reader r(*dib);
  const std::uint32_t headerSize = r.U32();
  const auto width = static_cast<std::int32_t>(r.U32());
  const auto doubleHeight = static_cast<std::int32_t>(r.U32());
  r.U16();  // planes
  const std::uint16_t bits = r.U16();
  const std::uint32_t compression = r.U32();
  r.Skip(12);
  std::uint32_t used = r.U32();
  if (!r.ok() || headerSize < 40 || compression != 0) return std::nullopt;
  if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512 ||
      doubleHeight % 2 != 0) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  const int height = doubleHeight / 2;
  r = Reader(*dib);
  r.Skip(headerSize);
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    const std::uint32_t colours = used == 0 ? (1u << bits) : std::min<std::uint32_t>(used, 256);
    for (std::uint32_t i = 0; i < colours; ++i) {
      const auto q = r.Bytes(4);  // blue, green, red, reserved
      if (!r.ok()) return std::nullopt;
      palette.push_back(q[2] | (q[1] << 8) | (q[0] << 16) | 0xFF000000u);
    }
  }
  const std::size_t xorStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t andStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const auto xorBits = r.Bytes(xorStride * static_cast<std::size_t>(height));
  const auto andBits = r.Bytes(andStride * static_cast<std::size_t>(height));
  if (!r.ok()) return std::nullopt;

  IconImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // DIB rows run bottom-up.
    const auto row = xorBits.subspan(static_cast<std::size_t>(height - 1 - y) * xorStride);
    const auto mask = andBits.subspan(static_cast<std::size_t>(height - 1 - y) * andStride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      const auto ux = static_cast<std::size_t>(x);
      if (bits <= 8) {
        const std::size_t bit = ux * bits;
        const unsigned byte = row[bit / 8];
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        pixel = index < palette.size() ? palette[index] : 0xFF000000u;
      } else {
        const std::size_t at = ux * (bits / 8);
        pixel = row[at + 2] | (row[at + 1] << 8) | (row[at] << 16) | 0xFF000000u;
        if (bits == 32 && row[at + 3] != 0) {
          pixel = (pixel & 0x00FFFFFFu) | (static_cast<std::uint32_t>(row[at + 3]) << 24);
        }
      }
      const bool transparent = (mask[ux / 8] >> (7 - ux % 8)) & 1;
      if (transparent) pixel = 0;
      image.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + ux] = pixel;
    }
  }
  return image;
}

}  // namespace qelt::tools
