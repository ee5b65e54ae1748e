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

// The RT_ICON number of the group's largest image, the deepest among those of one size.
std::optional<WORD> LargestImage(std::span<const std::uint8_t> directory) {
  // GRPICONDIR: reserved, type (1), count, then 14-byte entries ending in the RT_ICON number.
  Reader g(directory);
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
  return best;
}

// An icon image: a BITMAPINFOHEADER whose height counts the XOR and the AND bitmaps, its
// palette, then the two bitmaps.
struct IconDib {
  int width = 0;
  int height = 0;  // of the image, half the header's
  int bits = 0;
  std::vector<std::uint32_t> palette;  // RGBA, for 8 bits per pixel or fewer
  std::span<const std::uint8_t> xorBits, andBits;
  std::size_t xorStride = 0, andStride = 0;
};

std::optional<IconDib> ReadIconDib(std::span<const std::uint8_t> dib) {
  Reader r(dib);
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
  IconDib d;
  d.width = width;
  d.height = doubleHeight / 2;
  d.bits = bits;
  r = Reader(dib);
  r.Skip(headerSize);
  if (bits <= 8) {
    const std::uint32_t colours = used == 0 ? (1u << bits) : std::min<std::uint32_t>(used, 256);
    for (std::uint32_t i = 0; i < colours; ++i) {
      const auto q = r.Bytes(4);  // blue, green, red, reserved
      if (!r.ok()) return std::nullopt;
      d.palette.push_back(q[2] | (q[1] << 8) | (q[0] << 16) | 0xFF000000u);
    }
  }
  d.xorStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  d.andStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  d.xorBits = r.Bytes(d.xorStride * static_cast<std::size_t>(d.height));
  d.andBits = r.Bytes(d.andStride * static_cast<std::size_t>(d.height));
  if (!r.ok()) return std::nullopt;
  return d;
}

// Pixel x of a row of the XOR bitmap, opaque: through the palette, or B, G, R (and A).
std::uint32_t ColourAt(const IconDib& d, std::span<const std::uint8_t> row, std::size_t x) {
  const auto bits = static_cast<std::size_t>(d.bits);
  if (bits <= 8) {
    const std::size_t bit = x * bits;
    const unsigned byte = row[bit / 8];
    const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    return index < d.palette.size() ? d.palette[index] : 0xFF000000u;
  }
  const std::size_t at = x * (bits / 8);
  const std::uint32_t pixel = row[at + 2] | (row[at + 1] << 8) | (row[at] << 16) | 0xFF000000u;
  if (bits == 32 && row[at + 3] != 0) {
    return (pixel & 0x00FFFFFFu) | (static_cast<std::uint32_t>(row[at + 3]) << 24);
  }
  return pixel;
}

}  // namespace

std::optional<IconImage> DecodeIcon(std::span<const qelt::user::ResourceEntry> resources,
                                    WORD group) {
  const auto directory = Find(resources, qelt::user::kRtGroupIcon, group);
  if (!directory) return std::nullopt;
  const std::optional<WORD> best = LargestImage(*directory);
  if (!best) return std::nullopt;
  const auto dib = Find(resources, qelt::user::kRtIcon, *best);
  if (!dib) return std::nullopt;
  const std::optional<IconDib> d = ReadIconDib(*dib);
  if (!d) return std::nullopt;

  IconImage image;
  image.width = d->width;
  image.height = d->height;
  const auto width = static_cast<std::size_t>(d->width);
  image.rgba.resize(width * static_cast<std::size_t>(d->height));
  for (int y = 0; y < d->height; ++y) {
    // DIB rows run bottom-up.
    const auto fromBottom = static_cast<std::size_t>(d->height - 1 - y);
    const auto row = d->xorBits.subspan(fromBottom * d->xorStride);
    const auto mask = d->andBits.subspan(fromBottom * d->andStride);
    for (std::size_t x = 0; x < width; ++x) {
      const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      image.rgba[static_cast<std::size_t>(y) * width + x] = transparent ? 0 : ColourAt(*d, row, x);
    }
  }
  return image;
}

}  // namespace qelt::tools
