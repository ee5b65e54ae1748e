// A profile file read ahead at start-up: the first call on it takes what was read, once, and
// only while the file is as it was read; whatever happened to the file since, each call reads
// what the file holds then.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include "platform/profile/file_io.h"
#include "platform/profile/profile_test_support.h"
#include "platform/profile/read_ahead.h"

namespace qelt::profile::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// Counts the opens of QELT.INI for reading, on any thread.
class CountingSaveSystem : public SaveSystem {
 public:
  int Openat(int dir, const char* path, int flags, mode_t mode) override {
    if ((flags & O_ACCMODE) == O_RDONLY && std::strcmp(path, "QELT.INI") == 0) ++reads_;
    return SaveSystem::Openat(dir, path, flags, mode);
  }
  int reads() const { return reads_; }

 private:
  std::atomic<int> reads_ = 0;
};

class ReadAheadTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    SetSaveSystemForTesting(&counting_);
  }
  // Long enough for the read ahead to have read a file of a few bytes.
  static void LetItRead() { std::this_thread::sleep_for(50ms); }

  CountingSaveSystem counting_;
};

TEST_F(ReadAheadTest, TheFirstReadTakesWhatWasReadAhead) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  EXPECT_EQ(Read("QELT", "NewFont"), "<default>");
  EXPECT_EQ(counting_.reads(), 1) << "the file was read again";
}

TEST_F(ReadAheadTest, AFileChangedSinceIsReadAgain) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  LetItRead();
  PutBytes(File(), "[QELT]\r\nBaseFont=Courier,10\r\n");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Courier,10");
}

TEST_F(ReadAheadTest, AFileMadeSinceIsRead) {
  StartReadingProfile("QELT.INI", "QELT");
  LetItRead();
  PutBytes(File(), "[QELT]\r\nBaseFont=Courier,10\r\n");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Courier,10");
}

TEST_F(ReadAheadTest, AFileRemovedSinceReadsAsNone) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  LetItRead();
  fs::remove(File());
  EXPECT_EQ(Read("QELT", "BaseFont"), "<default>");
}

TEST_F(ReadAheadTest, ANameInAnotherCaseIsFoundThere) {
  PutBytes(File("Qelt.ini"), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_EQ(ResolveProfilePath("QELT.INI"), File("Qelt.ini"));
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
}

// Another file is read as usual while the read ahead is under way, and the read ahead is
// still taken afterwards.
TEST_F(ReadAheadTest, OtherFilesAreReadAsUsual) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  PutBytes(File("WIN.INI"), "[FontSubstitutes]\r\nHelv=DejaVu Sans\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  char value[64];
  GetProfileString("FontSubstitutes", "Helv", "", value, sizeof value);
  EXPECT_STREQ(value, "DejaVu Sans");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
}

// The save after a read ahead is the save of the file read: what OK writes, and only that.
TEST_F(ReadAheadTest, TheSaveWritesOntoTheFileRead) {
  PutBytes(File(), "; kept\r\n[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  ASSERT_TRUE(Write("QELT", "BaseFont", "Helv,9"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Bytes(File()), "; kept\r\n[QELT]\r\nBaseFont=Helv,9\r\n");
}

// The section looked for on the way is the file's, wherever it lies, and the others are found
// as without it.
TEST_F(ReadAheadTest, TheSectionLookedForAheadIsTheFilesOwn) {
  std::string file;
  for (int i = 0; i < 100; ++i)
    file += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  PutBytes(File(), file + "[qelt]\r\nBaseFont=Helv,8\r\n[QELT]\r\nBaseFont=Other\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  EXPECT_EQ(Read("S99", "k"), "99");
  EXPECT_EQ(Read("S0", "k"), "0");
  EXPECT_EQ(counting_.reads(), 1);
}

TEST_F(ReadAheadTest, AWriteBeforeAnyReadGoesOntoTheFileRead) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  ASSERT_TRUE(Write("QELT", "NewFont", "Mincho,10"));
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Bytes(File()), "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=Mincho,10\r\n");
}

TEST_F(ReadAheadTest, AResetForgetsWhatWasReadAhead) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  LetItRead();
  ResetProfileCacheForTesting();
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  EXPECT_EQ(counting_.reads(), 2) << "what was read ahead outlived the reset";
}


// A large file is read a huge page at a time; these read the same in pieces of a few bytes, so
// that the section looked for comes before the end of the file.
class ReadAheadInPiecesTest : public ReadAheadTest {
 protected:
  void SetUp() override {
    ReadAheadTest::SetUp();
    SetReadPieceForTesting(5);
  }
  void TearDown() override {
    ResetProfileCacheForTesting();
    SetReadPieceForTesting(0);
    ReadAheadTest::TearDown();
  }
  // The values of `keys` in [QELT] as the first reads after a read ahead give them.
  static std::vector<std::string> ReadAfterReadAhead(const std::vector<const char*>& keys) {
    ResetProfileCacheForTesting();
    StartReadingProfile("QELT.INI", "QELT");
    std::vector<std::string> values;
    for (const char* key : keys) values.push_back(Read("QELT", key));
    return values;
  }
  static std::vector<std::string> ReadWithoutReadAhead(const std::vector<const char*>& keys) {
    ResetProfileCacheForTesting();
    std::vector<std::string> values;
    for (const char* key : keys) values.push_back(Read("QELT", key));
    return values;
  }
};

// The section's lines answer before the rest of the file is read, and answer as the whole file
// does: the first key of the name in the first section of the name, whatever follows it.
TEST_F(ReadAheadInPiecesTest, TheSectionAnswersAsTheWholeFile) {
  const std::string rest = "[B]\r\nk=2\r\n[QELT]\r\nNewFont=Later\r\nBaseFont=Later\r\n";
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"in the middle", "[A]\r\nk=1\r\n[QELT]\r\nBaseFont=Helv,8\r\nNewFont=Auto\r\n" + rest},
      {"a key only in a later copy", "[QELT]\r\nBaseFont=Helv,8\r\n" + rest},
      {"a name-only line first", "[QELT]\r\nBaseFont\r\nBaseFont=Helv,8\r\n" + rest},
      {"case, blanks, quotes, a comment", "  [qelt] ; c\r\n  basefont = \"Helv, 8\" \r\n" + rest},
      {"a header's text in a value", "[QELT]\r\nBaseFont=[B]\r\n[B]\r\nBaseFont=x\r\n"},
      {"LF breaks", "[QELT]\nBaseFont=Helv\nNewFont=A\n[B]\nk=1\n"},
      {"CR breaks", "[QELT]\rBaseFont=Helv\rNewFont=A\r[B]\rk=1\r"},
      {"a NUL in a value", std::string("[QELT]\r\nBaseFont=He\0lv\r\n"sv) + rest},
      {"a trail byte ] in a header", "[\x83\x5D]\r\nBaseFont=x\r\n[QELT]\r\nBaseFont=y\r\n" + rest},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF[A]\r\n[QELT]\r\nBaseFont=H\xC3\xA9lv\r\n" + rest},
      {"the last section", "[A]\r\nk=1\r\n[QELT]\r\nBaseFont=Helv,8\r\n"},
      {"no section", "[A]\r\nBaseFont=1\r\n[B]\r\n"},
  };
  const std::vector<const char*> keys = {"BaseFont", "NewFont", "ButtonLang"};
  for (const Case& c : cases) {
    PutBytes(File(), c.file);
    EXPECT_EQ(ReadAfterReadAhead(keys), ReadWithoutReadAhead(keys)) << c.name;
  }
}

// The rest of the file is still to be read when the first reads are answered.
TEST_F(ReadAheadInPiecesTest, TheSectionIsReadBeforeTheRest) {
  std::string file = "[QELT]\r\nBaseFont=Helv,8\r\n[B]\r\n";
  for (int i = 0; i < 1000; ++i) file += "k" + std::to_string(i) + "=v\r\n";
  PutBytes(File(), file);
  StartReadingProfile("QELT.INI", "QELT");
  const auto early = TakeEarlySection(File(), "qelt");
  ASSERT_TRUE(early);
  EXPECT_EQ(*early->lines, "[QELT]\r\nBaseFont=Helv,8\r\n");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Helv,8");
  EXPECT_EQ(Read("B", "k999"), "v");
  EXPECT_EQ(counting_.reads(), 1) << "the file was read again";
}

// None for a file in UTF-8, which is read as a whole, or for another section or file.
TEST_F(ReadAheadInPiecesTest, NoSectionAheadOfAFileReadAsAWhole) {
  PutBytes(File(), "\xEF\xBB\xBF[A]\r\n[QELT]\r\nBaseFont=Helv,8\r\n[B]\r\nk=1\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_FALSE(TakeEarlySection(File(), "QELT"));
  ResetProfileCacheForTesting();
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n[B]\r\nk=1\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  EXPECT_FALSE(TakeEarlySection(File(), "B"));
  EXPECT_FALSE(TakeEarlySection(File("WIN.INI"), "QELT"));
  EXPECT_TRUE(TakeEarlySection(File(), "QELT"));
}

// A file changed after its section was read is read again: the section read ahead no longer
// answers for it.
TEST_F(ReadAheadInPiecesTest, AFileChangedAfterItsSectionWasReadIsReadAgain) {
  PutBytes(File(), "[QELT]\r\nBaseFont=Helv,8\r\n[B]\r\nk=1\r\n");
  StartReadingProfile("QELT.INI", "QELT");
  ASSERT_TRUE(TakeEarlySection(File(), "QELT"));
  PutBytes(File(), "[QELT]\r\nBaseFont=Courier,10\r\n[B]\r\nk=1\r\n");
  EXPECT_EQ(Read("QELT", "BaseFont"), "Courier,10");
}

}  // namespace
}  // namespace qelt::profile::testing
