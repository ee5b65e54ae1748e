// Windows' word sort for code page 932, case ignored, in four levels, as Windows (Wine, in a
// Japanese locale) orders texts:
//  1. each character's primary weight, hyphens, apostrophes and the separate voicing marks
//     left out: symbols (in Windows' own order, not ASCII's), other symbols, digits, other
//     numbers (circled, Roman), Latin letters, other letters, kana (hiragana, katakana and
//     half-width katakana alike, small and voiced ones with their plain kana), private use,
//     kanji in JIS order, and last the long vowel marks;
//  2. voicing: plain, voiced, semi-voiced;
//  3. the form: small before plain kana; half-width, katakana, hiragana; ASCII before
//     full-width;
//  4. the hyphens and apostrophes left out at level 1: none first.
#include "platform/text/collate.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/converter.h"
#include "platform/text/text.h"

namespace qelt::text {
namespace {

struct Weight {
  uint32_t primary = 0;  // 0: left out at level 1
  uint8_t voicing = 0;
  uint8_t form = 0;
  uint8_t ignorable = 0;  // its rank among the characters left out, from 1
};

enum Group : uint32_t {
  kSymbol = 1, kOtherSymbol, kDigit, kOtherNumber, kLatin, kOtherLetter, kKana, kPrivateUse,
  kKanji, kLongVowel, kNoCharacter,
};
constexpr uint32_t Primary(Group group, uint32_t value) { return group << 24 | value; }

// Windows' order of the ASCII and half-width symbols, as Wine sorts them one by one.
constexpr std::string_view kSymbolOrder =
    " !\"#$%&()*,\xA4.\xA1/:;?@[]^_`{|}~\\\xA2\xA3+<=>\xA5";
// Left out at level 1, in their order at level 4: apostrophe, hyphen, the half-width voicing
// marks, the hyphen U+2010.
constexpr std::u32string_view kIgnorable = U"'-\uFF9E\uFF9F\u2010\u309B\u309C";
// Half-width katakana U+FF66..U+FF9D as full-width.
constexpr std::u32string_view kHalfToFull =
    U"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
constexpr std::u32string_view kSmallKana = U"ァィゥェォッャュョヮヵヶ";
constexpr std::u32string_view kPlainOfSmall = U"アイウエオツヤユヨワカケ";
constexpr std::u32string_view kVoiced = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ";
constexpr std::u32string_view kPlainOfVoiced = U"カキクケコサシスセソタチツテトハヒフヘホウ";
constexpr std::u32string_view kSemiVoiced = U"パピプペポ";
constexpr std::u32string_view kPlainOfSemiVoiced = U"ハヒフヘホ";
constexpr std::u32string_view kLongVowels = U"\uFF70\u2015\u30FC";  // ｰ ― ー, in that order

Weight Classify(char32_t c, uint32_t sjis) {
  Weight w;
  if (std::size_t i = kIgnorable.find(c); i != std::u32string_view::npos) {
    w.ignorable = static_cast<uint8_t>(i + 1);
    return w;
  }
  // Full-width forms sort with their ASCII ones, one form later.
  if (c >= 0xFF01 && c <= 0xFF5E) {
    Weight ascii = Classify(c - 0xFF01 + 0x21, c - 0xFF01 + 0x21);
    ascii.form = 1;
    return ascii;
  }
  if (c == 0x3000) return Classify(U' ', ' ');
  if (c == 0x3001) return Classify(U'\uFF64', 0xA4);  // 、 as ､
  if (c == 0x3002) return Classify(U'\uFF61', 0xA1);  // 。 as ｡
  if (c == 0x30FB) return Classify(U'\uFF65', 0xA5);  // ・ as ･
  if (c == 0x300C) return Classify(U'\uFF62', 0xA2);  // 「 as ｢
  if (c == 0x300D) return Classify(U'\uFF63', 0xA3);  // 」 as ｣
  if (std::size_t i = kLongVowels.find(c); i != std::u32string_view::npos) {
    w.primary = Primary(kLongVowel, static_cast<uint32_t>(i));
    return w;
  }
  if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF65)) {
    const char byte = static_cast<char>(sjis);
    if (std::size_t i = kSymbolOrder.find(byte); i != std::string_view::npos) {
      w.primary = Primary(kSymbol, static_cast<uint32_t>(i));
    } else if (c >= '0' && c <= '9') {
      w.primary = Primary(kDigit, c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      w.primary = Primary(kLatin, (c | 0x20) - 'a');
    } else {
      w.primary = Primary(kOtherSymbol, c);
    }
    return w;
  }
  // Kana: hiragana as katakana, half-width as full-width, small and voiced as plain.
  char32_t kana = 0;
  uint8_t type = 1;  // half-width 0, katakana 1, hiragana 2
  if (c >= 0x3041 && c <= 0x3096) {
    kana = c + 0x60;
    type = 2;
  } else if (c >= 0x30A1 && c <= 0x30FA) {
    kana = c;
  } else if (c >= 0xFF66 && c <= 0xFF9D) {
    kana = kHalfToFull[c - 0xFF66];
    type = 0;
  }
  if (kana != 0) {
    uint8_t size = 1;
    if (std::size_t i = kSmallKana.find(kana); i != std::u32string_view::npos) {
      kana = kPlainOfSmall[i];
      size = 0;
    }
    if (std::size_t i = kVoiced.find(kana); i != std::u32string_view::npos) {
      kana = kPlainOfVoiced[i];
      w.voicing = 1;
    } else if (std::size_t j = kSemiVoiced.find(kana); j != std::u32string_view::npos) {
      kana = kPlainOfSemiVoiced[j];
      w.voicing = 2;
    }
    w.primary = Primary(kKana, kana);
    w.form = static_cast<uint8_t>(size * 3 + type);
    return w;
  }
  if (c >= 0x2460 && c <= 0x24FF) w.primary = Primary(kOtherNumber, c);       // circled
  else if (c >= 0x2160 && c <= 0x217F) w.primary = Primary(kOtherNumber, c);  // Roman
  else if (c >= 0x0391 && c <= 0x03A9) w.primary = Primary(kOtherLetter, c + 0x20);  // Greek
  else if (c >= 0x03B1 && c <= 0x03C9) w.primary = Primary(kOtherLetter, c);
  else if (c >= 0x0410 && c <= 0x042F) w.primary = Primary(kOtherLetter, c + 0x20);  // Cyrillic
  else if (c == 0x0401) w.primary = Primary(kOtherLetter, 0x0451);
  else if ((c >= 0x0430 && c <= 0x044F) || c == 0x0451) w.primary = Primary(kOtherLetter, c);
  else if (c >= 0xE000 && c <= 0xF8FF) w.primary = Primary(kPrivateUse, c);
  else if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005)
    w.primary = Primary(kKanji, sjis);
  else w.primary = Primary(kOtherSymbol, c);
  return w;
}

struct Tables {
  std::array<Weight, 256> single;
  std::vector<Weight> pair;  // by lead << 8 | trail
};

const Tables& Weights() {
  static const Tables tables = [] {
    Tables t;
    t.pair.resize(0x10000);
    const Converter toUtf32("UTF-32LE", "CP932");
    auto decode = [&](std::string_view bytes) -> char32_t {
      const std::optional<std::string> wide = toUtf32.Convert(bytes);
      if (!wide || wide->size() != 4) return 0;
      const auto* u = reinterpret_cast<const unsigned char*>(wide->data());
      return static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
    };
    for (unsigned b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const char32_t c = b < 0x80 ? static_cast<char32_t>(b) : decode(std::string_view(&byte, 1));
      t.single[b] = c != 0 || b == 0 ? Classify(c, b) : Weight{Primary(kNoCharacter, b), 0, 0, 0};
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
      std::vector<unsigned> trails;
      std::string row;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
        trails.push_back(trail);
        row += static_cast<char>(lead);
        row += static_cast<char>(trail);
      }
      // Most rows are characters throughout and convert in one call, a character each; a row
      // with gaps is converted pair by pair. The tables are ready before the first frame.
      const std::optional<std::string> wide = toUtf32.Convert(row);
      const bool whole = wide && wide->size() == 4 * trails.size();
      for (std::size_t i = 0; i < trails.size(); ++i) {
        char32_t c;
        if (whole) {
          const auto* u = reinterpret_cast<const unsigned char*>(wide->data()) + 4 * i;
          c = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
        } else {
          c = decode(std::string_view(row.data() + 2 * i, 2));
        }
        const unsigned code = lead << 8 | trails[i];
        t.pair[code] = c != 0 ? Classify(c, code) : Weight{Primary(kNoCharacter, code), 0, 0, 0};
      }
    }
    return t;
  }();
  return tables;
}

// The weights of a text's characters, one at a time.
class Reader {
 public:
  Reader(const Tables& t, std::string_view s, std::size_t start = 0) : t_(t), s_(s), i_(start) {}
  bool Next(Weight& w) {
    if (i_ >= s_.size()) return false;
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (IsLeadByte(c) && i_ + 1 < s_.size() && IsTrailByte(static_cast<unsigned char>(s_[i_ + 1]))) {
      w = t_.pair[c << 8 | static_cast<unsigned char>(s_[i_ + 1])];
      i_ += 2;
    } else {
      w = t_.single[c];
      ++i_;
    }
    return true;
  }

 private:
  const Tables& t_;
  std::string_view s_;
  std::size_t i_;
};

// One level over the texts from `start`, where both hold the same characters before it.
template <typename Key>
int CompareLevel(const Tables& t, std::string_view a, std::string_view b, bool ignorables, Key key,
                 std::size_t start = 0) {
  Reader ra(t, a, start), rb(t, b, start);
  Weight wa, wb;
  for (;;) {
    bool hasA = ra.Next(wa), hasB = rb.Next(wb);
    while (hasA && (wa.ignorable != 0) != ignorables) hasA = ra.Next(wa);
    while (hasB && (wb.ignorable != 0) != ignorables) hasB = rb.Next(wb);
    if (!hasA || !hasB) return hasA ? 1 : (hasB ? -1 : 0);
    const auto ka = key(wa), kb = key(wb);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
}

}  // namespace

int CollateNoCase(std::string_view a, std::string_view b) {
  const Tables& t = Weights();
  // Level 1 for texts of ASCII letters, digits and symbols, the usual face names, byte by byte.
  std::size_t i = 0;
  const std::size_t n = std::min(a.size(), b.size());
  while (i < n) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 0x80 || cb >= 0x80) break;
    const Weight& wa = t.single[ca];
    const Weight& wb = t.single[cb];
    if (wa.ignorable || wb.ignorable) break;
    if (wa.primary != wb.primary) return wa.primary < wb.primary ? -1 : 1;
    ++i;
  }
  // Both read to the end with equal weights and nothing left out: equal but for case.
  if (i == a.size() && i == b.size()) return 0;
  // Level 1 goes on from there: the characters before have equal weights and none is left
  // out, so that only the other levels need the whole texts.
  if (int r = CompareLevel(t, a, b, false, [](const Weight& w) { return w.primary; }, i)) return r;
  if (int r = CompareLevel(t, a, b, false, [](const Weight& w) { return w.voicing; })) return r;
  if (int r = CompareLevel(t, a, b, false, [](const Weight& w) { return w.form; })) return r;
  return CompareLevel(t, a, b, true, [](const Weight& w) { return w.ignorable; });
}

}  // namespace qelt::text
