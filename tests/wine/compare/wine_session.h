// One private Wine for a test run: a WINEPREFIX made for it, its own wineserver, and an Xvfb
// screen when asked for, each started and stopped by process id (others run Wine on the same
// machine at the same time). Wine's first start in a new prefix takes some 15 seconds, so
// the comparisons share one session.
#ifndef QELTCFG_TESTS_WINE_COMPARE_WINE_SESSION_H
#define QELTCFG_TESTS_WINE_COMPARE_WINE_SESSION_H

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qelt::compare {

class WineSession {
 public:
  // A session, or nullptr with `whyNot` saying what is missing (wine, the Japanese locale).
  static std::unique_ptr<WineSession> Start(std::string& whyNot);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // An environment variable for the Windows programs run from now on.
  void SetVariable(const std::string& name, const std::string& value) { extra_.push_back(name + "=" + value); }

  // Starts Xvfb (once) so that windows can be made; false with `whyNot` when it cannot.
  bool StartScreen(std::string& whyNot);

  // Runs a Windows program; true when it ends within the time with exit code 0. Its output
  // and Wine's messages go to `log`.
  bool Run(const std::vector<std::string>& args, int timeoutSeconds, std::string& log);

  // A Linux path as Wine's drive Z: names it.
  static std::string WindowsPath(const std::filesystem::path& path);
  // The prefix's Windows directory, where WIN.INI and bare profile names lie.
  std::filesystem::path WindowsDirectory() const { return prefix_ / "drive_c" / "windows"; }
  const std::filesystem::path& Scratch() const { return scratch_; }

 private:
  WineSession() = default;
  std::vector<std::string> Environment() const;

  std::filesystem::path root_;     // everything of the session, removed at its end
  std::filesystem::path prefix_;
  std::filesystem::path scratch_;  // for the tests' batches and outputs
  pid_t wineserver_ = -1;
  pid_t xvfb_ = -1;
  std::string display_;
  std::vector<std::string> extra_;
};

// The Win32 helper built beside the tests, or empty when the cross compiler was missing.
std::string HelperPath();

}  // namespace qelt::compare

#endif
