// A profile file read ahead at start-up: the first call on it takes what was read, once, and
// only while the file is as it was read; whatever happened to the file since, each call reads
// what the file holds then.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

using namespace std::chrono_literals;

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

}  // namespace
}  // namespace qelt::profile::testing
