// Writing profile files: only the lines asked for change, and Windows reads the result back.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

using namespace std::string_literals;

#define SO "\x83\x5C"
#define HYPHEN "\x81\x5D"

// One call of WritePrivateProfileString on "QELT.INI"; a null pointer is written as nullptr.
struct Op {
  const char* section;
  const char* key;
  const char* value;
};

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // none: no file
  std::vector<Op> ops;
  std::string after;
};

// The writing rules:
//  1. a key that exists gets its value on the line of its first occurrence in the first section
//     of that name, which keeps its key as written and the blanks before the value;
//  2. a new key goes right after the section's last key line, before blank lines and comments
//     that end the section;
//  3. a new section goes at the end after one blank line; none after a blank last line or in an
//     empty file; a last line without a break gets one;
//  4. deleting a key removes every one of its lines in that section; no key deletes the section;
//  5. later sections of the same name and every other byte stay as they were;
//  6. new lines use the file's line break, CR LF in a new file;
//  7. a value that begins or ends with a blank, or is itself in quotes, is written in double
//     quotes, since reading drops blanks and one pair of quotes; a line that already reads as
//     the value stays as it is.
const WriteCase kWriteCases[] = {
    {"ValueInPlace", "[QELT]\r\nBaseFont=Helv,8\r\nX=1\r\n", {{"QELT", "BaseFont", "MS,10"}},
     "[QELT]\r\nBaseFont=MS,10\r\nX=1\r\n"},
    {"InPlaceKeepsSpellingAndBlanks", "[qelt]\n  basefont =\tHelv,8 ; c\nX=1\n",
     {{"QELT", "BaseFont", "New"}}, "[qelt]\n  basefont =\tNew\nX=1\n"},
    {"InPlaceOnFirstOccurrence", "[Q]\nk=1\nk=2\n", {{"Q", "K", "3"}}, "[Q]\nk=3\nk=2\n"},
    {"NewKeyBeforeBlankLines", "[QELT]\nA=1\n\n\n[O]\nB=2\n", {{"QELT", "N", "v"}},
     "[QELT]\nA=1\nN=v\n\n\n[O]\nB=2\n"},
    {"NewKeyBeforeEndingComment", "[QELT]\nA=1\n; about O\n[O]\n", {{"QELT", "N", "v"}},
     "[QELT]\nA=1\nN=v\n; about O\n[O]\n"},
    {"NewKeysInOrder", "[QELT]\nA=1\n", {{"QELT", "N", "1"}, {"QELT", "M", "2"}},
     "[QELT]\nA=1\nN=1\nM=2\n"},
    {"NewKeyInEmptySection", "[QELT]\n\n[O]\n", {{"QELT", "N", "v"}}, "[QELT]\nN=v\n\n[O]\n"},
    {"NewKeyAfterLastLineWithoutBreak", "[QELT]\nA=1", {{"QELT", "N", "v"}},
     "[QELT]\nA=1\nN=v\n"},
    {"NewKeyAfterHeaderWithoutBreak", "[QELT]", {{"QELT", "N", "v"}}, "[QELT]\r\nN=v\r\n"},
    {"NewSectionAfterBlankLine", "[O]\nB=2\n", {{"QELT", "N", "v"}}, "[O]\nB=2\n\n[QELT]\nN=v\n"},
    {"NoSecondBlankLine", "[O]\nB=2\n\n", {{"QELT", "N", "v"}}, "[O]\nB=2\n\n[QELT]\nN=v\n"},
    {"NewSectionAfterLineWithoutBreak", "[O]\r\nB=2", {{"QELT", "N", "v"}},
     "[O]\r\nB=2\r\n\r\n[QELT]\r\nN=v\r\n"},
    {"NewSectionInCrFile", "[O]\rB=2\r", {{"QELT", "N", "v"}}, "[O]\rB=2\r\r[QELT]\rN=v\r"},
    {"EmptyFile", "", {{"QELT", "N", "v"}}, "[QELT]\r\nN=v\r\n"},
    {"NoFile", std::nullopt, {{"QELT", "BaseFont", "Helv,8"}}, "[QELT]\r\nBaseFont=Helv,8\r\n"},
    {"DeleteEveryLineOfTheKey", "[QELT]\nA=1\nN=x\nB=2\n n = y\n[O]\nN=z\n",
     {{"QELT", "N", nullptr}}, "[QELT]\nA=1\nB=2\n[O]\nN=z\n"},
    {"DeleteMissingKeyChangesNothing", "[QELT]\nA=1\n", {{"QELT", "N", nullptr}},
     "[QELT]\nA=1\n"},
    {"DeleteInMissingSectionChangesNothing", "[O]\nA=1", {{"QELT", "A", nullptr}}, "[O]\nA=1"},
    {"LaterSectionOfTheNameLeftAlone", "[QELT]\nA=1\n[qelt]\nA=2\nB=3\n",
     {{"QELT", "A", "9"}, {"QELT", "B", "8"}}, "[QELT]\nA=9\nB=8\n[qelt]\nA=2\nB=3\n"},
    {"DeleteSection", "[A]\nx=1\n[QELT]\ny=2\n\n[B]\n", {{"QELT", nullptr, nullptr}},
     "[A]\nx=1\n[B]\n"},
    {"SetAfterDelete", "[QELT]\nA=1\nN=x\nB=2\nN=y\n", {{"QELT", "N", nullptr}, {"QELT", "N", "z"}},
     "[QELT]\nA=1\nB=2\nN=z\n"},
    {"LastOfSeveralWritesCounts", "[QELT]\nA=1\n",
     {{"QELT", "N", "1"}, {"QELT", "B", "2"}, {"QELT", "N", "3"}}, "[QELT]\nA=1\nN=3\nB=2\n"},
    {"OddBytesKept",
     "\xEF\xBB\xBF\xFF\xFE junk\0\n[QELT] ; \x81\n;\x80\x81\nA=\xFF\n  \t\n"s,
     {{"QELT", "A", "2"}, {"QELT", "N", "3"}},
     "\xEF\xBB\xBF\xFF\xFE junk\0\n[QELT] ; \x81\n;\x80\x81\nA=2\nN=3\n  \t\n"s},
    {"ValueWithOuterBlanksIsQuoted", "[QELT]\nBaseFont=Helv,8\n",
     {{"QELT", "BaseFont", " x,8"}, {"QELT", "N", "y\t"}},
     "[QELT]\nBaseFont=\" x,8\"\nN=\"y\t\"\n"},
    {"QuotedValueIsQuotedAgain", "[Q]\n", {{"Q", "A", "\"a\""}, {"Q", "B", "'b'"}},
     "[Q]\nA=\"\"a\"\"\nB=\"'b'\"\n"},
    {"LineThatReadsAsTheValueIsKept", "[Q]\nA = 'x' \nB=\"y\"\n", {{"Q", "A", "x"}, {"Q", "B", "y"}},
     "[Q]\nA = 'x' \nB=\"y\"\n"},
    {"ShiftJisNames", "[" SO HYPHEN "]\n" SO "=1\n", {{SO HYPHEN, SO, HYPHEN}, {SO HYPHEN, HYPHEN, SO}},
     "[" SO HYPHEN "]\n" SO "=" HYPHEN "\n" HYPHEN "=" SO "\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteCaseTest : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

std::string Describe(const WriteCase& c) {
  std::string text = "before: " + (c.before ? Shown(*c.before) : "(no file)") + "\nwrites:";
  for (const Op& op : c.ops)
    text += " [" + Shown(op.section) + "] " + (op.key ? Shown(op.key) : "(null)") + "=" +
            (op.value ? Shown(op.value) : "(null)") + ";";
  return text;
}

TEST_P(WriteCaseTest, ChangesOnlyTheLinesAskedFor) {
  const WriteCase& c = GetParam();
  if (c.before) PutBytes(File(), *c.before);
  for (const Op& op : c.ops) ASSERT_TRUE(Write(op.section, op.key, op.value)) << Describe(c);
  ASSERT_TRUE(Flush()) << Describe(c);
  EXPECT_EQ(Shown(Bytes(File())), Shown(c.after)) << Describe(c);
}

TEST_P(WriteCaseTest, ReadsBackWhatWasWritten) {
  const WriteCase& c = GetParam();
  if (c.before) PutBytes(File(), *c.before);
  for (const Op& op : c.ops) ASSERT_TRUE(Write(op.section, op.key, op.value)) << Describe(c);
  // Before the flush from the cache, after it from the disk.
  for (bool flushed : {false, true}) {
    if (flushed) {
      ASSERT_TRUE(Flush());
      ResetProfileCacheForTesting();
    }
    for (const Op& op : c.ops) {
      if (!op.key) continue;
      std::string expected = op.value ? op.value : "<default>";
      for (const Op& later : c.ops)  // a later write of the same key wins
        if (&later > &op && later.key && std::string_view(later.key) == op.key)
          expected = later.value ? later.value : "<default>";
      EXPECT_EQ(Shown(Read(op.section, op.key)), Shown(expected))
          << Describe(c) << "\nkey " << Shown(op.key) << (flushed ? " from disk" : " cached");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, WriteCaseTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
};

// What would add lines or sections the caller did not ask for is refused.
const RefusedCase kRefusedCases[] = {
    {"LfInSection", "QE\nLT", "k", "v"},
    {"CrInKey", "QELT", "k\rx", "v"},
    {"CrLfInValue", "QELT", "k", "v\r\n[Other]"},
    {"LfInValue", "QELT", "k", "v\nx=1"},
    {"EqualsInKey", "QELT", "a=b", "v"},
    {"KeyLikeAComment", "QELT", ";k", "v"},
    {"KeyLikeASection", "QELT", "[k]", "v"},
    {"EmptyKey", "QELT", " ", "v"},
    {"NoSection", nullptr, "k", "v"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedCaseTest : public ProfileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCaseTest, ChangesNothing) {
  const RefusedCase& c = GetParam();
  const std::string before = "[QELT]\nk=old\n";
  PutBytes(File(), before);
  EXPECT_FALSE(Write(c.section, c.key, c.value)) << c.name;
  EXPECT_EQ(GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0), EINVAL);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Shown(Bytes(File())), Shown(before)) << c.name;
  EXPECT_EQ(Read("QELT", "k"), "old");
}

INSTANTIATE_TEST_SUITE_P(Unsafe, RefusedCaseTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, TrailByteBracketInSectionIsNoBracket) {
  ASSERT_TRUE(Write("a" HYPHEN, "k", "v"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Shown(Bytes(File())), Shown("[a" HYPHEN "]\r\nk=v\r\n"));
}

TEST_F(ProfileTest, NothingWrittenUntilFlushed) {
  PutBytes(File(), "[QELT]\nk=1\n");
  ASSERT_TRUE(Write("QELT", "k", "2"));
  EXPECT_EQ(Bytes(File()), "[QELT]\nk=1\n");
  ResetProfileCacheForTesting();  // as at exit without a flush: the change is lost
  EXPECT_EQ(Read("QELT", "k"), "1");
}

TEST_F(ProfileTest, UnchangedResultIsNotWritten) {
  PutBytes(File(), "[QELT]\nk=1\n");
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), old, 0), 0);
  struct stat before;
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  ASSERT_TRUE(Write("QELT", "k", "1"));
  ASSERT_TRUE(Write("QELT", "gone", nullptr));
  ASSERT_TRUE(Flush());
  struct stat after;
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
}

TEST_F(ProfileTest, FlushWithoutChangesCreatesNoFile) {
  ASSERT_TRUE(Write("QELT", "k", nullptr));
  ASSERT_TRUE(Flush());
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(ProfileTest, FlushKeepsWhatAnotherProgramWroteMeanwhile) {
  // Same size, same time stamp: only the bytes tell that the file changed.
  const std::string before = "[Other]\nx=1\n[QELT]\nk=1\n";
  PutBytes(File(), before);
  struct stat st;
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(Read("QELT", "k"), "1");
  ASSERT_TRUE(Write("QELT", "k", "2"));
  {
    // Rewritten in place, as an editor without a rename does.
    int fd = ::open(File().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "9", 1, 10), 1);
    ::close(fd);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
  }
  ASSERT_EQ(Bytes(File()), "[Other]\nx=9\n[QELT]\nk=1\n");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Bytes(File()), "[Other]\nx=9\n[QELT]\nk=2\n");
}

TEST_F(ProfileTest, FlushAppliesChangesToAFileReplacedMeanwhile) {
  PutBytes(File(), "[QELT]\nk=1\n");
  ASSERT_TRUE(Write("QELT", "k", "2"));
  ASSERT_TRUE(Write("QELT", "n", "3"));
  const fs::path other = File("other");
  PutBytes(other, "; theirs\r\n[QELT]\r\nk=0\r\nz=5\r\n");
  fs::rename(other, File());
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Shown(Bytes(File())), Shown("; theirs\r\n[QELT]\r\nk=2\r\nz=5\r\nn=3\r\n"));
}

}  // namespace
}  // namespace qelt::profile::testing
