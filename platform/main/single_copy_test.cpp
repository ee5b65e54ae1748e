// The single-copy lock: where it lies, whom it trusts, and that it ends with its holder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/main/main.h"
#include "tests/support/skip_unless_ci.h"
#include "tests/support/temp_dir.h"

namespace qelt::main {
namespace {

namespace fs = std::filesystem;

constexpr const char kLockFileName[] = "program.lock";

// Gives each test a runtime root and a home of its own under a temporary directory. LockDirectory
// takes both as arguments, so nothing here touches the real /run/user or the user's home.
class LockTest : public ::testing::Test {
 public:  // the cases of a table reach in

  fs::path MakeDir(const fs::path& p, mode_t mode) {
    // mkdir alone drops the umask's bits: under umask 022 a mode of 0777 would come out as 0755,
    // which LockDirectory accepts, and the cases that need an open directory would test nothing.
    EXPECT_EQ(mkdir(p.c_str(), mode), 0) << p;
    EXPECT_EQ(chmod(p.c_str(), mode), 0);  // past the umask
    return p;
  }
  void SetUp() override {
    // The root must pass the parent check (0755 & 022 is 0). The user's directory below it is left
    // out, so a test that makes none falls through to the home.
    MakeDir(runtimeRoot_, 0755);
    MakeDir(home_, 0700);
  }
  fs::path RuntimeDir() const { return runtimeRoot_ / std::to_string(uid_); }
  std::optional<fs::path> Find(std::string* error) const {
    return LockDirectory(uid_, runtimeRoot_, home_, error);
  }

  // Members are initialised in the order of declaration, so temp_ must stay before the paths
  // derived from it.
  const qelt::testing::TempDir temp_{"qeltcfg-lock-test-"};
  const fs::path base_ = temp_.path();
  const fs::path runtimeRoot_ = base_ / "run-user";
  const fs::path home_ = base_ / "home";
  const uid_t uid_ = geteuid();
};

TEST_F(LockTest, TheRuntimeDirectoryIsUsedWhenItIsTheUsersAlone) {
  MakeDir(RuntimeDir(), 0700);
  std::string error;
  EXPECT_EQ(Find(&error), RuntimeDir()) << error;
  EXPECT_FALSE(fs::exists(home_ / ".cache")) << "nothing is made in the home when not needed";
}

// A state of the lock's two places that a case starts from.
struct Setting {
  const char* name;
  // A plain function pointer, so a case's lambda can capture nothing and reaches the directories
  // through the fixture it is handed.
  void (*make)(LockTest&);
  bool needsRoot = false;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

// The setting's name as GoogleTest wants it: its words run together, each capitalised.
std::string SettingName(const ::testing::TestParamInfo<Setting>& info) {
  // GoogleTest takes only letters, digits and underscores in these names, and each must be unique
  // within its suite. "a .cache open to others" becomes "ACacheOpenToOthers", and "another user's"
  // becomes "AnotherUsers".
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (*c == '\'') continue;  // "user's" is one word
    if (!std::isalnum(static_cast<unsigned char>(*c))) {
      upper = true;
    } else {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    }
  }
  return name;
}

class LockSettingTest : public LockTest, public ::testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    if (GetParam().needsRoot && geteuid() != 0) {
      QELT_SKIP_UNLESS_CI("needs root to give a directory away");
    }
    // Runs after the base SetUp, since the cases alter or add to the directories made there.
    GetParam().make(*this);
  }
};

// A runtime directory that is missing, or that someone else could have made or could change,
// is passed over for the home's .cache, which is made private when missing.
class RuntimeDirectoryPassedOver : public LockSettingTest {};

TEST_P(RuntimeDirectoryPassedOver, ForTheHomesCacheDirectory) {
  std::string error;
  const auto dir = Find(&error);
  ASSERT_TRUE(dir) << error;
  EXPECT_EQ(*dir, home_ / ".cache");
  struct stat st {};
  ASSERT_EQ(lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, uid_);
}

// Each case fails one check of RuntimeDirectory while the home stays acceptable. For "open to
// others", 0755 & 077 leaves 055, which is not zero.
const Setting kRuntimeDirectoriesPassedOver[] = {
    {"missing", [](LockTest&) {}},
    {"open to others", [](LockTest& t) { t.MakeDir(t.RuntimeDir(), 0755); }},
    {"a symlink to a directory of ours",
     [](LockTest& t) {
       t.MakeDir(t.base_ / "elsewhere", 0700);
       // The target would pass every check by itself; the case fails because lstat looks at the
       // link and finds no directory.
       ASSERT_EQ(symlink((t.base_ / "elsewhere").c_str(), t.RuntimeDir().c_str()), 0);
     }},
    {"a file", [](LockTest& t) { std::ofstream(t.RuntimeDir()).put('x'); }},
    {"in a parent that anyone may write",
     [](LockTest& t) {
       t.MakeDir(t.RuntimeDir(), 0700);
       // The sticky bit makes no difference: 01777 & 022 is still 022, so the parent is refused
       // although the directory in it is private.
       ASSERT_EQ(chmod(t.runtimeRoot_.c_str(), 01777), 0);
     }},
    {"another user's",
     [](LockTest& t) {
       t.MakeDir(t.RuntimeDir(), 0700);
       ASSERT_EQ(chown(t.RuntimeDir().c_str(), 65534, 65534), 0);
     },
     true},
};
INSTANTIATE_TEST_SUITE_P(Lock, RuntimeDirectoryPassedOver,
                         ::testing::ValuesIn(kRuntimeDirectoriesPassedOver), SettingName);

// Neither place will do: no lock, and a reason. The environment never enters into it.
class NeitherPlaceWillDo : public LockSettingTest {};

TEST_P(NeitherPlaceWillDo, NoLockAndAReason) {
  std::string error;
  EXPECT_EQ(Find(&error), std::nullopt);
  EXPECT_FALSE(error.empty());
}

// No case makes a runtime directory, so the home decides. Where .cache is a file, mkdirat reports
// EEXIST, which is tolerated, and the open with O_DIRECTORY then fails.
const Setting kHomesRefused[] = {
    {"a home open to others", [](LockTest& t) { ASSERT_EQ(chmod(t.home_.c_str(), 0777), 0); }},
    {"a .cache open to others", [](LockTest& t) { t.MakeDir(t.home_ / ".cache", 0777); }},
    {"a .cache that is a file", [](LockTest& t) { std::ofstream(t.home_ / ".cache").put('x'); }},
    {"a .cache linked to another user's directory",
     [](LockTest& t) {
       // Mode 0755 passes the write check, so the owner of the link's target is what gets it
       // refused.
       t.MakeDir(t.base_ / "theirs", 0755);
       ASSERT_EQ(chown((t.base_ / "theirs").c_str(), 65534, 65534), 0);
       ASSERT_EQ(symlink((t.base_ / "theirs").c_str(), (t.home_ / ".cache").c_str()), 0);
     },
     true},
    {"a home of another user's",
     [](LockTest& t) { ASSERT_EQ(chown(t.home_.c_str(), 65534, 65534), 0); }, true},
};
INSTANTIATE_TEST_SUITE_P(Lock, NeitherPlaceWillDo, ::testing::ValuesIn(kHomesRefused), SettingName);

TEST_F(LockTest, AHomeThatIsMissingOrRelativeIsRefused) {
  std::string error;
  EXPECT_EQ(LockDirectory(uid_, runtimeRoot_, "", &error), std::nullopt) << "no home at all";
  EXPECT_EQ(LockDirectory(uid_, runtimeRoot_, "relative/home", &error), std::nullopt);
}

TEST_F(LockTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  // The descriptors are closed in a child, so the test runner keeps its own input and error
  // output.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(0);
    close(2);
    MakeStandardDescriptorsValid();
    struct stat st {};
    const bool zero = fstat(0, &st) == 0 && S_ISCHR(st.st_mode);
    const bool two = fstat(2, &st) == 0 && S_ISCHR(st.st_mode);
    // Whatever is opened next gets a descriptor above 2.
    const int next = open("/dev/null", O_RDONLY);
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent; the exit status carries the result back.
    _exit(zero && two && next > 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LockTest, ASecondLockFindsTheFirstUntilItIsReleased) {
  const fs::path dir = MakeDir(base_ / "run", 0700);
  {
    SingleCopyLock first(dir, kLockFileName);
    ASSERT_EQ(first.state(), SingleCopyLock::State::Held) << first.error();
    // An flock belongs to the open file description, not to the process, so a second open
    // conflicts even within one process.
    SingleCopyLock second(dir, kLockFileName);
    EXPECT_EQ(second.state(), SingleCopyLock::State::OtherCopy);
    EXPECT_EQ(second.holder(), getpid());
  }
  // The block's end closed the holder's descriptor and so dropped the lock. The file itself stays,
  // and its presence alone does not count as a lock.
  SingleCopyLock again(dir, kLockFileName);
  EXPECT_EQ(again.state(), SingleCopyLock::State::Held) << again.error();
  struct stat st {};
  ASSERT_EQ(stat((dir / kLockFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LockTest, TheLockEndsWithAKilledHolder) {
  const fs::path dir = MakeDir(base_ / "run", 0700);
  // The child reports through the pipe once it has tried the lock, so the parent cannot get there
  // first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleCopyLock lock(dir, kLockFileName);
    const char held = lock.state() == SingleCopyLock::State::Held ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 instead of
  // blocking for ever.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  {
    SingleCopyLock whileAlive(dir, kLockFileName);
    EXPECT_EQ(whileAlive.state(), SingleCopyLock::State::OtherCopy);
    EXPECT_EQ(whileAlive.holder(), child);
  }
  kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal; waiting for the child's end ensures that its descriptors are
  // closed before the lock is tried again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  SingleCopyLock afterwards(dir, kLockFileName);
  EXPECT_EQ(afterwards.state(), SingleCopyLock::State::Held) << afterwards.error();
}

TEST_F(LockTest, LockFilesThatAreNotOursAreRefused) {
  const fs::path dir = MakeDir(base_ / "run", 0700);
  const fs::path target = base_ / "target";
  std::ofstream(target).put('x');
  // The target is a regular file of the user's own, so it is O_NOFOLLOW that makes the open fail.
  ASSERT_EQ(symlink(target.c_str(), (dir / kLockFileName).c_str()), 0);
  SingleCopyLock throughLink(dir, kLockFileName);
  EXPECT_EQ(throughLink.state(), SingleCopyLock::State::Unavailable);
  EXPECT_FALSE(throughLink.error().empty());
  fs::remove(dir / kLockFileName);

  // A directory cannot be opened with O_RDWR, so this fails at the open, before the file type is
  // checked.
  ASSERT_EQ(mkdir((dir / kLockFileName).c_str(), 0700), 0);
  SingleCopyLock aDirectory(dir, kLockFileName);
  EXPECT_EQ(aDirectory.state(), SingleCopyLock::State::Unavailable);
  fs::remove(dir / kLockFileName);

  if (geteuid() != 0) QELT_SKIP_UNLESS_CI("needs root to make a file of another user's");
  std::ofstream(dir / kLockFileName).put('x');
  ASSERT_EQ(chown((dir / kLockFileName).c_str(), 65534, 65534), 0);
  // Root can open the file whoever owns it, so the refusal comes from comparing its owner with
  // geteuid().
  SingleCopyLock someoneElses(dir, kLockFileName);
  EXPECT_EQ(someoneElses.state(), SingleCopyLock::State::Unavailable);
}

}  // namespace
}  // namespace qelt::main
