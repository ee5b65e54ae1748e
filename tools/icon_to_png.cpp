// Build tool: writes the program's icon (icon group 100 of the compiled resources) as a PNG,
// for desktop shells. PNG is chunks of zlib data with CRCs; zlib does both.
//   icon_to_png OUTPUT.png
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/user/resources.h"
#include "qeltcfg_resources.h"
#include "tools/icon_image.h"

namespace {

// Most significant byte first, the order PNG requires, whatever the host's own order: 32 becomes
// 00 00 00 20.
void Put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts the data alone, while the CRC covers type and data, so those two are joined
// first. With empty data the length is 0 and the CRC covers just the four type letters.
void Chunk(std::string& png, const char type[4], const std::string& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_to_png OUTPUT.png\n");
    return 2;
  }
  const auto resources =
      qelt::user::ParseResourceFile({qeltcfg_resources, qeltcfg_resources_size});
  const auto icon = resources ? qelt::tools::DecodeIcon(*resources, 100) : std::nullopt;
  if (!icon || icon->width <= 0 || icon->height <= 0) {
    std::fprintf(stderr, "icon_to_png: the resources hold no usable icon 100\n");
    return 1;
  }
  // Rows of RGBA, each after filter byte 0 (none).
  std::string raw;
  for (int y = 0; y < icon->height; ++y) {
    raw += '\0';
    for (int x = 0; x < icon->width; ++x) {
      const std::uint32_t p = icon->rgba[static_cast<std::size_t>(y * icon->width + x)];
      // Lowest byte first gives R, G, B, A without depending on host byte order: 0xFF800000 is
      // written as 00 00 80 FF.
      for (int k = 0; k < 4; ++k) raw += static_cast<char>((p >> (8 * k)) & 0xFF);
    }
  }
  // Goes in as the buffer's capacity, the worst case for this input, and comes back from compress2
  // as the bytes really used. IDAT must therefore take packedSize, not packed.size().
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    std::fprintf(stderr, "icon_to_png: compression failed\n");
    return 1;
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, static_cast<std::uint32_t>(icon->width));
  Put32(header, static_cast<std::uint32_t>(icon->height));
  // The explicit length 5 keeps the zero bytes; without it the string would end after the second
  // byte.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  // IHDR must be the first chunk and IEND the last.
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  Chunk(png, "IEND", "");
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes buffered bytes, so a write that fails only then still shows in the check
  // below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "icon_to_png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
