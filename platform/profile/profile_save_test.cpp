// Saving: never half-written, never what it should not, nothing left behind on failure.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <sstream>

#include "platform/profile/profile_test_support.h"
#include "platform/text/text.h"
#include "tests/support/fault_env.h"
#include "tests/support/faulty_save_system.h"
#include "tests/support/save_fault_matrix.h"

namespace qelt::profile::testing {
namespace {

using namespace std::string_literals;
using qelt::testing::FaultySaveSystem;
using qelt::testing::ScopedSaveSystem;

const std::string kOld = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\nNewFont=Mincho,10\r\n";
const std::string kNew = "; settings\r\n[QELT]\r\nBaseFont=Courier,12\r\nNewFont=Mincho,10\r\n";

using qelt::testing::SaveFaultCase;
using qelt::testing::SaveLayout;

// Every layout with every fault: no row needs leaving out.
const std::vector<SaveFaultCase> kFaultCases = qelt::testing::EveryLayoutWithEveryFault();

class FaultCaseTest : public ProfileTest, public ::testing::WithParamInterface<SaveFaultCase> {};

// Rules, for every N up to the first save in which the fault no longer fires (the N-th call
// of the save path fails):
//  1. a failed save leaves exactly the old bytes (no file, where there was none) and reports
//     the fault's errno;
//  2. a save may pass despite the fault only when the fault was EINTR or a short write on a
//     write, which the engine carries on from, or came once the new file had its name (the
//     directory's flush): the save has succeeded then, with exactly the new bytes;
//  3. no temporary is left beside the file; a link stays the same link, a second name sees
//     the same bytes, another's file stays theirs;
//  4. the changes are kept: the next save, without the fault, writes exactly the new bytes.
TEST_P(FaultCaseTest, EveryFailingCallLeavesOldOrNewAndTheRetryWrites) {
  const SaveFaultCase& c = GetParam();
  const bool hasOld = c.layout != SaveLayout::kNewFile;
  const std::optional<std::string> old = hasOld ? std::optional<std::string>(kOld) : std::nullopt;
  const std::string expectedNew = hasOld ? kNew : "[QELT]\r\nBaseFont=Courier,12\r\n";
  int injected = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(
      c.error, qelt::testing::NeedsNamedTemporary(c.layout), [&](FaultySaveSystem& faulty, int n) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const qelt::testing::PlacedFile placed = qelt::testing::PlaceFile(c.layout, dir_, old);
    ASSERT_EQ(placed.error, "");
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));

    BOOL ok;
    {
      ScopedSaveSystem seam(&faulty);
      ok = Flush();
    }
    const int error = GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0);
    const std::string where = c.name + " call " + std::to_string(n) + ": " + faulty.Trace();
    if (faulty.hit()) ++injected;
    if (ok) {
      EXPECT_EQ(qelt::testing::PlacedProblems(placed, expectedNew), "") << where;
      EXPECT_TRUE(!faulty.fired() || faulty.MayPass()) << where << ": the fault went unreported";
      return;
    }
    EXPECT_TRUE(faulty.fired()) << where << ": failed with no fault, " << qelt::testing::ErrnoText(error);
    EXPECT_FALSE(faulty.renamedBeforeFault()) << where << ": failed after the rename";
    EXPECT_EQ(error, c.error) << where << ": reported " << qelt::testing::ErrnoText(error);
    EXPECT_EQ(qelt::testing::PlacedProblems(placed, old), "") << where;
    ASSERT_TRUE(Flush()) << where << ": the retry failed, " << qelt::testing::ErrnoText(error);
    EXPECT_EQ(qelt::testing::PlacedProblems(placed, expectedNew), "") << where << ", retried";
  });
  if (!passed) return;  // an attempt failed fatally
  EXPECT_TRUE(*passed) << "the save never got past the faults";
  std::printf("[ figures  ] %s: %d faults injected, each left the file whole\n", c.name.c_str(), injected);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCaseTest, ::testing::ValuesIn(kFaultCases),
                         qelt::testing::SaveFaultCaseName());

// A process killed at a random moment of its saves leaves one complete version of the file,
// and after the next save nothing but the file is left.
TEST_F(ProfileTest, KillLeavesACompleteFile) {
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 19, 'b');
  auto version = [](const std::string& value) { return "[QELT]\r\nBaseFont=" + value + "\r\n"; };
  PutBytes(File(), version(a));
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        WritePrivateProfileString("QELT", "BaseFont", (i % 2 ? a : b).c_str(), "QELT.INI");
        WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
      }
    }
    ::usleep(1000 + random() % 20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string disk = Bytes(File());
    EXPECT_TRUE(disk == version(a) || disk == version(b))
        << "round " << round << ": " << disk.size() << " bytes";
  }
  ResetProfileCacheForTesting();
  ASSERT_TRUE(Write("QELT", "BaseFont", "Helv,8"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

TEST_F(ProfileTest, SymbolicLinkIsFollowedAndKept) {
  fs::create_directory(dir_ / "real");
  PutBytes(dir_ / "real" / "target.ini", kOld);
  fs::create_symlink("real/target.ini", File());
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush());
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(fs::read_symlink(File()), "real/target.ini");
  EXPECT_EQ(Bytes(dir_ / "real" / "target.ini"), kNew);
  EXPECT_EQ(Names(dir_ / "real"), std::set<std::string>{"target.ini"});
}

TEST_F(ProfileTest, HardLinkedFileIsRewrittenInPlace) {
  PutBytes(File(), kOld);
  fs::create_hard_link(File(), File("OTHER.INI"));
  struct stat before;
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush());
  struct stat after;
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Bytes(File()), kNew);
  EXPECT_EQ(Bytes(File("OTHER.INI")), kNew);
}

TEST_F(ProfileTest, ReplacedFileKeepsModeAndOwner) {
  PutBytes(File(), kOld);
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  if (::chown(File().c_str(), 65534, 65534) != 0) QELT_SKIP_OR_FAIL() << "cannot give the file away";
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush());
  struct stat st;
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(Bytes(File()), kNew);
}

// Rules: the user's temporary of a file that no save holds locked was left by a killed save,
// and the next save removes it, also one with nothing to write; one that a live save holds,
// or another user's file under that name, is left alone, and the save still passes.
TEST_F(ProfileTest, LeftTemporariesAreRemovedAndLiveOnesKept) {
  const std::string temp = ".QELT.INI" + std::string(kTempMarker) + std::to_string(::geteuid()) +
                           std::string(kTempSuffix);
  struct Case {
    const char* name;
    bool held;          // a live save holds it locked
    bool anothers;      // it belongs to another user
    const char* value;  // what the save writes: "Helv,8" is what the file holds
  };
  const Case cases[] = {
      {"left, with something to write", false, false, "Courier,12"},
      {"left, with nothing to write", false, false, "Helv,8"},
      {"held by a live save", true, false, "Courier,12"},
      {"another user's", false, true, "Courier,12"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    ResetProfileCacheForTesting();
    PutBytes(File(), kOld);
    PutBytes(File(temp), "half a save");
    if (c.anothers) {
      ASSERT_EQ(::chown(File(temp).c_str(), 65534, 65534), 0);
    }
    const int holder = c.held ? ::open(File(temp).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.held) {
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
    ASSERT_TRUE(Write("QELT", "BaseFont", c.value)) << c.name;
    const BOOL saved = Flush();
    if (holder >= 0) ::close(holder);
    ASSERT_TRUE(saved) << c.name;
    const bool kept = c.held || c.anothers;
    std::set<std::string> names = {"QELT.INI"};
    if (kept) names.insert(temp);
    EXPECT_EQ(Names(dir_), names) << c.name;
    EXPECT_EQ(Bytes(File()), std::string(c.value) == "Helv,8" ? kOld : kNew) << c.name;
    if (kept) {
      EXPECT_EQ(Bytes(File(temp)), "half a save") << c.name;
    }
  }
}

// Rules, for another program making the file before the N-th call of the save of a new file,
// for every N: the save passes, and their file is never replaced: their line is in the file
// the save leaves, with the key written.
TEST_F(ProfileTest, AFileMadeDuringTheSaveOfANewOneIsSavedOnto) {
  int made = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(EIO, false, [&](FaultySaveSystem& faulty, int n) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
    bool theirs = false;
    faulty.ActInsteadOfFailing([&](const std::string&) {
      if (fs::exists(File())) return;  // the save's own, already
      PutBytes(File(), "[Theirs]\r\nKey=1\r\n");
      theirs = true;
    });
    {
      ScopedSaveSystem seam(&faulty);
      ASSERT_TRUE(Flush()) << "call " << n << ": " << faulty.Trace();
    }
    const std::string bytes = Bytes(File());
    EXPECT_NE(bytes.find("BaseFont=Courier,12"), std::string::npos) << "call " << n << ": " << bytes;
    if (!theirs) return;
    ++made;
    EXPECT_NE(bytes.find("[Theirs]\r\nKey=1\r\n"), std::string::npos)
        << "call " << n << ": their file was replaced: " << faulty.Trace();
  });
  if (!passed) return;
  EXPECT_TRUE(*passed);
  EXPECT_GT(made, 3) << "their file was made at so few moments";
}

// Rules, for another program appending a line before the N-th call of a save, for every N:
// the save's temporary has no name while the save merges and writes (no temporary shows in
// the directory then), and it is renamed right after it is named, with no call between. So a
// kill during a merge leaves nothing behind.
TEST_F(ProfileTest, TemporaryIsNamedOnlyOnceItHoldsTheLastMerge) {
  const std::string big = "[Pad]\r\nData=" + std::string(200000, 'p') + "\r\n";
  int merged = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(EIO, false, [&](FaultySaveSystem& faulty, int n) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    PutBytes(File(), kOld + big);
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
    bool named = false;
    faulty.ActInsteadOfFailing([&](const std::string&) {
      for (const std::string& name : Names(dir_)) named = named || name != "QELT.INI";
      const int fd = ::open(File().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_EQ(::write(fd, "Theirs=1\r\n", 10), 10);
      ::close(fd);
    });
    {
      ScopedSaveSystem seam(&faulty);
      ASSERT_TRUE(Flush()) << "call " << n << ": " << faulty.Trace();
    }
    const std::string trace = faulty.Trace();
    const std::size_t link = trace.find("linkat");
    ASSERT_NE(link, std::string::npos) << trace;
    EXPECT_EQ(trace.find("linkat rename "), link) << "call " << n << ": a call between the name and the rename: " << trace;
    // Before the rename the only moment the name exists is the rename's own call.
    const long place = std::count(trace.begin(), trace.begin() + static_cast<long>(link), ' ') + 1;
    EXPECT_EQ(named, faulty.fired() && n == place + 1) << "before call " << n << ": " << trace;
    if (Bytes(File()).ends_with("Theirs=1\r\n")) ++merged;
  });
  if (!passed) return;
  EXPECT_TRUE(*passed);
  EXPECT_GT(merged, 10) << "their line was merged at so few moments";
}

// The file stays as it was, nothing is left beside it, and FALSE comes back.
void ExpectRefusedSave(const fs::path& dir, const fs::path& file, const std::string& before,
                       const std::string& what) {
  std::set<std::string> names = Names(dir);
  auto child = RunAsNobody([] {
    if (WritePrivateProfileString("QELT", "BaseFont", "Courier,12", "QELT.INI") != TRUE) return 1;
    if (WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI") != FALSE) return 2;
    int error = GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0);
    return error == EACCES || error == EPERM || error == EROFS ? 0 : 3;
  });
  if (!child) QELT_SKIP_OR_FAIL() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*child, 0) << what << ": 1 write refused, 2 flush succeeded, 3 wrong errno";
  EXPECT_EQ(Bytes(file), before) << what;
  EXPECT_EQ(Names(dir), names) << what;
}

TEST_F(ProfileTest, ReadOnlyFileIsNotReplaced) {
  PutBytes(File(), kOld);
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  ExpectRefusedSave(dir_, File(), kOld, "read-only file");
}

TEST_F(ProfileTest, ReadOnlyDirectoryGetsNoTemporary) {
  PutBytes(File(), kOld);
  ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  ExpectRefusedSave(dir_, File(), kOld, "read-only directory");
}

TEST_F(ProfileTest, ImmutableFileIsNotReplacedEvenByRoot) {
  PutBytes(File(), kOld);
  if (std::system(("chattr +i " + File().string() + " 2>/dev/null").c_str()) != 0)
    QELT_SKIP_OR_FAIL() << "chattr +i is not allowed here";
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  const BOOL ok = Flush();
  const int error = GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0);
  std::system(("chattr -i " + File().string()).c_str());
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(Bytes(File()), kOld);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

TEST_F(ProfileTest, WindirThatIsNoDirectoryRefusesWrites) {
  struct Case {
    const char* name;
    bool isFile;
    int error;
  };
  for (const Case& c : {Case{"missing", false, ENOENT}, Case{"a file", true, ENOTDIR}}) {
    const fs::path windir = dir_ / "windows";
    fs::remove_all(windir);
    if (c.isFile) PutBytes(windir, "[QELT]\n");
    ::setenv("WINDIR", windir.c_str(), 1);
    EXPECT_FALSE(Write("QELT", "BaseFont", "Courier,12")) << c.name;
    EXPECT_FALSE(Flush()) << c.name;
    EXPECT_EQ(GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0), c.error) << c.name;
    EXPECT_EQ(Names(dir_), c.isFile ? std::set<std::string>{"windows"} : std::set<std::string>{})
        << c.name;
    if (c.isFile) {
      EXPECT_EQ(Bytes(windir), "[QELT]\n") << c.name;
    }
  }
}

TEST_F(ProfileTest, WhatIsNoRegularFileIsNotReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    int error;
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, EISDIR},
      {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, EINVAL},
      {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, ELOOP},
  };
  for (const Case& c : cases) {
    fs::remove_all(File());
    ResetProfileCacheForTesting();
    c.make(File());
    // Windows cannot open it to write either: the write fails at once, with the reason.
    EXPECT_FALSE(Write("QELT", "BaseFont", "Courier,12")) << c.name;
    EXPECT_EQ(GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0), c.error) << c.name;
    EXPECT_EQ(Read("QELT", "BaseFont"), "<default>") << c.name << ": the refused write is not read";
    EXPECT_FALSE(Flush()) << c.name;
    EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"}) << c.name;
  }
}

TEST_F(ProfileTest, LastErrorGivesPathAndReason) {
  fs::create_directory(File());
  ASSERT_FALSE(Write("QELT", "BaseFont", "Courier,12"));
  char path[512];
  char reason[256];
  EXPECT_EQ(GetLastProfileError("QELT.INI", path, sizeof path, reason, sizeof reason), EISDIR);
  EXPECT_EQ(std::string(path), File().string());
  EXPECT_STREQ(reason, std::strerror(EISDIR));

  fs::remove(File());
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(GetLastProfileError("QELT.INI", path, sizeof path, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "");
}

TEST_F(ProfileTest, LastErrorPathShowsLineBreaksAsStandIns) {
  // The path is one line of the message that reports the failure.
  const fs::path windir = dir_ / "a\nb\rc\x1b";
  ::setenv("WINDIR", windir.c_str(), 1);
  ASSERT_FALSE(Write("QELT", "BaseFont", "Courier,12"));
  char path[512];
  EXPECT_EQ(GetLastProfileError("QELT.INI", path, sizeof path, nullptr, 0), ENOENT);
  EXPECT_EQ(Shown(path), Shown(dir_.string() + "/a^Jb^Mc\x1b/QELT.INI"))
      << "other control characters are the screen's to show";
}

TEST_F(ProfileTest, LastErrorPathIsShiftJisCutOnACharacter) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before ? before : "C";
  if (!std::setlocale(LC_ALL, "C.UTF-8")) QELT_SKIP_OR_FAIL() << "no C.UTF-8 locale";
  // "日本" and an emoji that code page 932 lacks.
  const fs::path windir = dir_ / "\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80";
  fs::create_directory(windir);
  ::setenv("WINDIR", windir.c_str(), 1);
  char path[512];
  GetLastProfileError("QELT.INI", path, sizeof path, nullptr, 0);
  const std::string expected = dir_.string() + "/\x93\xFA\x96\x7B?/QELT.INI";
  EXPECT_EQ(Shown(path), Shown(expected));
  // A buffer that ends inside the second kanji gets only the first.
  const int16_t cut = static_cast<int16_t>(dir_.string().size() + 5);
  GetLastProfileError("QELT.INI", path, cut, nullptr, 0);
  EXPECT_EQ(Shown(path), Shown(dir_.string() + "/\x93\xFA"));
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace qelt::profile::testing
