// The pseudo-terminal harness: forkpty, the program's output fed into libvterm, and deadlines.
#include "tests/e2e/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace qelt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Encodes one code point as UTF-8, from one byte up to four. U+65E5 takes the three-byte branch:
// 0xE0 | 0x6, 0x80 | 0x17 and 0x80 | 0x25 give E6 97 A5.
std::string Utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Builds the null-terminated pointer array that execve needs. The pointers borrow from `v`, so `v`
// must outlive the result and stay unchanged while it is in use.
std::vector<char*> CStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Maps a wait status to one number as a shell does: exit(3) gives 3, and death by SIGTERM (15)
// gives 128 + 15 = 143.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Holds the emulator and what its callbacks report. libvterm keeps pointers to this object and to
// its `callbacks` member, so it must stay at one address for as long as `vt` lives; the unique_ptr
// in PtyProgram sees to that.
struct PtyProgram::Vt {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int master = -1;
  bool cursorVisible = true;
  bool altScreen = false;
  int mouse = 0;
  std::string title;
  VTermScreenCallbacks callbacks{};

  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Vt*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursorVisible = val->boolean; break;
      case VTERM_PROP_ALTSCREEN: self->altScreen = val->boolean; break;
      case VTERM_PROP_MOUSE: self->mouse = val->number; break;
      // Copied into a std::string, because the callback's value need not outlast the call.
      case VTERM_PROP_TITLE: self->title = val->string != nullptr ? val->string : ""; break;
      default: break;
    }
    return 1;
  }
  // Answers to the terminal's queries (cursor position, device attributes) go back.
  static void Output(const char* s, size_t len, void* user) {
    auto* self = static_cast<Vt*>(user);
    // `master` is -1 until the constructor has forked, so a reply produced during the set-up is
    // dropped.
    if (self->master >= 0) (void)!write(self->master, s, len);
  }
};

PtyProgram::PtyProgram(const Options& options) : vt_(std::make_unique<Vt>()) {
  vt_->vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(vt_->vt, 1);
  vt_->screen = vterm_obtain_screen(vt_->vt);
  vt_->callbacks.settermprop = &Vt::SetTermProp;
  vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, vt_.get());
  // Without this libvterm's screen keeps no alternate buffer, and a program's switch to it would
  // not show as one.
  vterm_screen_enable_altscreen(vt_->screen, 1);
  vterm_output_set_callback(vt_->vt, &Vt::Output, vt_.get());
  vterm_screen_reset(vt_->screen, 1);

  // Passed to forkpty so that the program finds the right size at its very first query, with no
  // SIGWINCH needed.
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.cols);
  size.ws_row = static_cast<unsigned short>(options.rows);
  auto argv = CStrings(options.argv);
  auto envp = CStrings(options.environment);
  // The child gets the pseudo-terminal as its controlling terminal and as descriptors 0 to 2. On
  // failure pid_ is -1, which the `pid_ > 0` checks elsewhere rely on.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    execve(argv[0], argv.data(), envp.data());
    // Standard error is the pseudo-terminal here, so a failed start is readable in Output() and on
    // the screen.
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    // _exit rather than exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered streams.
    _exit(127);
  }
  // Keeps programs started later from inheriting this master. A copy held by one of them would
  // keep the terminal alive after the destructor closes ours.
  if (master_ >= 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
  vt_->master = master_;
}

PtyProgram::~PtyProgram() {
  // A set exitCode_ means that WaitExit has already reaped the child, and its pid may belong to
  // another process by now. Otherwise SIGKILL, which cannot be caught, lets the waitpid below
  // finish.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_->vt);
}

// Repeats after partial writes: if 4 of 10 bytes are taken, the next round offers the other 6. Any
// error but EINTR ends the call silently, and a test notices it by the screen not changing.
void PtyProgram::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProgram::Signal(int sig) {
  // The pid check matters: kill(-1, sig) would signal every process that the user may signal.
  if (pid_ > 0 && !exitCode_) kill(pid_, sig);
}

void PtyProgram::Resize(int cols, int rows) {
  // Read what was drawn for the old size first, so that libvterm lays it out as the terminal did.
  Pump(std::chrono::milliseconds(0));
  vterm_set_size(vt_->vt, rows, cols);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

// True means "go on", also when the time passed without output; callers must not take it as a sign
// that something was read. Once the end is seen, eof_ makes every later call return false at once.
bool PtyProgram::Pump(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  pollfd fd{master_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[65536];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    lastOutputAt_ = Clock::now();
    output_.append(buf, static_cast<std::size_t>(n));
    // A read may end inside an escape sequence or a UTF-8 character; libvterm keeps its parsing
    // state between calls, so the pieces need not be joined here.
    vterm_input_write(vt_->vt, buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  eof_ = true;  // EIO: every holder of the terminal has closed it
  return false;
}

bool PtyProgram::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) {
      // The terminal may be part-way through a frame: read until it has been quiet a moment.
      while (!eof_) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 30) <= 0) break;
        if (!Pump(std::chrono::milliseconds(0))) break;
      }
      // The rest of the frame may have undone the condition, so it is tested again; if it no
      // longer holds, the loop goes back to waiting under the same deadline.
      if (done()) return true;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Waits in slices of at most 50 ms, so that `done` is tested again even while no output
    // arrives.
    if (!Pump(std::min(left, std::chrono::milliseconds(50)))) {
      if (done()) return true;
      // The output has ended; nothing more will change.
      return false;
    }
  }
}

bool PtyProgram::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Contains(utf8); }, timeout);
}

bool PtyProgram::WaitForNoText(std::string_view utf8, std::chrono::milliseconds timeout) {
  // Holds at once if the text was not on the screen to begin with, so wait for its appearance
  // first when that matters.
  return WaitUntil([&] { return !Contains(utf8); }, timeout);
}

// Polls for the end with wait4, which also yields the peak memory, and reads output between the
// polls: a program blocked on a full terminal buffer could not end otherwise. The stored exitCode_
// lets a second call skip wait4, since a child can be reaped only once.
std::optional<int> PtyProgram::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exitCode_) {
    int status;
    rusage usage{};
    const pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r == pid_) {
      exitCode_ = DecodeStatus(status);
      peakKiB_ = usage.ru_maxrss;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // After the end of output Pump returns immediately; the sleep keeps this loop from spinning
    // until the process is gone.
    if (!Pump(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the program wrote last (the terminal given back) is still in the pseudo-terminal.
  while (Pump(std::chrono::milliseconds(0))) {
    // Pump also returns true when nothing was waiting, so this check is what ends the loop while
    // some process still holds the terminal open.
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
  }
  return exitCode_;
}

std::string PtyProgram::Row(int y) const {
  int rows, cols;
  vterm_get_size(vt_->vt, &rows, &cols);
  std::string out;
  for (int x = 0; x < cols;) {
    VTermScreenCell cell;
    vterm_screen_get_cell(vt_->screen, VTermPos{y, x}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';
    } else {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) out += Utf8(cell.chars[k]);
    }
    // Steps over the right half of a wide character: one at column 3 with width 2 leads to column
    // 5. The fallback of 1 guarantees progress.
    x += cell.width > 0 ? cell.width : 1;
  }
  return out;
}

std::string PtyProgram::Text() const {
  int rows, cols;
  vterm_get_size(vt_->vt, &rows, &cols);
  std::string out;
  for (int y = 0; y < rows; ++y) out += Row(y) + "\n";
  return out;
}

bool PtyProgram::Contains(std::string_view utf8) const { return Find(utf8).has_value(); }

// Searches row by row from the top, so a text that wraps onto the next row is not found.
std::optional<ScreenPos> PtyProgram::Find(std::string_view utf8) const {
  int rows, cols;
  vterm_get_size(vt_->vt, &rows, &cols);
  for (int y = 0; y < rows; ++y) {
    // The row's text with the screen column of each byte, so that wide characters count twice.
    std::string text;
    std::vector<int> column;
    for (int x = 0; x < cols;) {
      VTermScreenCell cell;
      vterm_screen_get_cell(vt_->screen, VTermPos{y, x}, &cell);
      std::string s = cell.chars[0] == 0 ? std::string(" ") : std::string();
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) s += Utf8(cell.chars[k]);
      text += s;
      // One entry per byte keeps `column` parallel to `text`. For "日本A" it is 0,0,0,2,2,2,4, so
      // "A", found at byte 6, lies in column 4.
      column.insert(column.end(), s.size(), x);
      x += cell.width > 0 ? cell.width : 1;
    }
    const auto at = text.find(utf8);
    if (at != std::string::npos) return ScreenPos{column[at], y};
  }
  return std::nullopt;
}

ScreenCellView PtyProgram::Cell(int x, int y) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(vt_->screen, VTermPos{y, x}, &cell);
  ScreenCellView v;
  for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) v.text += Utf8(cell.chars[k]);
  v.reverse = cell.attrs.reverse;
  v.bold = cell.attrs.bold;
  v.underline = cell.attrs.underline != 0;
  // A default colour can be stored with an index too, so it is excluded explicitly; otherwise it
  // would look like a palette colour that the program chose.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) v.fg = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) v.bg = cell.bg.indexed.idx;
  return v;
}

ScreenPos PtyProgram::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
  return {pos.col, pos.row};
}

bool PtyProgram::CursorVisible() const { return vt_->cursorVisible; }
bool PtyProgram::AltScreen() const { return vt_->altScreen; }
int PtyProgram::MouseMode() const { return vt_->mouse; }
std::string PtyProgram::Title() const { return vt_->title; }

bool PtyProgram::Canonical() const {
  // On Linux, tcgetattr on the master reads the settings of the program's side, so this works
  // after the program has ended too. A failed call gives false.
  termios t{};
  return tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) != 0;
}

bool PtyProgram::Echoes() const {
  termios t{};
  return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            std::chrono::milliseconds timeout) {
  PlainRun run;
  int out[2], err[2];
  // Close-on-exec covers all four ends; dup2 clears the flag on its copies, so the program keeps
  // just descriptors 0, 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  auto args = CStrings(argv);
  auto envp = CStrings(environment);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setsid();  // no controlling terminal either
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent's write ends must go, or the reads below would not see the end of output after the
  // program exits.
  close(out[1]);
  close(err[1]);
  const auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int openPipes = 2;
  // Both pipes are drained together, since a program blocked on a full error pipe would not finish
  // its standard output either.
  while (openPipes > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe stays in the array without waking
        // it.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  int status = 0;
  if (openPipes > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  // A pipe still open here means that the time ran out: the result is -1, not the 137 that SIGKILL
  // would decode to.
  run.exitCode = openPipes > 0 ? -1 : DecodeStatus(status);
  return run;
}

}  // namespace qelt::testing
