#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qelt::text {
namespace {

// "ソ" (0x83 0x5C) has a trail byte equal to '\'; "ボ" (0x83 0x7B) one equal to '{'; 0x82 0x60 is
// full-width "Ａ", whose trail byte 0x60 is '`', and 0x83 0x41 is "ア" with trail byte 'A'.
constexpr std::string_view kSo = "\x83\x5C";
constexpr std::string_view kA_Katakana = "\x83\x41";
constexpr std::string_view kA_Katakana_LowerTrail = "\x83\x61";  // "ヂ": never equal to ア

TEST(CharLength, PairsLeadAndTrail) {
  std::string s = std::string(kSo) + "a";
  EXPECT_EQ(CharLength(s, 0), 2u);
  EXPECT_EQ(CharLength(s, 2), 1u);
  EXPECT_EQ(CharLength("\x83", 0), 1u) << "a lone lead byte at the end is one byte";
  EXPECT_EQ(CharLength("\xB1", 0), 1u) << "half-width katakana";
}

TEST(CutOnCharBoundary, NeverInsideADoubleByteCharacter) {
  std::string s = "ab" + std::string(kSo) + "c";
  EXPECT_EQ(CutOnCharBoundary(s, 3), 2u);
  EXPECT_EQ(CutOnCharBoundary(s, 4), 4u);
  EXPECT_EQ(CutOnCharBoundary(s, 100), s.size());
}

TEST(CopyToBuffer, CutsOnACharacterBoundaryAndEndsWithANul) {
  const std::string text = "ab" + std::string(kSo) + "c";  // 5 bytes
  const struct {
    const char* name;
    std::size_t size;
    std::string copied;
  } cases[] = {
      {"room for all", 16, text},
      {"exactly room for all", 6, text},
      {"the last byte cut", 5, "ab" + std::string(kSo)},
      {"never half of a double-byte character", 4, "ab"},
      {"room for the NUL alone", 1, ""},
  };
  for (const auto& c : cases) {
    char buffer[17];  // one more than the largest size, to see a byte past it
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(CopyToBuffer(text, buffer, c.size), c.copied.size()) << c.name;
    EXPECT_EQ(std::string(buffer), c.copied) << c.name;
    EXPECT_EQ(buffer[c.size], 'X') << c.name << ": written past the buffer";
  }
}

TEST(CopyToBuffer, WritesNothingWithoutRoom) {
  char buffer[2] = {'X', 'X'};
  EXPECT_EQ(CopyToBuffer("abc", buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'X');
  EXPECT_EQ(CopyToBuffer("abc", nullptr, 8), 0u);
}

TEST(EndsInLoneLeadByte, OnlyAnUnpairedLastLead) {
  EXPECT_TRUE(EndsInLoneLeadByte("ab\x83"));
  EXPECT_FALSE(EndsInLoneLeadByte(kSo));
  EXPECT_FALSE(EndsInLoneLeadByte(""));
  // 0x83 0x83 is a lead byte followed by a valid trail byte: one character, nothing lone.
  EXPECT_FALSE(EndsInLoneLeadByte("\x83\x83"));
  EXPECT_TRUE(EndsInLoneLeadByte("\x83\x83\x83"));
}

struct CompareCase {
  const char* name;
  std::string a, b;
  int sign;
};

TEST(CompareNoCase, FoldsAsciiOnlyOutsideDoubleByteCharacters) {
  const CompareCase cases[] = {
      {"ascii folded", "Japanese", "JAPANESE", 0},
      {"ordered", "Arial", "courier", -1},
      {"prefix sorts first", "Helv", "Helvetica", -1},
      {"trail byte never folded", std::string(kA_Katakana), std::string(kA_Katakana_LowerTrail), -1},
      {"double-byte vs single", std::string(kSo), "a", 1},
      {"empty", "", "", 0},
  };
  for (const auto& c : cases) {
    int r = CompareNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    int back = CompareNoCase(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.name << " (reversed)";
  }
}

TEST(StartsWithNoCase, PrefixMustEndOnACharacterBoundary) {
  EXPECT_TRUE(StartsWithNoCase("Helvetica", "helv"));
  EXPECT_FALSE(StartsWithNoCase("Helv", "Helvetica"));
  // The lead byte alone is not a prefix of the double-byte character.
  EXPECT_FALSE(StartsWithNoCase(kSo, "\x83"));
  EXPECT_TRUE(StartsWithNoCase(std::string(kSo) + "x", kSo));
}

TEST(FoldCase, LeavesTrailBytesAlone) {
  EXPECT_EQ(FoldCase("AbC"), "abc");
  EXPECT_EQ(FoldCase(std::string(kA_Katakana) + "Z"), std::string(kA_Katakana) + "z");
}

}  // namespace
}  // namespace qelt::text
