// The terminal as the program's screen: checking that it will do, starting ncursesw with the
// mouse and the signals caught, and giving everything back at the end. Drawing is in
// draw.cpp, the roles' look in look.cpp, input in input.cpp, the signals in signals.cpp.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/session.h"
#include "platform/term/signals.h"

// Last: term.h defines its capabilities as macros of plain names (lines, buttons, ...).
#include <term.h>

namespace qelt::term {
namespace {

constexpr const char* kSgrMouseOn = "\033[?1006h";
constexpr const char* kSgrMouseOff = "\033[?1006l";
constexpr const char* kNcursesMouseOff = "\033[?1000l";

const char* Capability(const char* name) {
  char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A capability as it is written out: without terminfo's padding ("$<50>"), which only tputs
// understands (and no terminal of today needs); written as it stands, it would show as text.
std::string WithoutPadding(std::string_view capability) {
  std::string out;
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability.compare(i, 2, "$<") == 0) {
      const std::size_t end = capability.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += capability[i];
  }
  return out;
}

// Asks terminfo first, quietly: newterm would print its own complaint, and a terminal that
// cannot place the cursor cannot show a dialog. No message when TERM will do, else why not.
OpenError TerminalTypeProblem(const char* termName, const std::string& shownName) {
  if (termName == nullptr || *termName == '\0') return {"TERM is not set", "TERM が設定されていません"};
  int status = 0;
  const std::string term = "TERM=" + shownName;
  if (setupterm(termName, STDOUT_FILENO, &status) != OK) {
    return {term + " is not a terminal type known here", term + " はここで知られた端末の種類ではありません"};
  }
  const bool canPlace = Capability("cup") != nullptr;
  del_curterm(cur_term);
  if (!canPlace) return {term + " cannot place the cursor", term + " はカーソルを置けません"};
  return {};
}

// What a crash writes to give the terminal back: normal attributes and colours, the cursor,
// keypad and mouse reporting off, the main screen.
std::vector<std::string> CrashReset(bool askedSgrMouse, bool altScreen) {
  std::vector<std::string> sequences;
  const auto add = [&](const char* s) {
    if (s != nullptr && s != reinterpret_cast<const char*>(-1))
      sequences.push_back(WithoutPadding(s));
  };
  add(Capability("sgr0"));
  add(Capability("op"));
  add(Capability("cnorm"));
  add(Capability("rmkx"));
  const char* xm = Capability("XM");
  if (xm != nullptr) add(tiparm(xm, 0));
  // Where terminfo has no XM, ncurses asks for reports with xterm's mode 1000.
  if (xm == nullptr && Capability("kmous") != nullptr) add(kNcursesMouseOff);
  if (askedSgrMouse) add(kSgrMouseOff);
  add(Capability(altScreen ? "rmcup" : "clear"));
  return sequences;
}

// The window's title, on terminals that take xterm's; their smcup and rmcup save the old
// title and bring it back.
void ShowTitle(const std::string& title) {
  if (title.empty() || tigetflag("XT") <= 0) return;
  const std::string sequence = "\033]2;" + SafeScreenText(title, 80) + "\007";
  fflush(stdout);
  (void)!write(STDOUT_FILENO, sequence.data(), sequence.size());
}

void WriteNow(const char* sequence) {
  fflush(stdout);
  (void)!write(STDOUT_FILENO, sequence, std::strlen(sequence));
}

}  // namespace

bool Terminal::Impl::StartCurses(const char* termName) {
  // ncurses reads ESCDELAY from the environment itself; without it, its default is a full
  // second, which makes Esc feel dead.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(static_cast<int>(kDefaultEscDelay.count()));
  screen = newterm(termName, stdout, stdin);
  if (screen == nullptr) return false;
  set_term(screen);
  cbreak();  // not raw: Ctrl+C stays SIGINT, Ctrl+Z SIGTSTP
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  SetUpLook();
  altScreen = Capability("smcup") != nullptr;
  // Until endwin has been called once, ncurses writes out its buffer at every cursor movement:
  // a frame went out in about 35 writes, each of them waking the terminal. Leaving and taking
  // the screen again now, before anything is drawn, makes every frame one or two writes; the
  // terminal sees its set-up sent twice (on an alternate screen, left and entered again) before
  // the first frame.
  endwin();
  refresh();
  return true;
}

void Terminal::Impl::AskForMouse() {
  mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
  mouseinterval(0);  // presses and releases as they come: the dialog manager makes the clicks
  // The SGR form of mouse reports (mode 1006) reaches every column and cannot be mistaken for
  // typed text. ncurses asks for it where terminfo says so (xterm's XM); where it asks for the
  // old form only (screen, tmux, rxvt), SGR is asked for as well, and decoded here; a terminal
  // that does not know it goes on sending the old form, which ncurses decodes.
  const char* kmous = Capability("kmous");
  const char* xm = Capability("XM");
  askedSgrMouse = kmous != nullptr && (xm == nullptr || std::strstr(xm, "1006") == nullptr);
  if (askedSgrMouse) WriteNow(kSgrMouseOn);
}

void Terminal::Impl::EndCurses() {
  if (!altScreen) {
    // Without a screen of its own the dialog would stay under the shell's prompt: the rows
    // drawn are cleared, and endwin leaves the cursor at the bottom-left.
    attrset(A_NORMAL);
    bkgdset(static_cast<chtype>(' '));
    erase();
    move(LINES - 1, 0);
    refresh();
  }
  mousemask(0, nullptr);
  if (askedSgrMouse) WriteNow(kSgrMouseOff);
  curs_set(1);
  endwin();
  delscreen(screen);
}

Terminal::Terminal() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Terminal> Terminal::Open(const Options& options, OpenError* error) {
  auto fail = [&](OpenError why) -> std::unique_ptr<Terminal> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  if (internal::SignalsCaught())
    return fail({"the terminal is already open", "端末はすでに開いています"});
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return fail({"standard input and output must be a terminal", "標準入力と標準出力が端末ではありません"});
  }
  const char* termName = std::getenv("TERM");
  const std::string shownName = SafeScreenText(termName != nullptr ? termName : "", 40);
  if (OpenError problem = TerminalTypeProblem(termName, shownName); !problem.message.empty()) {
    return fail(std::move(problem));
  }

  std::unique_ptr<Terminal> t(new Terminal());
  Impl& im = *t->impl_;
  const char* codeset = nl_langinfo(CODESET);
  im.codec = std::make_unique<Codec>(codeset);
  im.byteInput = std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
  im.status = options.statusUtf8;

  // From here on the destructor undoes what was done. SIGTSTP is left to ncurses: it gives the
  // terminal back on Ctrl+Z and takes it again on fg.
  if (!internal::CatchEventSignals()) return fail({std::strerror(errno), std::strerror(errno)});
  if (!im.StartCurses(termName)) {
    return fail({"TERM=" + shownName + " could not be opened", "TERM=" + shownName + " を開けませんでした"});
  }
  im.AskForMouse();
  internal::CatchEndingSignals(CrashReset(im.askedSgrMouse, im.altScreen));

  ShowTitle(options.title);
  im.Draw();
  return t;
}

void Terminal::LeaveThisThread() { internal::LeaveSignalStack(); }

void Terminal::TakeOnThisThread() { internal::EnterSignalStack(); }

Terminal::~Terminal() {
  if (!internal::SignalsCaught()) return;  // Open failed before it changed anything
  if (impl_->screen != nullptr) impl_->EndCurses();
  internal::ReleaseSignals();
}

void Terminal::Present(const user::Grid& frame) {
  impl_->last = frame;
  impl_->haveFrame = true;
  impl_->Draw();
}

}  // namespace qelt::term
