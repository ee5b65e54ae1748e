// The file is never lost to the real system's faults (a full tmpfs, a read-only mount, the
// immutable flag, a directory that goes away, dangling links), nor to kill -9 at random
// moments of saving a large file.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/profile/profile_test_support.h"
#include "tests/support/fault_env.h"

namespace qelt::profile::testing {
namespace {

using qelt::testing::ErrnoText;
using qelt::testing::ImmutableFlag;
using qelt::testing::IsSkip;
using qelt::testing::Problems;
using qelt::testing::RunInChild;
using qelt::testing::SkipReport;

const std::string kOld = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n[Other]\r\nKept=1\r\n";
const std::string kNew = "; settings\r\n[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=1\r\n";

int LastError() { return GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0); }

// ---- The real system --------------------------------------------------------------------

// A tmpfs of 64 KiB in a private mount namespace, as the Windows directory: a save that needs
// more than is free fails with ENOSPC and leaves the old file; once space is freed the same
// changes are saved. The file has one name (replaced through a temporary) or two (rewritten in
// place, its space reserved first).
TEST_F(ProfileTest, FullTmpfsKeepsTheOldFileAndTheRetryWrites) {
  struct Case {
    const char* name;
    bool hardLink;
  };
  for (const Case& c : {Case{"one name", false}, Case{"two hard links", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path mountPoint = dir_ / (c.hardLink ? "full-linked" : "full");
    fs::create_directory(mountPoint);
    const std::string report = RunInChild([&]() -> std::string {
      if (std::string why = qelt::testing::EnterPrivateMounts(); !why.empty()) return SkipReport(why);
      if (std::string why = qelt::testing::MountTinyTmpfs(mountPoint, 64 * 1024); !why.empty())
        return SkipReport(why);
      ::setenv("WINDIR", mountPoint.c_str(), 1);
      ResetProfileCacheForTesting();
      Problems problems;
      const std::string old = "[QELT]\r\nBaseFont=Helv,8\r\n[Pad]\r\nData=" + std::string(8000, 'o') + "\r\n";
      const std::string bigValue(40000, 'n');
      const std::string expected = "[QELT]\r\nBaseFont=Helv,8\r\n[Pad]\r\nData=" + bigValue + "\r\n";
      const fs::path file = mountPoint / "QELT.INI";
      PutBytes(file, old);
      if (c.hardLink) fs::create_hard_link(file, mountPoint / "OTHER.INI");
      PutBytes(mountPoint / "filler", std::string(36 * 1024, 'f'));
      if (!problems.Check(Bytes(mountPoint / "filler").size() == 36 * 1024, "no room for the filler"))
        return problems.text();
      const std::set<std::string> names = Names(mountPoint);

      problems.Check(Write("Pad", "Data", bigValue.c_str()) == TRUE, "the write was refused");
      problems.Check(Flush() == FALSE, "the save into a full tmpfs passed");
      problems.Check(LastError() == ENOSPC, "reported " + ErrnoText(LastError()));
      problems.Check(Bytes(file) == old, "the file changed: " + std::to_string(Bytes(file).size()) + " bytes");
      if (c.hardLink) problems.Check(Bytes(mountPoint / "OTHER.INI") == old, "the other name changed");
      problems.Check(Names(mountPoint) == names, "something was left beside the file");

      fs::remove(mountPoint / "filler");
      problems.Check(Flush() == TRUE, "the retry failed: " + ErrnoText(LastError()));
      problems.Check(Bytes(file) == expected, "the retry wrote " + std::to_string(Bytes(file).size()) + " bytes");
      if (c.hardLink) problems.Check(Bytes(mountPoint / "OTHER.INI") == expected, "the other name missed it");
      std::set<std::string> after = names;
      after.erase("filler");
      problems.Check(Names(mountPoint) == after, "the retry left something beside the file");
      return problems.text();
    });
    EXPECT_CHILD_REPORT(report);
  }
}

// The Windows directory bound read-only over itself: EROFS, the file as it was and still
// readable; remounted writable, the same changes are saved.
TEST_F(ProfileTest, ReadOnlyMountIsReportedAndTheRetryWrites) {
  PutBytes(File(), kOld);
  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::EnterPrivateMounts(); !why.empty()) return SkipReport(why);
    if (std::string why = qelt::testing::BindReadOnly(dir_); !why.empty()) return SkipReport(why);
    ResetProfileCacheForTesting();
    Problems problems;
    problems.Check(Read("QELT", "BaseFont") == "Helv,8", "not readable: " + Read("QELT", "BaseFont"));
    problems.Check(Write("QELT", "BaseFont", "Courier,12") == TRUE, "the write was refused");
    problems.Check(Flush() == FALSE, "the save on a read-only mount passed");
    problems.Check(LastError() == EROFS, "reported " + ErrnoText(LastError()));
    problems.Check(Bytes(File()) == kOld, "the file changed");
    problems.Check(Names(dir_) == std::set<std::string>{"QELT.INI"}, "something was left");
    if (std::string why = qelt::testing::RemountWritable(dir_); !why.empty()) return problems.text() + why;
    problems.Check(Flush() == TRUE, "the retry failed: " + ErrnoText(LastError()));
    problems.Check(Bytes(File()) == kNew, "the retry wrote \"" + Shown(Bytes(File())) + "\"");
    return problems.text();
  });
  EXPECT_CHILD_REPORT(report);
  // The mount ended with the child; the file under it is what the child saved.
  if (!IsSkip(report)) {
    EXPECT_EQ(Bytes(File()), kNew);
  }
}

// An immutable directory (chattr +i) refuses the temporary even to root: EPERM, the file as
// it was, nothing left; with the flag cleared the same changes are saved.
TEST_F(ProfileTest, ImmutableDirectoryGetsNoTemporaryAndTheRetryWrites) {
  PutBytes(File(), kOld);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  BOOL ok;
  int error;
  {
    ImmutableFlag immutable(dir_);
    if (immutable.error() != 0)
      QELT_SKIP_OR_FAIL() << "chattr +i on a directory is not allowed here: " << ErrnoText(immutable.error());
    ok = Flush();
    error = LastError();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, EPERM) << ErrnoText(error);
  EXPECT_EQ(Bytes(File()), kOld);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
  ASSERT_TRUE(Flush()) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(File()), kNew);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

// The Windows directory goes away between the change and the save (a removable disk, a
// cleanup): ENOENT, no directory is made up, and once it is back the changes are saved.
TEST_F(ProfileTest, DirectoryThatVanishedIsReportedAndTheRetryWrites) {
  PutBytes(File(), kOld);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  const fs::path away = dir_.string() + "-away";
  fs::rename(dir_, away);
  const BOOL ok = Flush();
  const int error = LastError();
  const bool madeUp = fs::exists(dir_);
  fs::remove_all(dir_);
  fs::rename(away, dir_);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ENOENT) << ErrnoText(error);
  EXPECT_FALSE(madeUp);
  EXPECT_EQ(Bytes(File()), kOld);
  ASSERT_TRUE(Flush()) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(File()), kNew);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

// A QELT.INI that is a link to nothing: the file it names is created and the link kept, as
// an editor writing through a link does; where even the target's directory is missing, the
// save fails with ENOENT and nothing is created.
TEST_F(ProfileTest, DanglingLinkIsWrittenThroughOrRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target, in dir_
    const char* target;                                      // the file the chain ends at
    bool targetDirExists;
  };
  const Case cases[] = {
      {"to a missing file", {{"QELT.INI", "real/qelt.ini"}}, "real/qelt.ini", true},
      {"through a second link", {{"QELT.INI", "LINK2"}, {"LINK2", "real/qelt.ini"}},
       "real/qelt.ini", true},
      {"into a missing directory", {{"QELT.INI", "gone/qelt.ini"}}, "gone/qelt.ini", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::create_directory(dir_ / "real");
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir_ / name);
    const std::set<std::string> names = Names(dir_);
    ResetProfileCacheForTesting();
    EXPECT_EQ(Read("QELT", "BaseFont"), "<default>") << c.name;
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12")) << c.name;
    const BOOL ok = Flush();
    EXPECT_EQ(ok, c.targetDirExists ? TRUE : FALSE) << c.name << ": " << ErrnoText(LastError());
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / name)) << c.name << ": " << name;
      EXPECT_EQ(fs::read_symlink(dir_ / name), to) << c.name << ": " << name;
    }
    EXPECT_EQ(Names(dir_), names) << c.name;
    if (c.targetDirExists) {
      EXPECT_EQ(Bytes(dir_ / c.target), "[QELT]\r\nBaseFont=Courier,12\r\n") << c.name;
      EXPECT_EQ(Names(dir_ / "real"), std::set<std::string>{"qelt.ini"}) << c.name;
      ResetProfileCacheForTesting();
      EXPECT_EQ(Read("QELT", "BaseFont"), "Courier,12") << c.name << ": not read back";
    } else {
      EXPECT_EQ(LastError(), ENOENT) << c.name << ": " << ErrnoText(LastError());
      EXPECT_FALSE(fs::exists(dir_ / "gone")) << c.name;
      EXPECT_TRUE(Names(dir_ / "real").empty()) << c.name;
    }
  }
}

// A symbolic link whose target lies in an immutable directory: the save fails, and neither
// the link nor the target nor either directory changes.
TEST_F(ProfileTest, LinkIntoAnImmutableDirectoryKeepsLinkAndTarget) {
  fs::create_directory(dir_ / "real");
  PutBytes(dir_ / "real" / "target.ini", kOld);
  fs::create_symlink("real/target.ini", File());
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  BOOL ok;
  {
    ImmutableFlag immutable(dir_ / "real");
    if (immutable.error() != 0)
      QELT_SKIP_OR_FAIL() << "chattr +i on a directory is not allowed here: " << ErrnoText(immutable.error());
    ok = Flush();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(LastError(), EPERM) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(dir_ / "real" / "target.ini"), kOld);
  EXPECT_EQ(fs::read_symlink(File()), "real/target.ini");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"QELT.INI", "real"}));
  EXPECT_EQ(Names(dir_ / "real"), std::set<std::string>{"target.ini"});
}

// A hard-linked QELT.INI with a hole in it, on a full ext2 or ext4 of small blocks: the
// rewrite in place needs blocks for the hole, which the disk no longer has. Rules: OK fails
// with ENOSPC, and both names hold exactly the old bytes, NULs of the hole included; with
// room made, the same change is saved. (The new bytes fit in the first block, and a restore
// that wrote the hole back would need the blocks that the write could not get.)
struct SmallBlockCase {
  const char* type;
  int blockSize;
};

class SmallBlockTest : public ProfileTest, public ::testing::WithParamInterface<SmallBlockCase> {};

TEST_P(SmallBlockTest, FailedRewriteInPlaceOfASparseFileKeepsTheOldBytes) {
  const SmallBlockCase& c = GetParam();
  const fs::path mountPoint = dir_ / "small";
  fs::create_directory(mountPoint);
  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::EnterPrivateMounts(); !why.empty()) return SkipReport(why);
    if (std::string why = qelt::testing::MountSmallFileSystem(dir_ / "fs.img", mountPoint, c.type,
                                                               c.blockSize, 4 << 20);
        !why.empty())
      return SkipReport(why);
    ::setenv("WINDIR", mountPoint.c_str(), 1);
    ResetProfileCacheForTesting();
    Problems problems;
    const fs::path file = mountPoint / "QELT.INI";
    const std::string head = "[QELT]\r\nBaseFont=Helv,8\r\nButtonLang=Japanese\r\n";
    const std::string tail = "\r\n[Other]\r\nKept=1\r\n";
    const std::size_t hole = 6 * static_cast<std::size_t>(c.blockSize);
    {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const bool written = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                           ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)) ==
                               static_cast<ssize_t>(tail.size());
      ::close(fd);
      if (!problems.Check(written, "the sparse file could not be made")) return problems.text();
    }
    const std::string old = head + std::string(hole, '\0') + tail;
    fs::create_hard_link(file, mountPoint / "OTHER.INI");
    qelt::testing::FillFileSystem(mountPoint, "filler");
    const std::set<std::string> names = Names(mountPoint);

    problems.Check(Write("QELT", "ButtonLang", "English") == TRUE, "the write was refused");
    problems.Check(Flush() == FALSE, "the save into a full file system passed");
    problems.Check(LastError() == ENOSPC, "reported " + ErrnoText(LastError()));
    problems.Check(Bytes(file) == old, "the file is torn: " + Describe(Bytes(file)).substr(0, 120));
    problems.Check(Bytes(mountPoint / "OTHER.INI") == old, "the other name is torn");
    problems.Check(Names(mountPoint) == names, "something was left beside the file");

    fs::remove(mountPoint / "filler");
    problems.Check(Flush() == TRUE, "the retry failed: " + ErrnoText(LastError()));
    const std::string expected = "[QELT]\r\nBaseFont=Helv,8\r\nButtonLang=English\r\n" + std::string(hole, '\0') + tail;
    problems.Check(Bytes(file) == expected, "the retry wrote " + Describe(Bytes(file)).substr(0, 120));
    problems.Check(Bytes(mountPoint / "OTHER.INI") == expected, "the other name missed the retry");
    return problems.text();
  });
  EXPECT_CHILD_REPORT(report);
}

INSTANTIATE_TEST_SUITE_P(Images, SmallBlockTest,
                         ::testing::Values(SmallBlockCase{"ext2", 1024}, SmallBlockCase{"ext2", 2048},
                                           SmallBlockCase{"ext4", 1024}, SmallBlockCase{"ext4", 2048},
                                           SmallBlockCase{"ext4", 4096}),
                         [](const auto& info) {
                           return std::string(info.param.type) + "Blocks" + std::to_string(info.param.blockSize);
                         });

// ---- kill -9 ------------------------------------------------------------------------------

// Version k of a file of a few hundred kilobytes: its number in BaseFont, and a pad whose
// length and letter change with k, so that a file cut short or mixed from two versions shows.
std::string PadOf(long k) {
  return std::string(200000 + static_cast<std::size_t>(k * 7919 % 150000),
                     static_cast<char>('a' + k % 26));
}
std::string VersionOf(long k) {
  return "; written by the kill test\r\n[QELT]\r\nBaseFont=Helv," + std::to_string(k) +
         "\r\n\r\n[Pad]\r\nData=" + PadOf(k) + "\r\n";
}
// The k that the file says it is, or -1.
long VersionNumber(const std::string& bytes) {
  const std::string mark = "BaseFont=Helv,";
  const std::size_t at = bytes.find(mark);
  if (at == std::string::npos) return -1;
  return std::strtol(bytes.c_str() + at + mark.size(), nullptr, 10);
}

// Saves versions first, first + 1, ... until killed. Never returns.
[[noreturn]] void SaveVersionsForever(long first) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that died
  ResetProfileCacheForTesting();
  for (long k = first;; ++k) {
    WritePrivateProfileString("QELT", "BaseFont", ("Helv," + std::to_string(k)).c_str(), "QELT.INI");
    WritePrivateProfileString("Pad", "Data", PadOf(k).c_str(), "QELT.INI");
    WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
  }
}

// 200 processes, each killed at a random moment while it saves one version after another.
// Every version ever written is VersionOf(k) for a k the writers counted up to, so after each
// kill the file must equal VersionOf(k) for the k it names, and k may never go back. A
// temporary that a killed writer had already named may be left; the next start removes it.
TEST_F(ProfileTest, KillDuringSavesLeavesAWholeVersionEveryTime) {
  PutBytes(File(), VersionOf(0));
  std::mt19937 random(20240611);
  constexpr int kRounds = 200;
  constexpr long kPerRound = 1000000;  // round r writes the versions from r * kPerRound + 1
  long last = 0;
  int unchanged = 0, leftTemporaries = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 1; round <= kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveVersionsForever(round * kPerRound + 1);
    ::usleep(static_cast<useconds_t>(random() % 15000));  // 0 to 15 ms: a few saves at most
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const std::string disk = Bytes(File());
    const long k = VersionNumber(disk);
    ASSERT_TRUE(k >= 0 && disk == VersionOf(k))
        << "round " << round << ": " << disk.size() << " bytes, not a whole version (says " << k << ")";
    ASSERT_GE(k, last) << "round " << round << ": an older version came back";
    ASSERT_LT(k, (round + 1) * kPerRound) << "round " << round;
    if (k == last) ++unchanged;
    last = k;
    for (const std::string& name : Names(dir_))
      if (name != "QELT.INI") ++leftTemporaries;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The next start: a new process saves once, and nothing but the file is left.
  const pid_t next = ::fork();
  ASSERT_GE(next, 0);
  if (next == 0) {
    ResetProfileCacheForTesting();
    WritePrivateProfileString("QELT", "BaseFont", "Helv,8", "QELT.INI");
    SetLastError(0);
    WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
    ::_exit(GetLastError() == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(next, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the next start could not save";
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
  std::printf("[ figures  ] %d kills in %.1f s: %d left the previous version, %d the one being "
              "saved; %d named temporaries seen between kills, none after the next start\n",
              kRounds, seconds, unchanged, kRounds - unchanged, leftTemporaries);
}

}  // namespace
}  // namespace qelt::profile::testing
