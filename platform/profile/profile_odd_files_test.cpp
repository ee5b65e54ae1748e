// Odd files: byte order marks, NUL bytes, stray and bracket-like Shift-JIS bytes, long lines,
// many sections, CR line ends, no final line break. Each reads as Windows reads it, and a write
// and a flush change only the line written.
#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

using namespace std::string_literals;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Shift-JIS characters whose trail byte is '[' (0x815B), '\' (0x835C) or ']' (0x815D).
#define CHOUON "\x81\x5B"
#define SO "\x83\x5C"
#define HYPHEN "\x81\x5D"

struct OddCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string read;   // what the key reads as before the write; "<default>": missing
  const char* value;  // then written; nullptr deletes the key
  std::string after;  // the whole file after the flush
};

// The rules these files test:
//  1. a UTF-8 byte order mark counts only at the start of the file; it is kept, and a section
//     line right after it is a section line; one in the middle of a line is text;
//  2. a NUL ends a value, and a name, which Windows compares as a C string; lines go on past
//     it, and every byte stays;
//  3. a lead byte pairs with the byte after it when that is a trail byte: then a ']' or '['
//     after it is no bracket; before a line break, '=' or a blank, it stands alone;
//  4. a new line never joins a lone CR and an LF into one line break, so no line is lost in
//     a file of mixed breaks;
//  5. a file ending without a line break keeps its last line as it is unless that line is
//     written.
const OddCase kOddCases[] = {
    {"BomThenSection", std::string(kBom) + "[S]\r\nk=1\r\n", "S", "k", "1", "2",
     std::string(kBom) + "[S]\r\nk=2\r\n"},
    {"BomThenNewSection", std::string(kBom), "S", "k", "<default>", "v",
     std::string(kBom) + "[S]\r\nk=v\r\n"},
    {"BomThenPreambleKey", std::string(kBom) + "k=0\n[S]\n", "S", "k", "<default>", "1",
     std::string(kBom) + "k=0\n[S]\nk=1\n"},
    {"BomInTheMiddleIsText", "[T]\nk=1\n" + std::string(kBom) + "[S]\nk=2\n", "S", "k",
     "<default>", "3", "[T]\nk=1\n" + std::string(kBom) + "[S]\nk=2\n\n[S]\nk=3\n"},
    {"TwoBomsSecondIsText", std::string(kBom) + std::string(kBom) + "[S]\nk=1\n", "S", "k",
     "<default>", "2", std::string(kBom) + std::string(kBom) + "[S]\nk=1\n\n[S]\nk=2\n"},

    {"NulInSectionName", "[a\0b]\nk=1\n[a]\nk=2\n"s, "a", "k", "1", "3",
     "[a\0b]\nk=3\n[a]\nk=2\n"s},
    {"NulInKeyName", "[S]\nk\0x=1\nk=2\n"s, "S", "k", "1", "3", "[S]\nk\0x=3\nk=2\n"s},
    {"NulBeforeBracketIsNoSection", "[T]\n\0[S]\nk=1\n"s, "T", "k", "1", "2", "[T]\n\0[S]\nk=2\n"s},
    {"NulInValueReplacedWhole", "[S]\nk=a\0b\nj=1\n"s, "S", "k", "a", "c", "[S]\nk=c\nj=1\n"},
    {"NulLinesAroundKept", "\0\0\n[S]\n\0\nk=1\n\0"s, "S", "k", "1", "2", "\0\0\n[S]\n\0\nk=2\n\0"s},

    {"LeadByteBeforeLineBreak", "[S]\nk=\x81\r\nj=1\r\n", "S", "j", "1", "2", "[S]\nk=\x81\r\nj=2\r\n"},
    {"LeadByteValueAtEndOfFile", "[S]\nk=a\x81", "S", "k", "a\x81", "b", "[S]\nk=b"},
    {"LeadByteBeforeEquals", "[S]\nk\x81=1\n", "S", "k\x81", "1", "2", "[S]\nk\x81=2\n"},
    {"LeadByteBeforeBlankInKey", "[S]\nk\x81 = 1\n", "S", "k\x81", "1", "2", "[S]\nk\x81 = 2\n"},
    {"LeadByteSwallowsClosingBracket", "[S\x81]\nk=1\n[S]\nk=2\n", "S", "k", "2", "3",
     "[S\x81]\nk=1\n[S]\nk=3\n"},
    {"LeadByteThenBracketsInValue", "[S]\nk=\x81]]\n", "S", "k", "\x81]]", "x", "[S]\nk=x\n"},

    {"TrailBracketOpensSectionName", "[" CHOUON "]\nk=1\n", CHOUON, "k", "1", "2",
     "[" CHOUON "]\nk=2\n"},
    {"TrailBracketOpensKeyName", "[S]\n" CHOUON "=1\n", "S", CHOUON, "1", "2",
     "[S]\n" CHOUON "=2\n"},
    {"TrailBracketsThroughout", "[" SO HYPHEN CHOUON "]\n" HYPHEN SO "=" CHOUON "\n",
     SO HYPHEN CHOUON, HYPHEN SO, CHOUON, SO, "[" SO HYPHEN CHOUON "]\n" HYPHEN SO "=" SO "\n"},
    {"TrailBackslashBeforeLineBreak", "[S]\nk=" SO "\r\nj=1\r\n", "S", "k", SO, HYPHEN,
     "[S]\nk=" HYPHEN "\r\nj=1\r\n"},
    {"TrailBracketNamesNewSection", "[S]\nk=1\n", HYPHEN SO, HYPHEN, "<default>", CHOUON,
     "[S]\nk=1\n\n[" HYPHEN SO "]\n" HYPHEN "=" CHOUON "\n"},

    {"CrOnlyWithBom", std::string(kBom) + "[S]\rk=1\rj=2\r", "S", "j", "2", nullptr,
     std::string(kBom) + "[S]\rk=1\r"},
    {"CrOnlyNewKeyBeforeBlankLfLine", "[S]\rk=1\n\n[T]\r", "S", "n", "<default>", "v",
     "[S]\rk=1\nn=v\r\n\n[T]\r"},
    {"CrOnlyDeleteBeforeBlankLfLine", "[S]\r\rk=1\n\nj=2\r", "S", "k", "1", nullptr,
     "[S]\r\r\n\nj=2\r"},
    {"CrLastLineNewSectionInLfFile", "[T]\nk=1\n[U]\rj=2\r", "S", "k", "<default>", "v",
     "[T]\nk=1\n[U]\rj=2\r\r\n[S]\nk=v\n"},

    {"NoBreakAfterValueInPlace", "[S]\r\nk=1", "S", "k", "1", "22", "[S]\r\nk=22"},
    {"NoBreakAfterComment", "[S]\r\nk=1\r\n; end", "S", "n", "<default>", "v",
     "[S]\r\nk=1\r\nn=v\r\n; end"},
    {"NoBreakNewSectionAfterComment", "[T]\nk=1\n; end", "S", "k", "<default>", "v",
     "[T]\nk=1\n; end\n\n[S]\nk=v\n"},
    {"NoBreakDeleteLastLine", "[S]\nj=1\nk=2", "S", "k", "2", nullptr, "[S]\nj=1\n"},
    {"NoBreakAfterBlanks", "[S]\nk=1\n \t", "T", "k", "<default>", "v", "[S]\nk=1\n \t\n[T]\nk=v\n"},
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class OddFileTest : public ProfileTest, public ::testing::WithParamInterface<OddCase> {
 protected:
  static std::string Describe(const OddCase& c) {
    return "file: " + Shown(c.file) + "\n[" + Shown(c.section) + "] " + Shown(c.key) + " = " +
           (c.value ? Shown(c.value) : "(deleted)");
  }
};

TEST_P(OddFileTest, ReadsAsWindowsAndKeepsEveryOtherByte) {
  const OddCase& c = GetParam();
  PutBytes(File(), c.file);
  EXPECT_EQ(Shown(Read(c.section, c.key)), Shown(c.read)) << Describe(c);
  ASSERT_TRUE(Write(c.section, c.key, c.value)) << Describe(c);
  ASSERT_TRUE(Flush()) << Describe(c);
  EXPECT_EQ(Shown(Bytes(File())), Shown(c.after)) << Describe(c);
  ResetProfileCacheForTesting();
  EXPECT_EQ(Shown(Read(c.section, c.key)), Shown(c.value ? c.value : "<default>"))
      << Describe(c) << "\nread back from disk";
}

INSTANTIATE_TEST_SUITE_P(Files, OddFileTest, ::testing::ValuesIn(kOddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Size --------------------------------------------------------------------------------------

constexpr std::size_t kMegabyte = 1 << 20;

// A line of 1 MB with every byte value that is no line break, Shift-JIS pairs cut across
// its end among them.
std::string MegabyteLine(char first) {
  std::string line(1, first);
  for (std::size_t i = 1; line.size() < kMegabyte; ++i) {
    const char c = static_cast<char>(i % 256);
    if (c != '\r' && c != '\n') line += c;
  }
  return line;
}

struct LongLineCase {
  const char* name;
  char first;           // ';' a comment, 'x' text without '=', '[' no section (no ']' ahead)
  const char* section;  // where the key read and written lives
};

const LongLineCase kLongLineCases[] = {
    {"Comment", ';', "S"},
    {"TextWithoutEquals", 'x', "S"},
    {"BracketWithoutClose", '[', "S"},
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLineTest : public ProfileTest, public ::testing::WithParamInterface<LongLineCase> {};

// A megabyte line between sections neither hides the key after it nor loses a byte.
TEST_P(LongLineTest, KeyAfterAMegabyteLine) {
  const LongLineCase& c = GetParam();
  std::string line = MegabyteLine(c.first);
  if (c.first == 'x') std::erase(line, '=');
  if (c.first == '[') std::erase(line, ']');
  const std::string before = "[S]\r\na=1\r\n" + line + "\r\nk=old\r\n[T]\r\nz=9\r\n";
  PutBytes(File(), before);
  EXPECT_EQ(Read("S", "k"), "old") << c.name;
  EXPECT_EQ(Read("T", "z"), "9") << c.name;
  ASSERT_TRUE(Write("S", "k", "new"));
  ASSERT_TRUE(Flush());
  const std::string after = Bytes(File());
  std::string expected = before;
  expected.replace(expected.find("k=old"), 5, "k=new");
  EXPECT_TRUE(after == expected) << c.name << ": the file differs from the first byte at "
                                 << std::mismatch(after.begin(), after.end(), expected.begin(),
                                                  expected.end()).first - after.begin();
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLineTest, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of 1 MB reads cut to the buffer, on a character boundary, and is replaced whole.
TEST_F(ProfileTest, MegabyteValueReadCutAndReplaced) {
  std::string value;
  while (value.size() < kMegabyte) value += "a" SO;  // 3 bytes a character pair
  const std::string before = "[S]\nk=" + value + "\nj=1";
  PutBytes(File(), before);
  std::vector<char> buffer(32767 + 8, '#');
  const int16_t n = GetPrivateProfileString("S", "k", "", buffer.data(), 32767, "QELT.INI");
  EXPECT_EQ(n, 32766);  // "a" SO repeated: 32766 = 3 * 10922 ends after a whole pair
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), value.substr(0, 32766));
  EXPECT_EQ(buffer[32767], '#') << "wrote past the buffer";
  const int16_t cut = GetPrivateProfileString("S", "k", "", buffer.data(), 32766, "QELT.INI");
  EXPECT_EQ(cut, 32764) << "a cut inside a pair drops its lead byte";
  ASSERT_TRUE(Write("S", "k", "short"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Bytes(File()), "[S]\nk=short\nj=1");
}

// A section name of 1 MB is found, and a long header line is kept as it was.
TEST_F(ProfileTest, MegabyteSectionName) {
  std::string name;
  while (name.size() < kMegabyte) name += "n" HYPHEN;  // trail bytes of ']' inside the name
  const std::string before = "[" + name + "]\nk=1\n[S]\nk=2\n";
  PutBytes(File(), before);
  EXPECT_EQ(Read(name.c_str(), "k"), "1");
  EXPECT_EQ(Read("S", "k"), "2");
  ASSERT_TRUE(Write(name.c_str(), "k", "3"));
  ASSERT_TRUE(Flush());
  EXPECT_TRUE(Bytes(File()) == "[" + name + "]\nk=3\n[S]\nk=2\n");
}

// 100,000 sections: the first, the middle and the last read, one written in the middle and one
// added at the end, every other byte kept.
TEST_F(ProfileTest, HundredThousandSections) {
  constexpr int kSections = 100000;
  std::string before;
  for (int i = 0; i < kSections; ++i)
    before += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  PutBytes(File(), before);
  EXPECT_EQ(Read("S0", "k"), "0");
  EXPECT_EQ(Read("s50000", "K"), "50000");
  EXPECT_EQ(Read("S99999", "k"), "99999");
  EXPECT_EQ(Read("S100000", "k"), "<default>");

  std::vector<char> list(32767);
  const int16_t n = GetPrivateProfileString(nullptr, nullptr, "", list.data(), 32767, "QELT.INI");
  EXPECT_GT(n, 32000) << "the section list fills the buffer";
  EXPECT_EQ(n, 32767 - 2) << "a cut list counts the buffer's size less two";
  EXPECT_EQ(list[static_cast<std::size_t>(n)], '\0');
  EXPECT_EQ(list[static_cast<std::size_t>(n) + 1], '\0');

  ASSERT_TRUE(Write("S50000", "k", "x"));
  ASSERT_TRUE(Write("New", "k", "y"));
  ASSERT_TRUE(Flush());
  std::string expected = before;
  expected.replace(expected.find("[S50000]\r\nk=50000"), 17, "[S50000]\r\nk=x");
  expected += "\r\n[New]\r\nk=y\r\n";
  const std::string after = Bytes(File());
  EXPECT_TRUE(after == expected) << "the file differs from the first byte at "
                                 << std::mismatch(after.begin(), after.end(), expected.begin(),
                                                  expected.end()).first - after.begin();
}

}  // namespace
}  // namespace qelt::profile::testing
