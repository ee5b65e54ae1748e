// Reading profile files as Windows reads them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

using namespace std::string_literals;

// Shift-JIS characters whose trail bytes are ASCII: 0x835C (so, '\'), 0x815B (long vowel,
// '['), 0x815D (hyphen, ']'), 0x8341 (a, 'A'), 0x8361 (small ya, 'a').
#define SO "\x83\x5C"
#define CHOUON "\x81\x5B"
#define HYPHEN "\x81\x5D"
#define KANA_A "\x83\x41"
#define KANA_YA "\x83\x61"

struct ReadCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;  // "<default>" when the default must come back
};

// The reading rules, as observed on Windows' own profile functions:
//  1. section and key names are compared with case ignored;
//  2. blanks around a key name and around a value are dropped;
//  3. a value in a matching pair of double or single quotes comes without them;
//  4. only the first section of a name counts, and in it the first matching key;
//  5. a section line is '[', the name, ']' with blanks around the name and any text after;
//     a line with '[' but no ']' is no section line;
//  6. a key line needs a '='; a first non-blank ';' makes a comment; "; text" after a value is
//     part of the value; lines before the first section belong to no section;
//  7. CR LF, LF and CR end lines; a NUL ends the value; a UTF-8 byte order mark is skipped;
//  8. Shift-JIS lead and trail bytes are read as pairs and a trail byte is never folded;
//  9. a missing section or key gives the default, an empty value the empty text.
const ReadCase kReadCases[] = {
    {"Plain", "[QELT]\r\nBaseFont=Helv,8\r\n", "QELT", "BaseFont", "Helv,8"},
    {"SectionCaseIgnored", "[qElT]\r\nBaseFont=x\r\n", "QELT", "BaseFont", "x"},
    {"KeyCaseIgnored", "[QELT]\r\nBASEFONT=x\r\n", "QELT", "basefont", "x"},
    {"BlanksAroundKeyAndValue", "[QELT]\n \t BaseFont \t=  \tHelv, 8 \t \n", "QELT", "BaseFont",
     "Helv, 8"},
    {"DoubleQuotes", "[S]\nk=\"  a b  \"\n", "S", "k", "  a b  "},
    {"SingleQuotes", "[S]\nk= 'x' \n", "S", "k", "x"},
    {"UnmatchedQuotesStay", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
    {"LoneQuoteStays", "[S]\nk=\"\n", "S", "k", "\""},
    {"InnerQuotesStay", "[S]\nk=a\"b\"\n", "S", "k", "a\"b\""},
    {"FirstSectionCounts", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "1"},
    {"LaterSectionIgnored", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", "<default>"},
    {"FirstKeyCounts", "[S]\nk=1\nK=2\n", "S", "k", "1"},
    {"SectionLineWithBlanksAndText", "  [  S \t] trailing ; text\nk=1\n", "S", "k", "1"},
    {"NoClosingBracketIsNoSection", "[S]\n[T\nj=2\n", "S", "j", "2"},
    {"NoClosingBracketSectionNotFound", "[S]\n[T\nj=2\n", "T", "j", "<default>"},
    // Windows takes a line without '=' for a key without a value, found first.
    {"LineWithoutEqualsHidesALaterKey", "[S]\nk\nk=2\n", "S", "k", "<default>"},
    {"CommentLines", "[S]\n;k=1\n \t;k=2\nk=3\n", "S", "k", "3"},
    {"InlineCommentIsValue", "[S]\nk=v ; note\n", "S", "k", "v ; note"},
    {"EmptyKeyNameNamesNothing", "[S]\n=1\n", "S", "", "<default>"},
    {"PreambleBelongsToNoSection", "k=0\n[S]\nj=1\n", "S", "k", "<default>"},
    {"CrLineEnds", "[S]\rk=1\rj=2\r", "S", "j", "2"},
    {"LfLineEnds", "[S]\nk=1\nj=2\n", "S", "j", "2"},
    {"MixedLineEnds", "[S]\r\nk=1\rj=2\nl=3", "S", "l", "3"},
    {"LastLineWithoutBreak", "[S]\nk=1", "S", "k", "1"},
    {"NulEndsValue", "[S]\nk=ab\0cd\nj=2\n"s, "S", "k", "ab"},
    {"NulOnlyEndsItsValue", "[S]\nk=ab\0cd\nj=2\n"s, "S", "j", "2"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
    {"MissingSection", "[S]\nk=1\n", "T", "k", "<default>"},
    {"MissingKey", "[S]\nk=1\n", "S", "j", "<default>"},
    {"EmptyValueIsNoDefault", "[S]\nk=\n", "S", "k", ""},
    {"BlankValueIsEmpty", "[S]\nk=  \t\n", "S", "k", ""},
    {"EmptyFile", "", "S", "k", "<default>"},
    {"SectionWithTrailByteBracket", "[" HYPHEN "]\nk=1\n", HYPHEN, "k", "1"},
    {"SectionWithTrailBytesOfAllBrackets", "[" SO CHOUON HYPHEN "]\n" SO "=" HYPHEN "\n",
     SO CHOUON HYPHEN, SO, HYPHEN},
    {"TrailByteBracketIsNoEnd", "[a" HYPHEN "b]\nk=1\n", "a" HYPHEN "b", "k", "1"},
    {"LeadByteBeforeBracketMakesAPair", "[\x81]\nk=1\n", "\x81", "k", "<default>"},
    {"TrailByteNotFolded", "[S]\n" KANA_YA "=low\n" KANA_A "=up\n", "S", KANA_A, "up"},
    {"AsciiFoldedBesideKanji", "[S]\n" SO "ab=1\n", "S", SO "AB", "1"},
    {"InvalidBytesInValue", "[S]\nk=\xFF\x80\x81\n", "S", "k", "\xFF\x80\x81"},
    {"InvalidBytesAround", "\xFF\xFE\x00\x01\n[S]\n\x80\x81\x82\nk=1\n"s, "S", "k", "1"},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadCaseTest : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCaseTest, GivesTheValueWindowsGives) {
  const ReadCase& c = GetParam();
  PutBytes(File(), c.file);
  EXPECT_EQ(Shown(Read(c.section.c_str(), c.key.c_str())), Shown(c.expected))
      << "file: " << Shown(c.file) << "\nsection: " << Shown(c.section)
      << " key: " << Shown(c.key);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadCaseTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BufferCase {
  const char* name;
  std::string value;
  int16_t size;
  std::string expected;
};

// A value longer than the buffer is cut to at most size - 1 bytes, never inside a double-byte
// character, and NUL-terminated; the result counts the bytes copied.
const BufferCase kBufferCases[] = {
    {"Fits", "abc", 4, "abc"},
    {"CutToSizeLessOne", "abcdef", 4, "abc"},
    {"SizeOneGivesEmpty", "abc", 1, ""},
    {"NotInsideDoubleByte", "a" SO SO, 3, "a"},
    {"DoubleByteThatFits", "a" SO SO, 4, "a" SO},
    {"InvalidLeadByteCountsAsOne", "a\x81", 2, "a"},
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class BufferCaseTest : public ProfileTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferCaseTest, CutsOnACharacterBoundary) {
  const BufferCase& c = GetParam();
  PutBytes(File(), "[S]\nk=" + c.value + "\n");
  std::vector<char> buffer(static_cast<std::size_t>(c.size) + 4, '#');
  int16_t n = GetPrivateProfileString("S", "k", "", buffer.data(), c.size, "QELT.INI");
  EXPECT_EQ(n, static_cast<int16_t>(c.expected.size())) << "value " << Shown(c.value);
  EXPECT_EQ(Shown(std::string(buffer.data())), Shown(c.expected)) << "value " << Shown(c.value);
  EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferCaseTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, DefaultIsCutLikeAValue) {
  char buffer[4];
  EXPECT_EQ(GetPrivateProfileString("S", "k", "abcdef", buffer, sizeof buffer, "QELT.INI"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(GetPrivateProfileString("S", "k", nullptr, buffer, sizeof buffer, "QELT.INI"), 0);
  EXPECT_STREQ(buffer, "");
}

struct ListCase {
  const char* name;
  int16_t size;
  std::string expected;  // the whole list, its last NUL included
  int16_t result;
};

// With no key, the section's key names, each ended by NUL, the list ended by an empty name;
// every key line's name, a duplicate too, as Windows lists them (a line without '=' is not
// listed). A list that does not fit is cut, the last name on a character boundary, still ends
// with two NULs, and counts the buffer's size less two; one that fits exactly counts as cut,
// as Windows counts it.
const ListCase kListCases[] = {
    {"All", 64, "a\0Bcd\0A\0" SO "\0\0"s, 11},
    {"OneByteToSpare", 13, "a\0Bcd\0A\0" SO "\0\0"s, 11},
    {"ExactFit", 12, "a\0Bcd\0A\0" SO "\0\0"s, 10},
    {"NotCutInsideADoubleByte", 11, "a\0Bcd\0A\0\0"s, 9},
    {"LastNameCut", 5, "a\0B\0\0"s, 3},
    {"OneName", 3, "a\0\0"s, 1},
    {"SizeTwo", 2, "\0\0"s, 0},
    {"SizeOne", 1, "\0"s, 0},
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListCaseTest : public ProfileTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListCaseTest, ListsKeyNames) {
  const ListCase& c = GetParam();
  PutBytes(File(), "[S]\na=1\nBcd=2\n;c=3\nA=4\nd\n" SO "=5\n[T]\ne=6\n");
  std::vector<char> buffer(static_cast<std::size_t>(c.size) + 4, '#');
  int16_t n = GetPrivateProfileString("S", nullptr, "", buffer.data(), c.size, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer.data(), c.expected.size())), Shown(c.expected));
  EXPECT_EQ(n, c.result);
  EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListCaseTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, KeyListOfAMissingSectionIsEmpty) {
  PutBytes(File(), "[S]\na=1\n");
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(GetPrivateProfileString("T", nullptr, "", buffer, sizeof buffer, "QELT.INI"), 0);
  EXPECT_EQ(std::string(buffer, 2), "\0\0"s);
}

// As Windows lists them: every header, a name that comes twice twice.
TEST_F(ProfileTest, SectionListNamesEveryHeader) {
  PutBytes(File(), "k=0\n[S]\na=1\n[T]\n[s]\n");
  char buffer[16];
  int16_t n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer, static_cast<std::size_t>(n) + 1)), Shown("S\0T\0s\0\0"s));
}

TEST_F(ProfileTest, KeyListNamesEveryKeyLine) {
  PutBytes(File(), "[S]\ndup=1\nk=2\nDUP=3\n");
  char buffer[32];
  int16_t n = GetPrivateProfileString("S", nullptr, "", buffer, sizeof buffer, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer, static_cast<std::size_t>(n) + 1)), Shown("dup\0k\0DUP\0\0"s));
  EXPECT_EQ(Read("S", "dup"), "1");
}

// Windows' count of a cut list is the buffer's size less two; two NULs end it.
TEST_F(ProfileTest, CutListCountsTheSizeLessTwo) {
  PutBytes(File(), "[S]\nalpha=1\nbeta=2\n");
  char buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", buffer, 10, "QELT.INI"), 8);
  EXPECT_EQ(Shown(std::string(buffer, 10)), Shown("alpha\0be\0\0"s));
}

// The default is returned as Windows returns it: trailing spaces dropped, then quotes.
TEST_F(ProfileTest, DefaultLosesTrailingSpacesAndQuotes) {
  auto get = [](const char* fallback) {
    char buffer[32];
    GetPrivateProfileString("S", "none", fallback, buffer, sizeof buffer, "QELT.INI");
    return std::string(buffer);
  };
  EXPECT_EQ(get("  de f  "), "  de f");
  EXPECT_EQ(get("\"q\""), "q");
  EXPECT_EQ(get("'q'  "), "q");
  EXPECT_EQ(get("\"q"), "\"q");
  EXPECT_EQ(get(" \"q\" "), " \"q\"");
  EXPECT_EQ(get("q\t"), "q\t");
  EXPECT_EQ(get("   "), " ");
  EXPECT_EQ(get("\"\""), "");
}

// Where no file can be opened, its directory missing or a directory in its place, Windows
// copies a value's default without its trailing spaces but keeps its quotes; a key list's
// default still loses them.
TEST_F(ProfileTest, DefaultOfAFileThatCannotBeOpenedKeepsItsQuotes) {
  struct Case {
    const char* fallback;
    const char* value;
    const char* list;
  };
  const Case cases[] = {
      {"\"q\"", "\"q\"", "q"},   {"'q'  ", "'q'", "'q'  "},      {"  de f  ", "  de f", "  de f  "},
      {"   ", " ", "   "},     {"\"\"", "\"\"", ""},        {"\" q \"", "\" q \"", " q "},
  };
  fs::create_directory(File("ADIR.INI"));
  for (const char* file : {"ADIR.INI", "missing/QELT.INI"}) {
    const std::string path = file[0] == 'A' ? std::string(file) : (dir_ / file).string();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + " \"" + c.fallback + "\"");
      char buffer[32];
      GetPrivateProfileString("S", "k", c.fallback, buffer, sizeof buffer, path.c_str());
      EXPECT_EQ(Shown(buffer), Shown(c.value));
      GetPrivateProfileString("S", nullptr, c.fallback, buffer, sizeof buffer, path.c_str());
      EXPECT_EQ(Shown(buffer), Shown(c.list));
    }
  }
  // Where the file is only missing, the quotes go as ever.
  char buffer[32];
  GetPrivateProfileString("S", "k", "\"q\"", buffer, sizeof buffer, "QELT.INI");
  EXPECT_STREQ(buffer, "q");
}

// Windows compares names as C strings, so a NUL inside a name ends it.
TEST_F(ProfileTest, NulEndsAName) {
  PutBytes(File(), "[A\0b]\r\nab\0x=1\r\nab=2\r\n[B]\r\nc \0x=3\r\n"s);
  EXPECT_EQ(Read("A", "ab"), "1");
  EXPECT_EQ(Read("B", "c "), "<default>") << "the blank before the NUL stays in the name";
  char buffer[32];
  int16_t n = GetPrivateProfileString("A", nullptr, "", buffer, sizeof buffer, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer, static_cast<std::size_t>(n) + 1)), Shown("ab\0ab\0\0"s));
}

// Windows takes a line without '=' for a key without a value: found first, it answers with
// the default; it is not listed; a write gives it its value.
TEST_F(ProfileTest, LineWithoutEqualsIsAKeyWithoutValue) {
  PutBytes(File(), "[S]\r\nk\r\nk=1\r\nj=2\r\n j \r\n");
  EXPECT_EQ(Read("S", "k"), "<default>");
  EXPECT_EQ(Read("S", "j"), "2");
  char buffer[32];
  int16_t n = GetPrivateProfileString("S", nullptr, "", buffer, sizeof buffer, "QELT.INI");
  EXPECT_EQ(Shown(std::string(buffer, static_cast<std::size_t>(n) + 1)), Shown("k\0j\0\0"s));
  ASSERT_TRUE(Write("S", "k", "3"));
  EXPECT_EQ(Read("S", "k"), "3");
  ASSERT_TRUE(Write("S", "j", nullptr));
  EXPECT_EQ(Read("S", "j"), "<default>");
  ASSERT_TRUE(Write("S", "new", "4"));
  Flush();
  EXPECT_EQ(Bytes(File()), "[S]\r\nk=3\r\nk=1\r\nnew=4\r\n") << "a new key after the last key line";
}

TEST_F(ProfileTest, GetProfileStringReadsWinIniBeside) {
  PutBytes(File("win.ini"), "[FontSubstitutes]\nHelv=MS Sans Serif\n");
  char buffer[64];
  EXPECT_EQ(GetProfileString("FontSubstitutes", "helv", "", buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "MS Sans Serif");
}

TEST_F(ProfileTest, MissingFileGivesDefault) { EXPECT_EQ(Read("QELT", "BaseFont"), "<default>"); }

TEST_F(ProfileTest, ExistingFileIsFoundWithCaseIgnored) {
  PutBytes(File("qelt.ini"), "[QELT]\nk=lower\n");
  EXPECT_EQ(ResolveProfilePath("QELT.INI"), File("qelt.ini"));
  EXPECT_EQ(Read("QELT", "k"), "lower");
}

struct SpellingCase {
  const char* name;
  std::vector<std::string> files;  // in the Windows directory
  std::string asked;               // the name passed to the profile functions
  std::string expected;            // the file used
};

// Which file a name stands for when the directory holds spellings that differ in case:
//  1. the name as given, when it exists;
//  2. else the name in upper case, else in lower case;
//  3. else, of the other spellings, the first in byte order;
//  4. else none: the name in upper case, for a file to be created;
//  5. a name that only begins or ends like the file is no match.
const SpellingCase kSpellingCases[] = {
    {"AsGiven", {"QELT.INI", "qelt.ini"}, "QELT.INI", "QELT.INI"},
    {"AsGivenInLowerCase", {"QELT.INI", "qelt.ini"}, "qelt.ini", "qelt.ini"},
    {"LowerCase", {"qelt.ini"}, "QELT.INI", "qelt.ini"},
    {"UpperCase", {"QELT.INI"}, "Qelt.Ini", "QELT.INI"},
    {"UpperBeforeLower", {"qelt.ini", "QELT.INI"}, "Qelt.Ini", "QELT.INI"},
    {"LowerBeforeOthers", {"Qelt.ini", "qelt.ini"}, "QELT.INI", "qelt.ini"},
    {"MixedCase", {"Qelt.ini"}, "QELT.INI", "Qelt.ini"},
    {"FirstOfOthersInByteOrder", {"Qelt.ini", "QeLT.ini", "qElt.INI"}, "QELT.INI", "QeLT.ini"},
    {"NoneGivesUpperCase", {}, "qelt.ini", "QELT.INI"},
    {"PrefixAndSuffixAreNoMatch", {"qelt.ini.bak", "xqelt.ini", "Qelt.in"}, "QELT.INI", "QELT.INI"},
};

// The directory as one that nobody changed for an hour, so that what a scan of it found is
// kept until it changes.
void AgeDirectory(const fs::path& dir) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

TEST_F(ProfileTest, SpellingsDifferingInCaseAreChosenInOrder) {
  for (bool aged : {false, true}) {
    for (const SpellingCase& c : kSpellingCases) {
      SCOPED_TRACE(std::string(c.name) + (aged ? ", directory unchanged for a while" : ""));
      ResetProfileCacheForTesting();
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
      for (const std::string& file : c.files) PutBytes(File(file), "[S]\nk=" + file + "\n");
      if (aged) AgeDirectory(dir_);
      for (int call = 0; call < 2; ++call) {  // the second one from what the first found
        EXPECT_EQ(ResolveProfilePath(c.asked), File(c.expected));
        const bool exists = std::find(c.files.begin(), c.files.end(), c.expected) != c.files.end();
        EXPECT_EQ(Read("S", "k", 1024, c.asked.c_str()), exists ? c.expected : "<default>");
      }
    }
  }
}

// A file created, renamed or removed in a directory that was unchanged for a while is seen at
// the next call, though what the scan before found is kept meanwhile.
TEST_F(ProfileTest, ChangesInTheDirectoryAreSeenAtTheNextCall) {
  struct Step {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* expected;
  };
  const Step steps[] = {
      {"a mixed-case file", [](const fs::path& d) { PutBytes(d / "Qelt.ini", "[S]\nk=1\n"); },
       "Qelt.ini"},
      {"one earlier in byte order created",
       [](const fs::path& d) { PutBytes(d / "QElt.ini", "[S]\nk=2\n"); }, "QElt.ini"},
      {"that one renamed to sort later",
       [](const fs::path& d) { fs::rename(d / "QElt.ini", d / "qeLt.ini"); }, "Qelt.ini"},
      {"the first removed", [](const fs::path& d) { fs::remove(d / "Qelt.ini"); }, "qeLt.ini"},
      {"the last removed", [](const fs::path& d) { fs::remove(d / "qeLt.ini"); }, "QELT.INI"},
      {"a file created again", [](const fs::path& d) { PutBytes(d / "qElT.INI", "[S]\nk=3\n"); },
       "qElT.INI"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(dir_);
    EXPECT_EQ(ResolveProfilePath("QELT.INI"), File(step.expected));
    AgeDirectory(dir_);
    EXPECT_EQ(ResolveProfilePath("QELT.INI"), File(step.expected));
    EXPECT_EQ(ResolveProfilePath("QELT.INI"), File(step.expected));  // from what was found
  }
}

TEST_F(ProfileTest, NewFileGetsTheUpperCaseName) {
  EXPECT_EQ(ResolveProfilePath("qelt.ini"), File("QELT.INI"));
  ASSERT_TRUE(Write("QELT", "k", "v", "qelt.ini"));
  ASSERT_TRUE(Flush("qelt.ini"));
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

TEST_F(ProfileTest, CurrentDirectoryServesWithoutWindir) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  for (const char* windir : {static_cast<const char*>(nullptr), ""}) {
    if (windir)
      ::setenv("WINDIR", windir, 1);
    else
      ::unsetenv("WINDIR");
    EXPECT_EQ(ResolveProfilePath("QELT.INI"), dir_ / "QELT.INI")
        << "WINDIR " << (windir ? "empty" : "unset");
  }
  fs::current_path(before);
}

TEST_F(ProfileTest, ReadNoticesAChangeOnDisk) {
  PutBytes(File(), "[S]\nk=1\n");
  EXPECT_EQ(Read("S", "k"), "1");
  PutBytes(File(), "[S]\nk=22\n");
  EXPECT_EQ(Read("S", "k"), "22");
  ::unlink(File().c_str());
  EXPECT_EQ(Read("S", "k"), "<default>");
}

TEST_F(ProfileTest, PendingChangesStayOverAChangeOnDisk) {
  PutBytes(File(), "[S]\nk=1\n");
  ASSERT_TRUE(Write("S", "mine", "x"));
  PutBytes(File(), "[S]\nk=1\ntheirs=2\n");
  EXPECT_EQ(Read("S", "theirs"), "2");
  EXPECT_EQ(Read("S", "mine"), "x");
}

TEST_F(ProfileTest, WindirThatIsNoDirectoryGivesDefaults) {
  for (bool isFile : {false, true}) {
    fs::path windir = dir_ / "windows";
    if (isFile) PutBytes(windir, "[QELT]\nk=1\n");
    ::setenv("WINDIR", windir.c_str(), 1);
    EXPECT_EQ(Read("QELT", "k"), "<default>") << (isFile ? "a file" : "missing");
  }
}

TEST_F(ProfileTest, NoRegularFileReadsAsMissing) {
  // A FIFO would block an ordinary open for reading; a directory cannot be read.
  ASSERT_EQ(::mkfifo(File().c_str(), 0644), 0);
  EXPECT_EQ(Read("S", "k"), "<default>");
  ::unlink(File().c_str());
  fs::create_directory(File());
  EXPECT_EQ(Read("S", "k"), "<default>");
}

TEST_F(ProfileTest, LongLinesAndManySections) {
  std::string value(200000, 'v');
  std::string file;
  for (int i = 0; i < 5000; ++i) file += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  file += "[QELT]\r\nlong=" + value + "\r\n";
  PutBytes(File(), file);
  EXPECT_EQ(Read("S4999", "k"), "4999");
  std::vector<char> buffer(32767);
  EXPECT_EQ(GetPrivateProfileString("QELT", "long", "", buffer.data(), 32767, "QELT.INI"), 32766);
}

// What a read found of a section's keys is not taken for a file changed on disk since: the
// keys are looked for again where the new file holds them, and a write edits that line.
TEST_F(ProfileTest, KeysFoundBeforeAreLookedForAgainInAFileChangedOnDisk) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=Mincho,10\r\n");
  EXPECT_EQ(Read("QELT", "NewFont"), "Mincho,10");
  EXPECT_EQ(Read("QELT", "ButtonLang"), "<default>");
  PutBytes(File(),
           "[QELT]\r\n; another program's comment\r\nButtonLang=English\r\n"
           "NewFont=Gothic,12\r\nBaseFont=Helv,8\r\n");
  EXPECT_EQ(Read("QELT", "NewFont"), "Gothic,12");
  EXPECT_EQ(Read("QELT", "ButtonLang"), "English");
  ASSERT_TRUE(Write("QELT", "NewFont", "Gothic,14"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Bytes(File()),
            "[QELT]\r\n; another program's comment\r\nButtonLang=English\r\n"
            "NewFont=Gothic,14\r\nBaseFont=Helv,8\r\n");
}

// A file that grew after its size was taken, before it was read, is read whole: every byte
// read into a first buffer of the size stated is kept when a larger one takes over.
TEST_F(ProfileTest, AFileLongerThanItsStatedSizeIsReadWhole) {
  class StatesTooSmall : public SaveSystem {
   public:
    int Fstatat(int dir, const char* path, struct stat* st, int flags) override {
      const int result = SaveSystem::Fstatat(dir, path, st, flags);
      if (result == 0 && (flags & AT_EMPTY_PATH) && S_ISREG(st->st_mode)) st->st_size = 10;
      return result;
    }
  } system;
  std::string file = "[QELT]\r\nfirst=1\r\n";
  while (file.size() < 100000) file += "; a comment that makes the file longer\r\n";
  file += "last=2\r\n";
  PutBytes(File(), file);
  SetSaveSystemForTesting(&system);
  EXPECT_EQ(Read("QELT", "first"), "1");
  EXPECT_EQ(Read("QELT", "last"), "2");
}

}  // namespace
}  // namespace qelt::profile::testing
