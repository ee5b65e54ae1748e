#include "platform/profile/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// Characters that code page 932 lacks and Windows writes as a similar one ("best fit"), as
// WideCharToMultiByte(932) gives them under Wine, in the order of their code points.
struct BestFit {
  char32_t code;
  const char* sjis;
};
constexpr BestFit kBestFits[] = {
    {0x00A1, "\x21"},     {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00A5, "\x5C"},
    {0x00A6, "\x7C"},     {0x00A9, "\x63"},     {0x00AA, "\x61"},     {0x00AB, "\x81\xE1"},
    {0x00AC, "\x81\xCA"}, {0x00AD, "\x2D"},     {0x00AE, "\x52"},     {0x00AF, "\x81\x50"},
    {0x00B2, "\x32"},     {0x00B3, "\x33"},     {0x00B5, "\x83\xCA"}, {0x00B7, "\x81\x45"},
    {0x00B8, "\x81\x43"}, {0x00B9, "\x31"},     {0x00BA, "\x6F"},     {0x00BB, "\x81\xE2"},
    {0x00C0, "\x41"},     {0x00C1, "\x41"},     {0x00C2, "\x41"},     {0x00C3, "\x41"},
    {0x00C4, "\x41"},     {0x00C5, "\x41"},     {0x00C6, "\x41"},     {0x00C7, "\x43"},
    {0x00C8, "\x45"},     {0x00C9, "\x45"},     {0x00CA, "\x45"},     {0x00CB, "\x45"},
    {0x00CC, "\x49"},     {0x00CD, "\x49"},     {0x00CE, "\x49"},     {0x00CF, "\x49"},
    {0x00D0, "\x44"},     {0x00D1, "\x4E"},     {0x00D2, "\x4F"},     {0x00D3, "\x4F"},
    {0x00D4, "\x4F"},     {0x00D5, "\x4F"},     {0x00D6, "\x4F"},     {0x00D8, "\x4F"},
    {0x00D9, "\x55"},     {0x00DA, "\x55"},     {0x00DB, "\x55"},     {0x00DC, "\x55"},
    {0x00DD, "\x59"},     {0x00DE, "\x54"},     {0x00DF, "\x73"},     {0x00E0, "\x61"},
    {0x00E1, "\x61"},     {0x00E2, "\x61"},     {0x00E3, "\x61"},     {0x00E4, "\x61"},
    {0x00E5, "\x61"},     {0x00E6, "\x61"},     {0x00E7, "\x63"},     {0x00E8, "\x65"},
    {0x00E9, "\x65"},     {0x00EA, "\x65"},     {0x00EB, "\x65"},     {0x00EC, "\x69"},
    {0x00ED, "\x69"},     {0x00EE, "\x69"},     {0x00EF, "\x69"},     {0x00F0, "\x64"},
    {0x00F1, "\x6E"},     {0x00F2, "\x6F"},     {0x00F3, "\x6F"},     {0x00F4, "\x6F"},
    {0x00F5, "\x6F"},     {0x00F6, "\x6F"},     {0x00F8, "\x6F"},     {0x00F9, "\x75"},
    {0x00FA, "\x75"},     {0x00FB, "\x75"},     {0x00FC, "\x75"},     {0x00FD, "\x79"},
    {0x00FE, "\x74"},     {0x00FF, "\x79"},     {0x3094, "\x83\x94"}};

const char* BestFitOf(char32_t code) {
  const auto it = std::lower_bound(std::begin(kBestFits), std::end(kBestFits), code,
                                   [](const BestFit& fit, char32_t c) { return fit.code < c; });
  return it != std::end(kBestFits) && it->code == code ? it->sjis : nullptr;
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

// A character of the Basic Multilingual Plane in code page 932 as Windows writes it: its own
// bytes when they read back as it (iconv has a few one-way mappings that Windows lacks),
// else its best fit, else '?'.
std::string Cp932Of(char32_t code) {
  static const text::Converter toSjis("CP932", "UTF-32LE");
  static const text::Converter fromSjis("UTF-32LE", "CP932");
  const char unit[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF), 0,
                        0};
  const std::string_view utf32(unit, 4);
  if (const auto sjis = toSjis.Convert(utf32); sjis && fromSjis.Convert(*sjis) == utf32)
    return *sjis;
  const char* fit = BestFitOf(code);
  return fit ? fit : "?";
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
    if (added) it->second = Cp932Of(d.code);
    out += it->second;
  }
  return out;
}

}  // namespace qelt::profile
