// The rules of Windows' profile functions that odd files and odd names show, each case as Wine
// answers it (the comparison with Wine in tests/wine/compare/ holds the generated ones).
#include <string>
#include <vector>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* name;
  std::string file;
  const char* section;  // nullptr: the section names
  const char* key;      // nullptr: the section's key names
  const char* fallback;
  int16_t size;
  std::string expected;  // the bytes written from the start, NULs included
  int16_t result;
};

// - With no key, a section that is missing or has no key line to list gives the default, only
//   a pair of quotes taken off (blanks kept), ended by two NULs where they fit; so does a
//   buffer of two bytes, which holds no name.
// - With no key, the section is found by the name as given: blanks around it find nothing.
// - Section "" is the lines before the first header; a `[]` header names nothing.
// - A file that begins with a UTF-8 byte-order mark is read as UTF-8.
// - A header's name runs to its last ']' that is no trail byte.
// - A list that fits its buffer exactly counts as cut: the size less two.
const ReadCase kReadCases[] = {
    {"DefaultForAMissingSection", "[t]\r\nk=v\r\n", "s", nullptr, "dflt", 20, "dflt\0\0"s, 4},
    {"DefaultForAnEmptySection", "[s]\r\n[t]\r\nk=v\r\n", "s", nullptr, "dflt", 20, "dflt\0\0"s, 4},
    {"DefaultForNothingToList", "[s]\r\n;c\r\nname\r\n=v\r\n", "s", nullptr, "\"q\"", 20, "q\0\0"s,
     1},
    {"DefaultKeepsItsBlanks", "", "s", nullptr, "  dflt  ", 20, "  dflt  \0\0"s, 8},
    {"DefaultOfAListCutAsAValue", "", "s", nullptr, "dflt", 4, "dfl\0"s, 3},
    {"DefaultOfAListWithoutFile", "", "s", nullptr, "dflt", 6, "dflt\0\0"s, 4},
    {"DefaultWhereNoNameFits", "[s]\r\nk=v\r\n", "s", nullptr, "dflt", 2, "d\0"s, 1},
    {"NoDefaultWhereANameFits", "[s]\r\nk=v\r\n", "s", nullptr, "dflt", 3, "k\0\0"s, 1},
    {"NoDefaultForTheSectionNames", "k=1\r\n", nullptr, nullptr, "dflt", 20, "\0\0"s, 0},
    {"KeyListOfABlankName", "[s]\r\nk=v\r\n", " s", nullptr, "", 20, "\0\0"s, 0},
    {"KeyListOfATabbedName", "[s]\r\nk=v\r\n", "s\t", nullptr, "d", 20, "d\0\0"s, 1},
    {"ValueOfABlankNameTrimmed", "[s]\r\nk=v\r\n", " s\t", " k ", "", 20, "v\0"s, 1},
    {"ValueOfANameWithABreakTrimmed", "[s]\r\nk=v\r\n", "s\n", "\rk", "", 20, "v\0"s, 1},
    {"FeedsAndVerticalTabsAreBlanks", "[\vs\f]\r\n\vk\f=\v1\f\r\n", "s\v", "\fk", "d", 20, "1\0"s,
     1},
    {"NoBreakSpaceIsNoBlank", "[s]\r\n \xA0j=2\r\n", "s", "j", "d", 20, "d\0"s, 1},
    {"TopLinesAreSectionEmpty", "k=1\r\n[s]\r\na=2\r\n[]\r\nb=3\r\n", "", "k", "d", 20, "1\0"s, 1},
    {"EmptyHeaderNamesNothing", "k=1\r\n[s]\r\na=2\r\n[]\r\nb=3\r\n", "", "b", "d", 20, "d\0"s, 1},
    {"EmptyHeaderEndsTheSection", "[s]\r\na=2\r\n[ ]\r\nb=3\r\n", "s", "b", "d", 20, "d\0"s, 1},
    {"FirstHeaderEmpty", "[]\r\nk=1\r\n", "", "k", "d", 20, "d\0"s, 1},
    {"KeysOfTheTop", "k=1\r\nj=2\r\n[s]\r\na=2\r\n", "", nullptr, "d", 20, "k\0j\0\0"s, 4},
    {"EmptyHeaderNotListed", "[s]\r\n[]\r\n[t]\r\n", nullptr, nullptr, "", 20, "s\0t\0\0"s, 4},
    {"Utf8Value", "\xEF\xBB\xBF[s]\r\nk=\xE6\x97\xA5\xEF\xBD\xB1\r\n", "s", "k", "", 20,
     "\x93\xFA\xB1\0"s, 3},
    {"Utf8Names", "\xEF\xBB\xBF[\xE6\x97\xA5]\r\n\xEF\xBD\xB1=1\r\n", "\x93\xFA", nullptr, "", 20,
     "\xB1\0\0"s, 2},
    {"Utf8SectionNames", "\xEF\xBB\xBF[\xE6\x97\xA5]\r\n", nullptr, nullptr, "", 20,
     "\x93\xFA\0\0"s, 3},
    {"Utf8BadBytes", "\xEF\xBB\xBF[s]\r\nk=\x93\xFA\xE6\x97x\r\n", "s", "k", "", 20, "???x\0"s, 4},
    {"Utf8NoCp932Character", "\xEF\xBB\xBF[s]\r\nk=\xE2\x82\xAC\xF0\x9F\x98\x80\r\n", "s", "k", "",
     20, "???\0"s, 3},
    {"Utf8BestFit", "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\xC3\x9F\xC2\xA5\xE2\x80\x94\r\n", "s", "k", "",
     20, "es\\?\0"s, 4},
    {"SecondBomIsText", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "d", 20, "d\0"s, 1},
    {"HeaderToItsLastBracket", "[a]]\r\nk=1\r\n", "a]", "k", "", 20, "1\0"s, 1},
    {"HeaderBracketsListed", "[a]]\r\n[b] ;c ]\r\n[s]junk\r\n", nullptr, nullptr, "", 40,
     "a]\0b] ;c\0s\0\0"s, 11},
    {"TrailByteBracketIsNoBracket", "[\x83]]\r\nk=1\r\n[a\x83]\r\nj=2\r\n", "\x83]", "j", "", 20,
     "2\0"s, 1},
    {"TrailByteBracketAfterTheLast", "[x\x83]] ;\x83]\r\nn=4\r\n", "x\x83]", "n", "", 20, "4\0"s,
     1},
    {"ListExactFitIsCut", "[s]\r\nab=1\r\ncd=2\r\n", "s", nullptr, "", 7, "ab\0cd\0\0"s, 5},
    {"ListOneByteMoreFits", "[s]\r\nab=1\r\ncd=2\r\n", "s", nullptr, "", 8, "ab\0cd\0\0"s, 6},
    {"SectionListExactFitIsCut", "[a]\r\n[b]\r\n", nullptr, nullptr, "", 5, "a\0b\0\0"s, 3},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRuleTest : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRuleTest, ReadsAsWindows) {
  const ReadCase& c = GetParam();
  if (!c.file.empty()) PutBytes(File(), c.file);
  std::vector<char> buffer(static_cast<std::size_t>(c.size) + 4, '#');
  const int16_t n =
      GetPrivateProfileString(c.section, c.key, c.fallback, buffer.data(), c.size, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer.data(), c.expected.size())), Shown(c.expected));
  EXPECT_EQ(n, c.result);
  EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Windows, ReadRuleTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Call {
  const char* section;
  const char* key;
  const char* value;
};

struct WriteCase {
  const char* name;
  std::string file;
  std::vector<Call> calls;
  std::string expected;  // the file after the flush
};

// - A delete finds the names as given: blanks around them delete nothing.
// - Section "" is written at the top of the file, without a header; deleting it removes the
//   lines before the first header.
// - A file in UTF-8 is written in UTF-8, its other bytes kept.
// - A section whose name holds ']' is written and found again.
// - A delete removes the key from every section of that name.
// - Lines that Windows drops or moves when it writes the file again stay as they are.
const WriteCase kWriteCases[] = {
    {"DeletesWithBlanksFindNothing",
     "[s]\r\nk=1\r\nj=2\r\n[t]\r\nx=3\r\n",
     {{"s\t", "k", nullptr},
      {"s", " j", nullptr},
      {" t", nullptr, nullptr},
      {"s", "j ", nullptr},
      {"t ", nullptr, nullptr},
      {"s", "k\v", nullptr}},
     "[s]\r\nk=1\r\nj=2\r\n[t]\r\nx=3\r\n"},
    {"TopKeyAfterItsLastKey",
     "k=1\r\n[s]\r\na=2\r\n[]\r\nb=3\r\n",
     {{"", "n", "8"}},
     "k=1\r\nn=8\r\n[s]\r\na=2\r\n[]\r\nb=3\r\n"},
    {"TopKeyOfAFileWithoutOne",
     ";top\r\n\r\n[s]\r\na=2\r\n",
     {{" ", "b", "9"}},
     "b=9\r\n;top\r\n\r\n[s]\r\na=2\r\n"},
    {"TopKeyDeleted",
     "k=1\r\nj=2\r\n[s]\r\na=2\r\n",
     {{"", "k", nullptr}},
     "j=2\r\n[s]\r\na=2\r\n"},
    {"TopKeyDeletedUnderEmptyHeaders",
     "[]\r\nk=1\r\n[s]\r\na=1\r\n[ ]\r\nk=2\r\n",
     {{"", "k", nullptr}},
     "[]\r\n[s]\r\na=1\r\n[ ]\r\n"},
    {"TopDeleted",
     ";c\r\nk=1\r\nj=2\r\n[s]\r\na=2\r\n",
     {{"", nullptr, nullptr}},
     "[s]\r\na=2\r\n"},
    {"TopWrittenAfterTheBom",
     "\xEF\xBB\xBFk=1\r\n[s]\r\n",
     {{"", "n", "2"}},
     "\xEF\xBB\xBFk=1\r\nn=2\r\n[s]\r\n"},
    {"Utf8Written",
     "\xEF\xBB\xBF[\xE6\x97\xA5]\r\nk=\x93\xFA\r\n",
     {{"\x93\xFA", "\xB1", "\x93\xFA\x80"}},
     "\xEF\xBB\xBF[\xE6\x97\xA5]\r\nk=\x93\xFA\r\n\xEF\xBD\xB1=\xE6\x97\xA5\xC2\x80\r\n"},
    {"SectionWithABracket",
     "[a]]\r\nk=1\r\n",
     {{"a]", "k", "2"}, {"b]c", "j", "3"}},
     "[a]]\r\nk=2\r\n\r\n[b]c]\r\nj=3\r\n"},
    {"SectionEndingInALeadByte",
     "[s]\r\n",
     {{"a\x83", "k", "v"}},
     "[s]\r\n\r\n[a\x83 ]\r\nk=v\r\n"},
    {"DeleteInEverySectionOfTheName",
     "[s]\r\na=1\r\n[s]\r\nk=2\r\n[S]\r\nk=3\r\n",
     {{"s", "k", nullptr}},
     "[s]\r\na=1\r\n[s]\r\n[S]\r\n"},
    {"KeyWithABreakAtItsEnd", "[s]\r\nk=1\r\n", {{"s", "k\n", "v"}}, "[s]\r\nk=v\r\n"},
    {"SetInTheFirstSectionOfTheName",
     "[s]\r\na=1\r\n[s]\r\nk=2\r\n",
     {{"s", "k", "9"}},
     "[s]\r\na=1\r\nk=9\r\n[s]\r\nk=2\r\n"},
    {"DeleteSectionTakesTheFirst",
     "[s]\r\na=1\r\n[s]\r\nk=2\r\n",
     {{"s", nullptr, nullptr}},
     "[s]\r\nk=2\r\n"},
    {"NulInALineKept", "[s]\r\nab\0cd=1\r\n"s, {{"s", "n", "2"}}, "[s]\r\nab\0cd=1\r\nn=2\r\n"s},
    {"EqualsLinesKept", "[s]\r\n=a\r\n=b\r\n", {{"s", "n", "2"}}, "[s]\r\nn=2\r\n=a\r\n=b\r\n"},
    {"KeyBeforeTheClosingComment",
     "[s]\r\nk=1\r\n;c\r\n",
     {{"s", "n", "2"}},
     "[s]\r\nk=1\r\nn=2\r\n;c\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteRuleTest : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRuleTest, WritesAsWindowsOrKeepsTheLines) {
  const WriteCase& c = GetParam();
  PutBytes(File(), c.file);
  for (const Call& call : c.calls) EXPECT_TRUE(Write(call.section, call.key, call.value));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Shown(Bytes(File())), Shown(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Windows, WriteRuleTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, AFileInUtf16IsNotWritten) {
  const std::string utf16 = "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x31\0\r\0\n\0"s;
  PutBytes(File(), utf16);
  EXPECT_FALSE(Write("s", "n", "2"));
  EXPECT_EQ(GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0), EILSEQ);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Shown(Bytes(File())), Shown(utf16));
}

TEST_F(ProfileTest, ValuesReadBackFromEveryKindOfSection) {
  PutBytes(File(), "[a]]\r\nk=1\r\n");
  ASSERT_TRUE(Write("", "top", "t"));
  ASSERT_TRUE(Write("b] ;c", "j", "2"));
  ASSERT_TRUE(Write("a\x83", "m", "3"));
  ASSERT_TRUE(Flush());
  ResetProfileCacheForTesting();
  EXPECT_EQ(Read("a\x83", "m"), "3");
  EXPECT_EQ(Read("", "top"), "t");
  EXPECT_EQ(Read("b] ;c", "j"), "2");
  EXPECT_EQ(Read("a]", "k"), "1");
}

struct IntCase {
  const char* value;  // nullptr: no such key
  INT fallback;
  UINT expected;
};

// The value read as GetProfileString reads it into 30 bytes: the default when it is empty,
// else a sign and decimal digits, or "0x", "0o" or "0b" and digits of that base, in 32 bits,
// of which the 16 of Windows 3.x are returned.
const IntCase kIntCases[] = {
    {"12", 7, 12},
    {" 12 ", 7, 12},
    {"-5", 7, 65531},
    {"+7", 9, 7},
    {"12abc", 7, 12},
    {"abc", 7, 0},
    {"", 7, 7},
    {nullptr, -3, 65533},
    {"0x1F", 7, 31},
    {"0X10", 9, 0},
    {"-0x10", 9, 65520},
    {"070", 7, 70},
    {"70000", 7, 4464},
    {"\"12\"", 7, 12},
    {"- 5", 9, 0},
    {"1e3", 9, 1},
    {"000000000000000000000000000012", 9, 1},
    {"00000000000000000000000000012", 9, 12},
    {"4294967301", 9, 5},
    {"0b101", 9, 5},
    {"-0b11", 9, 65533},
    {"0b12", 9, 1},
    {"0B1", 9, 0},
    {"0o17", 9, 15},
    {"0o19", 9, 1},
    {"0O7", 9, 0},
    {"0b", 9, 0},
};

TEST_F(ProfileTest, IntegersAreReadAsWindowsReadsThem) {
  std::string file = "[s]\r\n";
  for (std::size_t i = 0; i < std::size(kIntCases); ++i)
    if (kIntCases[i].value) file += "k" + std::to_string(i) + "=" + kIntCases[i].value + "\r\n";
  file += "name\r\n";
  PutBytes(File(), file);
  for (std::size_t i = 0; i < std::size(kIntCases); ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(GetPrivateProfileInt("s", key.c_str(), kIntCases[i].fallback, "QELT.INI"),
              kIntCases[i].expected)
        << (kIntCases[i].value ? kIntCases[i].value : "(none)");
  }
  EXPECT_EQ(GetPrivateProfileInt("s", "name", 5, "QELT.INI"), 5u) << "a name without a value";
  EXPECT_EQ(GetPrivateProfileInt("x", nullptr, 9, "QELT.INI"), 9u) << "no keys: the default";
  EXPECT_EQ(GetPrivateProfileInt("s", nullptr, 9, "QELT.INI"), 0u) << "the key names: no number";
}

TEST_F(ProfileTest, WinIniIsReadAndWrittenByTheProfileCalls) {
  PutBytes(File("WIN.INI"), "[s]\r\nk=42\r\n");
  EXPECT_EQ(GetProfileInt("s", "k", 1), 42u);
  EXPECT_EQ(GetProfileInt("s", "x", -2), 65534u);
  EXPECT_TRUE(WriteProfileString("s", "j", "5"));
  EXPECT_TRUE(WriteProfileString("s", "k", nullptr));
  EXPECT_EQ(GetProfileInt("s", "j", 0), 5u);
  EXPECT_EQ(GetProfileInt("s", "k", 3), 3u);
  EXPECT_FALSE(WriteProfileString(nullptr, nullptr, nullptr)) << "the flush, FALSE as on Windows";
  EXPECT_EQ(Shown(Bytes(File("WIN.INI"))), Shown("[s]\r\nj=5\r\n"));
}

}  // namespace
}  // namespace qelt::profile::testing
