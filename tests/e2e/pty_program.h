// A program run in a pseudo-terminal whose screen is read with libvterm: what a user would see,
// for end-to-end tests and the start-up benchmark. Every wait has a deadline, so that a hung
// program fails a test instead of hanging it.
#ifndef QELTCFG_TESTS_E2E_PTY_PROGRAM_H
#define QELTCFG_TESTS_E2E_PTY_PROGRAM_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::testing {

struct ScreenPos {
  int x = 0;
  int y = 0;
  friend bool operator==(ScreenPos, ScreenPos) = default;
};

// One cell of the screen as the terminal shows it.
struct ScreenCellView {
  std::string text;  // UTF-8; empty for the right half of a wide character
  bool reverse = false;
  bool bold = false;
  bool underline = false;
  std::optional<int> fg;  // palette index; nullopt for the default colour or RGB
  std::optional<int> bg;
};

class PtyProgram {
 public:
  struct Options {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::vector<std::string> environment;  // KEY=VALUE, the whole environment
    int cols = 80;
    int rows = 24;
  };
  explicit PtyProgram(const Options& options);
  ~PtyProgram();  // kills the program if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  void Send(std::string_view bytes);
  void Signal(int sig);
  // Sets the terminal's size; the kernel sends SIGWINCH to the program.
  void Resize(int cols, int rows);

  // Reads the program's output until `done` holds and the output has paused (so that a frame
  // is read whole), or the time is up; the result of `done`.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds timeout);
  bool WaitForNoText(std::string_view utf8, std::chrono::milliseconds timeout);
  // The exit code (128 + signal when killed by one), once the program has ended and its
  // output has been read; nullopt when it is still running when the time is up.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

  // The screen, one line per row with trailing blanks kept, wide characters once.
  std::string Text() const;
  std::string Row(int y) const;
  bool Contains(std::string_view utf8) const;
  // Where a text first appears on the screen, in cells.
  std::optional<ScreenPos> Find(std::string_view utf8) const;
  ScreenCellView Cell(int x, int y) const;
  ScreenPos Cursor() const;
  bool CursorVisible() const;
  bool AltScreen() const;
  int MouseMode() const;      // 0: the program does not ask for mouse reports
  std::string Title() const;  // the window title last set
  // The program's peak resident memory in KiB, once it has ended (ru_maxrss of wait4).
  long PeakMemoryKiB() const { return peakKiB_; }
  // When the last output was read: after a wait, when the frame waited for was complete.
  std::chrono::steady_clock::time_point LastOutputTime() const { return lastOutputAt_; }
  // Every byte the program wrote.
  const std::string& Output() const { return output_; }
  // The terminal's modes as the program left them (tcgetattr on the pseudo-terminal).
  bool Canonical() const;
  bool Echoes() const;

 private:
  bool Pump(std::chrono::milliseconds timeout);  // reads once; false at end of output
  struct Vt;
  std::unique_ptr<Vt> vt_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  long peakKiB_ = 0;
  std::chrono::steady_clock::time_point lastOutputAt_{};
  bool eof_ = false;
  std::string output_;
};

// Runs a program without a terminal (standard input /dev/null, output to pipes) to its end.
struct PlainRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            std::chrono::milliseconds timeout);

}  // namespace qelt::testing

#endif  // QELTCFG_TESTS_E2E_PTY_PROGRAM_H
