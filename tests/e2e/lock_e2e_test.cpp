// One copy per user, whatever the environment says and whatever other users plant: copies of
// the built program started in one sandbox, which gives them one /run and one home of their own.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/pty_program.h"
#include "tests/support/shown_bytes.h"

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;

class LockE2E : public E2EFixture {
 protected:
  LockE2E() : E2EFixture("qeltcfg-lock-e2e-", "windows") {}

  // Starts further copies while the first shows its dialog, each with its own command and
  // environment; returns how many copies ran at once (the first included). A copy that finds
  // another ends at once, writing only the line that says so, with the process id in `lock`.
  int CopiesAtOnce(const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>& others,
                   const fs::path& lock) {
    int running = 1;
    std::vector<std::unique_ptr<PtyProgram>> open;
    for (const auto& [argv, changes] : others) {
      SCOPED_TRACE(::testing::PrintToString(changes));
      PtyProgram::Options options;
      options.argv = argv;
      options.environment = Environment(changes);
      auto copy = std::make_unique<PtyProgram>(options);
      const auto code = copy->WaitExit(std::chrono::seconds(3));
      if (!code) {
        ++running;
        open.push_back(std::move(copy));  // still running: it stays until the count is done
        continue;
      }
      EXPECT_EQ(*code, 0);
      ExpectTheSecondCopysLine(*copy, lock);
    }
    return running;
  }
};

TEST_F(LockE2E, CopiesStartedWithAnyEnvironmentFindEachOther) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  fs::permissions(root_ / "a", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(root_ / "b", fs::perms::owner_all, fs::perm_options::replace);
  PtyProgram& first = StartDialog({"XDG_RUNTIME_DIR=" + (root_ / "a").string()});
  const int atOnce = CopiesAtOnce({
      {Command(), {"XDG_RUNTIME_DIR"}},
      {Command(), {"XDG_RUNTIME_DIR=" + (root_ / "b").string()}},
      {Command(), {"XDG_RUNTIME_DIR=/tmp", "TMPDIR=" + (root_ / "b").string(), "HOME=" + (root_ / "b").string()}},
      {Command(), {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "USER=nobody", "LOGNAME=nobody"}},
  }, LockFile());
  std::cout << "copies that ran at once: " << atOnce << "\n";
  EXPECT_EQ(atOnce, 1);
  EXPECT_TRUE(first.Contains(kCancel)) << "the first copy is still there";
  first.Send("\x1b");
  EXPECT_EQ(first.WaitExit(kStep), 0);
}

// Another user's /tmp/qeltcfg-UID (where the lock once lay), as a directory, a symlink or a
// file, neither takes the lock nor switches it off: the first copy says nothing, the second ends.
TEST_F(LockE2E, EntriesPlantedInTmpByAnotherUserChangeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of another user's";
  const fs::path tmp = root_ / "tmp";
  const fs::path planted = tmp / ("qeltcfg-" + std::to_string(geteuid()));
  struct Case {
    const char* name;
    void (*plant)(const fs::path& planted, const fs::path& tmp);
  };
  const Case cases[] = {
      {"a directory",
       [](const fs::path& p, const fs::path&) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::all, fs::perm_options::replace);
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
       }},
      {"a private directory with a lock file in it",
       [](const fs::path& p, const fs::path&) {
         fs::create_directory(p);
         PutBytes(p / "qeltcfg.lock", "1\n");
         ASSERT_EQ(chown((p / "qeltcfg.lock").c_str(), 65534, 65534), 0);
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
       }},
      {"a symlink", [](const fs::path& p, const fs::path&) { fs::create_directory_symlink("/", p); }},
      {"a file",
       [](const fs::path& p, const fs::path&) {
         PutBytes(p, "x");
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    c.plant(planted, tmp);
    const auto command = Isolated({QELTCFG_PROGRAM}, {"--tmp", tmp.string()});
    PtyProgram::Options options;
    options.argv = command;
    options.environment = Environment({"XDG_RUNTIME_DIR", "TMPDIR=/tmp"});
    auto first = std::make_unique<PtyProgram>(options);
    ASSERT_TRUE(first->WaitForText(kCancel, kStart)) << first->Text();
    EXPECT_EQ(first->Output().find("qeltcfg:"), std::string::npos) << "no warning";
    const int atOnce = CopiesAtOnce({{command, {"XDG_RUNTIME_DIR", "TMPDIR=/tmp"}}}, LockFile());
    std::cout << c.name << ": copies that ran at once: " << atOnce << "\n";
    EXPECT_EQ(atOnce, 1);
    first->Send("\x1b");
    EXPECT_EQ(first->WaitExit(kStep), 0);
  }
}

// A user without a runtime directory (no login manager): the lock lies in the home that the
// password database names, whatever HOME says.
TEST_F(LockE2E, WithoutARuntimeDirectoryTheLockLiesInTheHome) {
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || !fs::is_directory(user->pw_dir)) {
    GTEST_SKIP() << "the user's home in the password database is not a directory to bind over";
  }
  const fs::path home = root_ / "passwd-home";
  fs::create_directory(home);
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  const auto command = Isolated({QELTCFG_PROGRAM}, {"--home", home.string(), "--runtime-dir", "no"});
  PtyProgram::Options options;
  options.argv = command;
  options.environment = Environment();
  PtyProgram first(options);
  ASSERT_TRUE(first.WaitForText(kCancel, kStart)) << first.Text();
  EXPECT_EQ(first.Output().find("qeltcfg:"), std::string::npos) << "no warning";
  EXPECT_TRUE(fs::exists(home / ".cache" / "qeltcfg.lock"));
  EXPECT_EQ(CopiesAtOnce({{command, {"HOME=/"}}, {command, {"HOME"}}}, home / ".cache" / "qeltcfg.lock"), 1);
  first.Send("\x1b");
  EXPECT_EQ(first.WaitExit(kStep), 0);
}

// With standard error closed, the lock file must not become descriptor 2: it keeps the
// holder's process id, and no message lands in it.
TEST_F(LockE2E, ClosedStandardErrorDoesNotTurnTheLockIntoTheErrorStream) {
  // TERM=dumb makes the program say why it cannot run, on standard error.
  PtyProgram& p = Start({"TERM=dumb"});
  ASSERT_EQ(p.WaitExit(kStep), 0);
  ASSERT_NE(p.Output().find("qeltcfg:"), std::string::npos) << "the message, with standard error open";
  program_.reset();

  PtyProgram::Options options;
  options.argv = Isolated({"/bin/sh", "-c", "exec \"$0\" 2>&-", QELTCFG_PROGRAM});
  options.environment = Environment({"TERM=dumb"});
  PtyProgram closed(options);
  ASSERT_EQ(closed.WaitExit(kStep), 0);
  EXPECT_EQ(closed.Output(), "");
  const std::string lock = Bytes(LockFile());
  const bool onlyAPid = lock.size() >= 2 && lock.back() == '\n' &&
                        lock.find_first_not_of("0123456789") == lock.size() - 1;
  EXPECT_TRUE(onlyAPid) << Shown(lock);
}

}  // namespace
}  // namespace qelt::testing
