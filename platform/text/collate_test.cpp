/*
 * Pins down CollateNoCase with texts given as raw code page 932 bytes. Three tests pass ordered
 * lists to ExpectAscending, which compares neighbours only and prints failing texts through Hex;
 * the other two cover ties, near-ties and whole sorts.
 */
#include "platform/text/collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qelt::text {
namespace {

// Taking each char as unsigned keeps c >> 4 within 0 to 15 for bytes from 0x80 up: 0xB1 gives
// digits 11 and 1, printed as \xB1.
std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
  return out;
}

// Each list is in the order that Windows (Wine 8, in ja_JP.UTF-8, code page 932) gave a sorted
// list box for these texts: every text sorts before the next.
void ExpectAscending(const std::vector<std::string>& texts) {
  // Written as i + 1 < size() because size() - 1 would wrap round on an empty list.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    EXPECT_LT(CollateNoCase(texts[i], texts[i + 1]), 0) << Hex(texts[i]) << " before " << Hex(texts[i + 1]);
    // The swapped call catches a comparison that answers "less" both ways round.
    EXPECT_GT(CollateNoCase(texts[i + 1], texts[i]), 0) << Hex(texts[i + 1]) << " after " << Hex(texts[i]);
  }
}

TEST(CollateNoCase, SingleBytesInWindowsOrder) {
  // The first four have no weight before level 4, where their ranks 1 to 4 decide; the space then
  // wins at level 1.
  ExpectAscending({
      "'", "-", "\xDE", "\xDF", " ", "!", "\"", "#", "$", "%", "&", "(", ")", "*", ",", "\xA4",
      ".", "\xA1", "/", ":", ";", "?", "@", "[", "]", "^", "_", "`", "{", "|", "}", "~", "\\",
      "\xA2", "\xA3", "+", "<", "=", ">", "\xA5", "0", "1", "2", "3", "4", "5", "6", "7", "8",
      "9", "a", "b", "c", "z", "\xA7", "\xB1", "\xA8", "\xB2", "\xB6", "\xC1", "\xAF", "\xC2",
      "\xD3", "\xAC", "\xD4", "\xDC", "\xA6", "\xDD", "\xB0"});
}

TEST(CollateNoCase, DoubleBytesInWindowsOrder) {
  // Literals are split after the lead byte because a hex escape would swallow a following A to F.
  // The five forms of "a" kana share a primary and differ at level 3: small katakana 1, small
  // hiragana 2, half-width 3, katakana 4, hiragana 5.
  ExpectAscending({
      "\x81" "]", "\x81" "@", "!", "\x81" "\x93", "\x81" "i", "\x81" "j", "\x81" "A", "\x81" "B", "\x81" "`",
      "\x81" "\x81", "\x81" "E", "0", "\x82" "O", "\x82" "P", "\x87" "@", "a", "\x82" "\x81",
      "\x83" "\xBF", "\x84" "p", "\x83" "@", "\x82" "\x9F", "\xB1", "\x83" "A",
      "\x82" "\xA0", "\x82" "\xA1", "\x82" "\xA2", "\x83" "\x94", "\x83" "\x95", "\x83" "\x96", "\xDD",
      "\x88" "\x9F", "\x88" "\xA0", "\x88" "\xA1", "\x88" "\xA2", "\x88" "\xA3", "\x88" "\xA4", "\x98" "r",
      "\x98" "\x9F", "\xE0" "@", "\xEA" "\xA4", "\xB0", "\x81" "\\", "\x81" "["});
}

TEST(CollateNoCase, NamesInWindowsOrder) {
  // A space has a primary weight, so "x y" precedes "xy", whereas the hyphen in "x-y" counts only
  // at level 4 and puts it after.
  ExpectAscending({
      "\xDF", " x", "!x", "#x", "\xA1", "?", "_x", "~x", "10", "1abc", "2", "9", "a",
      "\x82" "\x81", "ab", "a-b", "abc", "ABD", "ac", "a'c", "arial", "b", "coop", "co-op",
      "Helv", "MS Gothic", "\x82" "l" "\x82" "r " "\x83" "S" "\x83" "V" "\x83" "b" "\x83" "N", "x y", "xy", "x-y", "zebra",
      "ZZZ", "\x83" "@", "\x83" "A", "\x82" "\xA0", "\xB1" "\xB2", "\x82" "\xA0" "\x82" "\xA2", "\xB6" "\xB7",
      "\x88" "\x9F", "\x93" "\xFA" "\x96" "{", "\x81" "["});
}

TEST(CollateNoCase, CaseAloneMakesNoDifference) {
  EXPECT_EQ(CollateNoCase("Helv", "hELV"), 0);
  EXPECT_EQ(CollateNoCase("", ""), 0);
  EXPECT_NE(CollateNoCase("ab", "a-b"), 0) << "a hyphen counts when nothing else differs";
  EXPECT_NE(CollateNoCase("a", "\x82\x81"), 0) << "nor is full-width the same";
  EXPECT_LT(CollateNoCase("", "a"), 0);
}

// A sort by it is a sort: the same order whatever order the texts come in.
TEST(CollateNoCase, IsAnOrder) {
  std::vector<std::string> texts = {
      "\xDF", " x", "!x", "#x", "\xA1", "?", "_x", "~x", "10", "1abc", "2", "9", "a",
      "\x82" "\x81", "ab", "a-b", "abc", "ABD", "ac", "a'c", "arial", "b", "coop", "co-op",
      "Helv", "MS Gothic", "\x82" "l" "\x82" "r " "\x83" "S" "\x83" "V" "\x83" "b" "\x83" "N", "x y", "xy", "x-y", "zebra",
      "ZZZ", "\x83" "@", "\x83" "A", "\x82" "\xA0", "\xB1" "\xB2", "\x82" "\xA0" "\x82" "\xA2", "\xB6" "\xB7",
      "\x88" "\x9F", "\x93" "\xFA" "\x96" "{", "\x81" "[",};
  std::vector<std::string> reversed(texts.rbegin(), texts.rend());
  // A stable sort leaves ties in input order, so two texts comparing equal would come out swapped
  // between the lists and fail the check.
  std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return CollateNoCase(a, b) < 0; });
  std::stable_sort(reversed.begin(), reversed.end(), [](const auto& a, const auto& b) { return CollateNoCase(a, b) < 0; });
  EXPECT_EQ(texts, reversed);
}

}  // namespace
}  // namespace qelt::text
