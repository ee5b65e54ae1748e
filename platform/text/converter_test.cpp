// The iconv converter: whole strings or nothing, replacement byte by byte, long texts, and a
// converter used again after a failure.
#include "platform/text/converter.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt::text {
namespace {

TEST(Converter, CodePage932AsWindowsHasIt) {
  const Converter toCp932("CP932", "UTF-8");
  ASSERT_TRUE(toCp932.ok());
  const struct {
    const char* name;
    const char* utf8;
    const char* cp932;
  } cases[] = {
      {"backslash stays a backslash", "a\\b", "a\\b"},
      {"half-width katakana are single bytes", "ﾌｫﾝﾄ", "\xCC\xAB\xDD\xC4"},
      {"kanji are byte pairs", "指定", "\x8E\x77\x92\xE8"},
      {"a circled digit of Windows' own", "①", "\x87\x40"},
      {"control bytes pass through", "(\x1E" "F\x1F)", "(\x1E" "F\x1F)"},
      {"empty", "", ""},
  };
  // The optional itself is compared, so a failed conversion is a mismatch, and the empty text must
  // give an empty string, not nullopt.
  for (const auto& c : cases) {
    EXPECT_EQ(toCp932.Convert(c.utf8), std::string(c.cp932)) << c.name;
  }
}

TEST(Converter, AnythingThatCannotBeConvertedFailsTheWholeString) {
  const Converter toCp932("CP932", "UTF-8");
  EXPECT_EQ(toCp932.Convert("ok \u0100"), std::nullopt) << "a letter code page 932 lacks";
  EXPECT_EQ(toCp932.Convert("ok \xFF"), std::nullopt) << "no UTF-8";
  // E3 opens a three-byte sequence and only two bytes are here, so iconv stops with EINVAL, which
  // fails the string as EILSEQ does.
  EXPECT_EQ(toCp932.Convert("ok \xE3\x81"), std::nullopt) << "cut short";
  EXPECT_EQ(toCp932.Convert("ok"), "ok") << "and the converter works on afterwards";
}

TEST(Converter, ReplacingPutsTheReplacementForEachByteThatStops) {
  const Converter toCp932("CP932", "UTF-8");
  // The literal is split because a b right after \xFF would be read as part of the hex escape.
  EXPECT_EQ(toCp932.ConvertReplacing("a\xFF" "b", "?"), "a?b");
  EXPECT_EQ(toCp932.ConvertReplacing("\xE3\x81", "?"), "??") << "cut short: each byte";
  // U+0100 is two bytes in UTF-8. Once the first is skipped, the continuation byte left behind is
  // invalid by itself and stops Run again.
  EXPECT_EQ(toCp932.ConvertReplacing("ﾌ\u0100ﾄ", "?"), "\xCC??\xC4")
      << "a character the target lacks: each of its bytes";
}

TEST(Converter, LongTextsAndStatefulTargetsComeOutWhole) {
  std::string utf8;
  std::string cp932;
  // Each round adds 9 bytes of UTF-8 and 5 of code page 932: 4500 bytes in, exactly 2500 out.
  for (int i = 0; i < 500; ++i) {
    utf8 += "設定ﾌ";
    cp932 += "\x90\xDD\x92\xE8\xCC";
  }
  EXPECT_EQ(Converter("CP932", "UTF-8").Convert(utf8), cp932);
  // ISO-2022-JP shifts into JIS X 0208 for the kanji and must shift back at the end.
  const auto jis = Converter("ISO-2022-JP", "UTF-8").Convert("a設");
  ASSERT_TRUE(jis);
  // The closing escape comes from Run's last iconv call, the one without input.
  EXPECT_EQ(*jis, "a\x1B$B@_\x1B(B");
}

TEST(Converter, AnUnknownCodesetConvertsNothing) {
  const Converter none("NO-SUCH-CODESET", "UTF-8");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.Convert("a"), std::nullopt);
  EXPECT_EQ(none.ConvertReplacing("a", "?"), std::nullopt);
}

}  // namespace
}  // namespace qelt::text
