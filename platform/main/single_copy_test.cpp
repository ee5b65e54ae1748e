// The single-copy lock: where it lies, whom it trusts, and that it ends with its holder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/main/main.h"
#include "tests/support/temp_dir.h"

namespace qelt::main {
namespace {

namespace fs = std::filesystem;

class LockTest : public ::testing::Test {
 protected:
  fs::path MakeDir(const std::string& name, mode_t mode) {
    const fs::path p = base_ / name;
    EXPECT_EQ(mkdir(p.c_str(), mode), 0);
    EXPECT_EQ(chmod(p.c_str(), mode), 0);  // past the umask
    return p;
  }
  fs::path UserDir() const { return base_ / ("qeltcfg-" + std::to_string(geteuid())); }
  const qelt::testing::TempDir temp_{"qeltcfg-lock-test-"};
  const fs::path base_ = temp_.path();
};

TEST_F(LockTest, RuntimeDirectoryIsUsedWhenItIsPrivate) {
  const fs::path runtime = MakeDir("run", 0700);
  std::string error;
  EXPECT_EQ(LockDirectory(runtime.c_str(), base_, &error), runtime) << error;
  EXPECT_FALSE(fs::exists(UserDir())) << "no fallback directory is made when not needed";
}

TEST_F(LockTest, FallsBackToAPrivateDirectoryOfTheUsersOwn) {
  const fs::path open = MakeDir("open", 0755);
  const fs::path notADir = base_ / "file";
  std::ofstream(notADir).put('x');
  struct Case {
    const char* name;
    const char* xdg;
  };
  const Case cases[] = {
      {"unset", nullptr},
      {"empty", ""},
      {"relative", "run"},
      {"missing", "/nonexistent/run"},
      {"open to others", open.c_str()},
      {"a file", notADir.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto dir = LockDirectory(c.xdg, base_, &error);
    ASSERT_TRUE(dir) << error;
    EXPECT_EQ(*dir, UserDir());
    struct stat st {};
    ASSERT_EQ(lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

TEST_F(LockTest, UntrustedFallbackDirectoriesAreRefused) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& dir, const fs::path& base);
    bool needsRoot;
  };
  const Case cases[] = {
      {"open to others",
       [](const fs::path& d, const fs::path&) {
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0777);
       },
       false},
      {"a symlink to a directory of ours",
       [](const fs::path& d, const fs::path& b) {
         mkdir((b / "elsewhere").c_str(), 0700);
         symlink((b / "elsewhere").c_str(), d.c_str());
       },
       false},
      {"a plain file", [](const fs::path& d, const fs::path&) { std::ofstream(d).put('x'); }, false},
      {"another user's",
       [](const fs::path& d, const fs::path&) {
         mkdir(d.c_str(), 0700);
         if (chown(d.c_str(), 65534, 65534) != 0) {}
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "skipped (needs root to give a directory away): " << c.name << "\n";
      continue;
    }
    c.make(UserDir(), base_);
    std::string error;
    EXPECT_EQ(LockDirectory(nullptr, base_, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    std::error_code ignored;
    fs::remove_all(UserDir(), ignored);
    fs::remove_all(base_ / "elsewhere", ignored);
  }
}

TEST_F(LockTest, ASecondLockFindsTheFirstUntilItIsReleased) {
  const fs::path dir = MakeDir("run", 0700);
  {
    SingleCopyLock first(dir);
    ASSERT_EQ(first.state(), SingleCopyLock::State::Held) << first.error();
    SingleCopyLock second(dir);
    EXPECT_EQ(second.state(), SingleCopyLock::State::OtherCopy);
    EXPECT_EQ(second.holder(), getpid());
  }
  SingleCopyLock again(dir);
  EXPECT_EQ(again.state(), SingleCopyLock::State::Held) << again.error();
  struct stat st {};
  ASSERT_EQ(stat((dir / kLockFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LockTest, TheLockEndsWithAKilledHolder) {
  const fs::path dir = MakeDir("run", 0700);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleCopyLock lock(dir);
    const char held = lock.state() == SingleCopyLock::State::Held ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  {
    SingleCopyLock whileAlive(dir);
    EXPECT_EQ(whileAlive.state(), SingleCopyLock::State::OtherCopy);
    EXPECT_EQ(whileAlive.holder(), child);
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  SingleCopyLock afterwards(dir);
  EXPECT_EQ(afterwards.state(), SingleCopyLock::State::Held) << afterwards.error();
}

TEST_F(LockTest, LockFilesThatAreNotOursAreRefused) {
  const fs::path dir = MakeDir("run", 0700);
  const fs::path target = base_ / "target";
  std::ofstream(target).put('x');
  ASSERT_EQ(symlink(target.c_str(), (dir / kLockFileName).c_str()), 0);
  SingleCopyLock throughLink(dir);
  EXPECT_EQ(throughLink.state(), SingleCopyLock::State::Unavailable);
  EXPECT_FALSE(throughLink.error().empty());
  fs::remove(dir / kLockFileName);

  ASSERT_EQ(mkdir((dir / kLockFileName).c_str(), 0700), 0);
  SingleCopyLock aDirectory(dir);
  EXPECT_EQ(aDirectory.state(), SingleCopyLock::State::Unavailable);
  fs::remove(dir / kLockFileName);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user's";
  std::ofstream(dir / kLockFileName).put('x');
  ASSERT_EQ(chown((dir / kLockFileName).c_str(), 65534, 65534), 0);
  SingleCopyLock someoneElses(dir);
  EXPECT_EQ(someoneElses.state(), SingleCopyLock::State::Unavailable);
}

}  // namespace
}  // namespace qelt::main
