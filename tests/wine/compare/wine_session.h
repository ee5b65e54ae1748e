// The Wine session that the comparisons run in: tests/wine/winetest.py starts it (its own
// WINEPREFIX, wineserver and Xvfb screen, in the ja_JP.UTF-8 locale) and runs the test program
// inside it, `winetest.py -- wine_compare_tests`, as CTest does; the session stops all of it by
// process id at the end. Here the program finds the session and runs Windows programs in it.
#ifndef QELTCFG_TESTS_WINE_COMPARE_WINE_SESSION_H
#define QELTCFG_TESTS_WINE_COMPARE_WINE_SESSION_H

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelt::compare {

class WineSession {
 public:
  // The session this program runs in, or nullptr with `whyNot` saying why there is none.
  static std::unique_ptr<WineSession> Join(std::string& whyNot);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // An environment variable for the Windows programs run from now on.
  void SetVariable(const std::string& name, const std::string& value) { extra_.push_back(name + "=" + value); }

  // Runs a Windows program; true when it ends within the time with exit code 0. Its output
  // and Wine's messages go to `log`. `meanwhile`, if given, runs on this thread while the
  // program runs (the stand-in's side of a comparison, on a core of its own).
  bool Run(const std::vector<std::string>& args, int timeoutSeconds, std::string& log,
           const std::function<void()>& meanwhile = {});

  // A Linux path as Wine's drive Z: names it.
  static std::string WindowsPath(const std::filesystem::path& path);
  // The prefix's Windows directory, where WIN.INI and bare profile names lie.
  std::filesystem::path WindowsDirectory() const { return prefix_ / "drive_c" / "windows"; }
  // A directory of this program's own in the session, for the tests' batches and outputs.
  const std::filesystem::path& Scratch() const { return scratch_; }

 private:
  WineSession() = default;
  std::vector<std::string> Environment() const;

  std::string loader_;  // the Wine program that runs Windows programs
  std::filesystem::path prefix_;
  std::filesystem::path scratch_;
  std::vector<std::string> extra_;
};

// The Win32 helper built beside the tests, or empty when the cross compiler was missing.
std::string HelperPath();

}  // namespace qelt::compare

#endif
