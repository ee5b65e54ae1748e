#include "platform/profile/utf8_text.h"

#include <cstdint>
#include <unordered_map>

#include "platform/text/converter.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

// The code point of the single byte that iconv's CP932 leaves out, or 0.
char32_t UnassignedByte(unsigned char c) {
  switch (c) {
    case 0x80: return 0x80;
    case 0xA0: return 0xF8F0;
    case 0xFD: return 0xF8F1;
    case 0xFE: return 0xF8F2;
    case 0xFF: return 0xF8F3;
    default: return 0;
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The well-formed UTF-8 character at s[i]: its code point and length, or length 0 with the
// length of the ill-formed part (the longest start of a character, at least one byte).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
  std::size_t badLength = 0;
};

Decoded DecodeAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1, 0};
  std::size_t need = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, code = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, code = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {0, 0, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    const bool fits = k == 1 ? b >= low && b <= high : IsContinuation(b);
    if (!fits) return {0, 0, k};
    code = (code << 6) | (b & 0x3F);
  }
  return {code, need + 1, 0};
}

}  // namespace

std::string Utf8FromShiftJis(std::string_view sjis) {
  static const text::Converter toUtf8("UTF-8", "CP932");
  std::string out;
  for (std::size_t i = 0; i < sjis.size();) {
    const auto c = static_cast<unsigned char>(sjis[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const char32_t code = UnassignedByte(c)) {
      AppendUtf8(out, code);
      ++i;
      continue;
    }
    const std::size_t n = text::CharLength(sjis, i);
    out += toUtf8.Convert(sjis.substr(i, n)).value_or("?");
    i += n;
  }
  return out;
}

std::string ShiftJisFromUtf8(std::string_view utf8) {
  static const text::Converter toSjis("CP932", "UTF-32LE");
  static std::unordered_map<char32_t, std::string> known;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeAt(utf8, i);
    if (d.length == 0) {
      out += '?';
      i += d.badLength;
      continue;
    }
    i += d.length;
    if (d.code < 0x80) {
      out += static_cast<char>(d.code);
      continue;
    }
    if (d.code > 0xFFFF) {
      out += "??";  // a surrogate pair, two units that code page 932 has no character for
      continue;
    }
    auto [it, added] = known.try_emplace(d.code);
    if (added) {
      const std::uint32_t unit = d.code;
      const char bytes[4] = {static_cast<char>(unit & 0xFF), static_cast<char>((unit >> 8) & 0xFF), 0, 0};
      it->second = toSjis.Convert(std::string_view(bytes, 4)).value_or("?");
    }
    out += it->second;
  }
  return out;
}

}  // namespace qelt::profile
