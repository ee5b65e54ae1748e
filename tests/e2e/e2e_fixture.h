// The built program in a pseudo-terminal, in a sandbox of the test's own: a Windows
// directory, a home, the test font set, and a mount namespace for each run whose /run is the
// sandbox's (so that the single-copy lock, which the program finds from the user's identity,
// is the test's own: tests that run at the same time never meet); the environment spelt out
// whole, and the last screen kept for a failure report.
//
// Set QELTCFG_E2E_SHOW=1 to print every screen the tests look at.
#ifndef QELTCFG_TESTS_E2E_E2E_FIXTURE_H
#define QELTCFG_TESTS_E2E_E2E_FIXTURE_H

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pty_program.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace qelt::testing {

inline constexpr auto kStart = std::chrono::seconds(15);  // the first start may build the font cache
inline constexpr auto kStep = std::chrono::seconds(5);

// Whether the locale ja_JP.UTF-8 is generated here, for the cases in Japanese.
inline bool JapaneseLocaleAvailable() {
  const locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (japanese != nullptr) freelocale(japanese);
  return japanese != nullptr;
}

inline const std::string kOk = "了解";
inline const std::string kCancel = "取消";

// A way of ending the program without OK.
struct Ending {
  const char* name;
  std::function<void(PtyProgram&)> end;
};
inline const Ending kEndByEsc = {"Esc", [](PtyProgram& p) { p.Send("\x1b"); }};
inline const Ending kEndByCtrlC = {"Ctrl+C", [](PtyProgram& p) { p.Send("\x03"); }};

class E2EFixture : public ::testing::Test {
 protected:
  // The sandbox is named `prefix` and six random characters; `windir` is the Windows
  // directory's place in it.
  E2EFixture(std::string_view prefix, const std::filesystem::path& windir)
      : sandbox_(prefix), root_(sandbox_.path()), windir_(root_ / windir), runtime_(root_ / "run") {}

  void SetUp() override {
    if (const std::string why = IsolationRefused(); !why.empty()) {
      GTEST_SKIP() << "each run of the program needs a mount namespace of its own, which the "
                      "kernel refuses here: " << why;
    }
    std::filesystem::create_directories(windir_);
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(root_ / "home");
  }
  // The program ends before the sandbox goes.
  void TearDown() override {
    program_.reset();
    if (HasFailure() && !lastScreen_.empty()) std::cout << "last screen:\n" << lastScreen_;
  }

  // The command that starts the program.
  virtual std::vector<std::string> Command() const { return Isolated({QELTCFG_PROGRAM}); }

  // `command` in a mount namespace of its own whose /run is the sandbox's run/ (see
  // isolate.cpp); `options` add --tmp DIR or --home DIR.
  std::vector<std::string> Isolated(const std::vector<std::string>& command,
                                    const std::vector<std::string>& options = {}) const {
    // The build tree, with the program and the test's fonts, stays in sight wherever it lies.
    std::vector<std::string> argv = {QELTCFG_E2E_ISOLATE, "--run", runtime_.string(), "--keep",
                                     QELTCFG_BINARY_DIR};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
  // Where the program's lock lies in the namespace's /run, seen from outside.
  std::filesystem::path LockFile() const {
    return runtime_ / "user" / std::to_string(geteuid()) / "qeltcfg.lock";
  }

  // Why the kernel refuses a namespace, or empty; asked once per test program.
  static std::string IsolationRefused() {
    static const std::string why = [] {
      const TempDir probe("qeltcfg-e2e-probe-");
      const PlainRun run = RunWithoutTerminal(
          {QELTCFG_E2E_ISOLATE, "--run", probe.path().string(), "--", "/bin/true"}, {"PATH=/usr/bin:/bin"},
          std::chrono::seconds(10));
      return run.exitCode == 0 ? std::string() : run.err.empty() ? std::string("exit status ") + std::to_string(run.exitCode) : run.err;
    }();
    return why;
  }

  // The whole environment; an entry "KEY=VALUE" replaces KEY, a bare "KEY" removes it.
  std::vector<std::string> Environment(const std::vector<std::string>& changes = {}) const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "TERM=xterm-256color",
        "LANG=C.UTF-8",
        "WINDIR=" + windir_.string(),
        "XDG_RUNTIME_DIR=" + (root_ / "xdg").string(),  // not where the lock lies
        "HOME=" + (root_ / "home").string(),
        std::string("FONTCONFIG_FILE=") + QELTCFG_E2E_FONTS_CONF,
    };
    for (const auto& e : changes) {
      const auto eq = e.find('=');
      const auto key = e.substr(0, eq) + "=";
      std::erase_if(env, [&](const std::string& s) { return s.starts_with(key); });
      if (eq != std::string::npos) env.push_back(e);
    }
    return env;
  }

  PtyProgram& Start(const std::vector<std::string>& changes = {}, int cols = 80, int rows = 24) {
    PtyProgram::Options options;
    options.argv = Command();
    options.environment = Environment(changes);
    options.cols = cols;
    options.rows = rows;
    program_ = std::make_unique<PtyProgram>(options);
    return *program_;
  }
  // Starts the program and waits for its dialog to be drawn whole (the Cancel button's text
  // is the last thing in the frame).
  PtyProgram& StartDialog(const std::vector<std::string>& changes = {}) {
    PtyProgram& p = Start(changes);
    const bool shown = p.WaitForText(kCancel, kStart);
    Look("the dialog opened");
    EXPECT_TRUE(shown) << "the dialog did not open:\n" << p.Text();
    return p;
  }

  // Keeps the screen for a failure report.
  void Remember() {
    if (program_) lastScreen_ = program_->Text();
  }
  // Keeps the screen, and prints it when asked to.
  void Look(const std::string& what) {
    if (!program_) return;
    Remember();
    const char* show = std::getenv("QELTCFG_E2E_SHOW");
    if (show != nullptr && *show != '\0') {
      std::cout << "---- " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
                << what << "\n" << lastScreen_;
    }
  }

  // What a copy that finds another one open writes to its terminal: one line on standard
  // error, naming the process that holds the lock, and not a byte besides (no escape
  // sequence: the terminal is left as it was).
  void ExpectTheSecondCopysLine(const PtyProgram& copy, const std::filesystem::path& lock) {
    const std::string holder = Bytes(lock);
    const std::string pid = holder.substr(0, holder.find('\n'));
    EXPECT_FALSE(pid.empty()) << "the holder's process id in " << lock;
    EXPECT_EQ(copy.Output(), "qeltcfg: already open for this user (process " + pid + ")\r\n");
  }

  void ExpectTerminalGivenBack(const PtyProgram& p) {
    EXPECT_FALSE(p.AltScreen()) << "the main screen is back";
    EXPECT_TRUE(p.CursorVisible()) << "the cursor is shown again";
    // Mouse reports asked for last time are turned off again. (libvterm takes only the first
    // mode of xterm's "?1006;1000h", so its own mouse state cannot tell.)
    const std::string& out = p.Output();
    const auto on = out.rfind("1000h");
    EXPECT_TRUE(on == std::string::npos || out.find("1000l", on) != std::string::npos)
        << "mouse reports are off";
    EXPECT_TRUE(p.Canonical()) << "line editing is back";
    EXPECT_TRUE(p.Echoes()) << "echo is back";
  }

  const TempDir sandbox_;  // declared first: removed last
  const std::filesystem::path root_, windir_, runtime_;
  std::unique_ptr<PtyProgram> program_;
  std::string lastScreen_;
};

}  // namespace qelt::testing

#endif
