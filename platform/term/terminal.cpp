// The terminal as the program's screen: ncursesw start and end, drawing frames centred with
// colours or attributes, the cursor on the focus, resizes, signals, and reading input.
#include "platform/term/internal.h"
#include "platform/term/term.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// Last: term.h defines its capabilities as macros of plain names (lines, buttons, ...).
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace qelt::term {
namespace {

using user::Glyph;
using user::Role;

// ---- Process-wide state for the signal handlers --------------------------------------------
// Only async-signal-safe work happens in a handler: a byte into the self-pipe, or, when the
// process is about to end, the saved terminal modes and the reset sequences written with
// write(2). What a handler reads is set before the handlers are installed; the flags that
// change while they are installed are volatile sig_atomic_t.

volatile sig_atomic_t g_signalPipeWrite = -1;
int g_signalPipe[2] = {-1, -1};
termios g_savedModes;
volatile sig_atomic_t g_haveSavedModes = 0;
char g_resetSequence[256];
volatile sig_atomic_t g_resetLength = 0;
bool g_terminalOpen = false;  // one Terminal at a time: the handlers and ncurses are per process

// Signals that become input: Ctrl+C, kill, hang-up and Ctrl+\ are Cancel; a resize and fg draw again.
constexpr std::array kEventSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};

// Every other signal whose default is to end the process: the terminal is given back, then
// the signal does what it would have done (the status a shell sees is the signal's). SIGXFSZ
// is left alone: the process ignores it, so that a write past `ulimit -f` fails with EFBIG.
std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSYS,  SIGTRAP,
                           SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,   SIGPIPE, SIGVTALRM, SIGPROF,
                           SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}
struct sigaction g_previous[NSIG];

// A stack of its own for the handlers, so that a stack overflow still gives the terminal back.
alignas(16) char g_alternateStack[64 * 1024];
stack_t g_previousStack;
bool g_haveAlternateStack = false;

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  const int fd = g_signalPipeWrite;
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

void OnEndingSignal(int sig) {
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
  const sig_atomic_t length = g_resetLength;
  if (length > 0) (void)!write(STDOUT_FILENO, g_resetSequence, static_cast<std::size_t>(length));
  // The handler that was there before (the default, or a sanitizer's) then ends the process
  // or reports the crash.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags = 0) {
  sigaction(sig, nullptr, &g_previous[sig]);
  // A signal that the parent set to be ignored (nohup, a job started in the background) stays
  // ignored: it neither ends the program nor cancels the dialog. Resizes are wanted whatever.
  if (g_previous[sig].sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: poll returns at once
  sigaction(sig, &action, nullptr);
}

void Restore(int sig) { sigaction(sig, &g_previous[sig], nullptr); }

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

void AppendReset(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  const std::string text = WithoutPadding(s);
  const auto used = static_cast<std::size_t>(g_resetLength);
  if (used + text.size() > sizeof g_resetSequence) return;
  std::memcpy(g_resetSequence + used, text.data(), text.size());
  g_resetLength = static_cast<sig_atomic_t>(used + text.size());
}

const char* Capability(const char* name) {
  char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// no-color.org: present and not empty.
bool NoColorRequested() {
  const char* env = std::getenv("NO_COLOR");
  return env != nullptr && *env != '\0';
}

constexpr const char* kSgrMouseOn = "\033[?1006h";
constexpr const char* kSgrMouseOff = "\033[?1006l";
constexpr const char* kNcursesMouseOff = "\033[?1000l";

constexpr int kRoleCount = static_cast<int>(Role::Notice) + 1;

}  // namespace

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  std::unique_ptr<Codec> codec;
  bool colour = false;
  std::array<attr_t, kRoleCount> attrs{};
  std::array<short, kRoleCount> pairs{};
  std::string status;
  user::Grid last;
  bool haveFrame = false;
  bool tooSmall = false;
  user::Point origin;
  std::deque<user::InputEvent> pending;
  bool closed = false;
  int emptyReads = 0;
  bool askedSgrMouse = false;
  bool altScreen = false;  // the terminal has a screen of its own for programs (smcup)
  bool byteInput = false;  // the codeset is ASCII: input is read byte by byte

  bool StartCurses(const char* termName);  // false when newterm fails
  void AskForMouse();
  void SetUpLook();
  void Draw();
  void DrawNotice(int rows, int cols);
  void DrawCell(int sy, int sx, const ScreenCell& c);
  void Resize();
  bool ReadInput();
};

void Terminal::Impl::SetUpLook() {
  // Windows 3.x: a light grey face with black text, a blue caption bar with white text, white
  // fields and lists, the selection white on blue.
  struct Look {
    short fg, bg;
    attr_t extra;
    attr_t mono;
  };
  // COLORS is known once start_color() has run.
  colour = has_colors() && !NoColorRequested() && start_color() == OK && COLORS >= 8 &&
           COLOR_PAIRS > kRoleCount;
  const bool defaults = colour && use_default_colors() == OK;
  // Fields and lists are brighter than the face: bright white where the terminal has it;
  // with eight colours, whose white is the face's grey, the terminal's own colours (black on
  // white in a stock xterm).
  const bool ownColours = COLORS < 16 && defaults;
  const short white = COLORS >= 16 ? 15 : ownColours ? -1 : COLOR_WHITE;
  const short ink = ownColours ? -1 : COLOR_BLACK;
  const std::array<Look, kRoleCount> looks{{
      /* Desktop */ {-1, -1, A_NORMAL, A_NORMAL},
      /* Face */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      /* Caption */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},
      /* Border */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      /* Field */ {ink, white, A_NORMAL, A_NORMAL},
      /* Selected */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE},
      /* Button */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      // Bold black is grey in xterm and most others (bold brightens colours 0-7), which reads
      // as disabled: the default button's text is blue instead, and without colour both bold
      // and underlined, so that it stands out where either attribute is not drawn.
      /* DefaultButton */ {COLOR_BLUE, COLOR_WHITE, A_BOLD, A_BOLD | A_UNDERLINE},
      /* List */ {ink, white, A_NORMAL, A_NORMAL},
      /* ListSelected */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE},
      /* Replacement */ {COLOR_RED, COLOR_WHITE, A_NORMAL, A_DIM},
      /* Disabled */ {ink, white, A_DIM, A_DIM},
      /* Notice */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
  }};
  for (int r = 0; r < kRoleCount; ++r) {
    const Look& look = looks[static_cast<std::size_t>(r)];
    if (!colour) {
      attrs[static_cast<std::size_t>(r)] = look.mono;
      pairs[static_cast<std::size_t>(r)] = 0;
      continue;
    }
    short fg = look.fg, bg = look.bg;
    if (!defaults && fg < 0) fg = COLOR_WHITE, bg = COLOR_BLACK;
    init_pair(static_cast<short>(r + 1), fg, bg);
    attrs[static_cast<std::size_t>(r)] = look.extra;
    pairs[static_cast<std::size_t>(r)] = static_cast<short>(r + 1);
  }
}

void Terminal::Impl::DrawCell(int sy, int sx, const ScreenCell& c) {
  const auto r = static_cast<std::size_t>(c.role);
  const attr_t attr = attrs[r] | (c.underline ? A_UNDERLINE : A_NORMAL);
  const short pair = pairs[r];
  const cchar_t* line = nullptr;
  wchar_t ch = c.ch;
  switch (c.glyph) {
    case Glyph::Text: break;
    case Glyph::WideTail: ch = L' '; break;
    case Glyph::HLine: line = WACS_HLINE; break;
    case Glyph::VLine: line = WACS_VLINE; break;
    case Glyph::TopLeft: line = WACS_ULCORNER; break;
    case Glyph::TopRight: line = WACS_URCORNER; break;
    case Glyph::BottomLeft: line = WACS_LLCORNER; break;
    case Glyph::BottomRight: line = WACS_LRCORNER; break;
    case Glyph::TeeLeft: line = WACS_LTEE; break;
    case Glyph::TeeRight: line = WACS_RTEE; break;
    case Glyph::DropArrow:
      // ▼ as on Windows where the codeset has it and the terminal draws it one cell wide;
      // otherwise the letter v.
      ch = codec->CanShow(L'\u25BC') && wcwidth(L'\u25BC') == 1 ? L'\u25BC' : L'v';
      break;
    case Glyph::ScrollUp:
      ch = codec->CanShow(L'\u25B2') && wcwidth(L'\u25B2') == 1 ? L'\u25B2' : L'^';
      break;
    case Glyph::ScrollDown:
      ch = codec->CanShow(L'\u25BC') && wcwidth(L'\u25BC') == 1 ? L'\u25BC' : L'v';
      break;
    case Glyph::ScrollTrack: line = WACS_CKBOARD; break;
    case Glyph::ScrollThumb: line = WACS_BLOCK; break;
  }
  cchar_t out;
  if (line != nullptr) {
    wchar_t wch[CCHARW_MAX];
    attr_t ignored;
    short ignoredPair;
    getcchar(line, wch, &ignored, &ignoredPair, nullptr);
    setcchar(&out, wch, attr | (line->attr & A_ALTCHARSET), pair, nullptr);
  } else {
    const wchar_t wch[2] = {ch, L'\0'};
    setcchar(&out, wch, attr, pair, nullptr);
  }
  mvadd_wch(sy, sx, &out);
}

void Terminal::Impl::DrawNotice(int rows, int cols) {
  // In the language of the locale's messages where the terminal can show it, otherwise in
  // English, whose ASCII shows in any codeset.
  std::vector<std::string> notice =
      internal::NoticeLines(last.width(), last.height(), cols, rows, MessageLanguageOfLocale());
  const auto shown = [&](const std::string& line) {
    const std::wstring wide = internal::Utf8ToWide(line);
    return std::all_of(wide.begin(), wide.end(), [&](wchar_t wc) { return codec->CanShow(wc); });
  };
  if (!std::all_of(notice.begin(), notice.end(), shown))
    notice = internal::NoticeLines(last.width(), last.height(), cols, rows, Language::English);
  const int top = std::max((rows - static_cast<int>(notice.size())) / 2, 0);
  attrset(attrs[static_cast<std::size_t>(Role::Desktop)]);
  for (int i = 0; i < static_cast<int>(notice.size()) && top + i < rows; ++i) {
    const std::string line = SafeScreenText(notice[static_cast<std::size_t>(i)], cols);
    mvaddwstr(top + i, std::max((cols - SafeTextCells(line)) / 2, 0), internal::Utf8ToWide(line).c_str());
  }
}

void Terminal::Impl::Draw() {
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  const auto desktop = static_cast<std::size_t>(Role::Desktop);
  bkgdset(static_cast<chtype>(' ') | attrs[desktop] | static_cast<chtype>(COLOR_PAIR(pairs[desktop])));
  erase();
  if (!haveFrame) {
    refresh();
    return;
  }
  tooSmall = last.width() > cols || last.height() > rows;
  if (tooSmall) {
    curs_set(0);
    DrawNotice(rows, cols);
    refresh();
    return;
  }
  // Centred, leaving the last row for the path where the terminal has a row to spare.
  const int spare = rows - last.height() >= 2 ? 1 : 0;
  origin = {(cols - last.width()) / 2, (rows - spare - last.height()) / 2};
  for (int y = 0; y < last.height(); ++y) {
    for (const ScreenCell& c : ToScreen(last, y, *codec)) DrawCell(origin.y + y, origin.x + c.x, c);
  }
  if (spare == 1 && !status.empty()) {
    // Where the terminal cannot show the Japanese texts (each is a row of stand-ins), the
    // line says once what would; in English, as no Japanese shows there.
    static constexpr std::string_view kNote = "  (a UTF-8 locale shows the Japanese texts)";
    const bool note = !codec->CanShow(L'\u8A2D') && cols >= static_cast<int>(kNote.size()) + 20;
    std::string line = ShortenedPath(status, cols - (note ? static_cast<int>(kNote.size()) : 0));
    if (note) line += kNote;
    const std::wstring path = internal::Utf8ToWide(line);
    attrset(attrs[desktop] | A_DIM);
    color_set(pairs[desktop], nullptr);
    mvaddwstr(rows - 1, 0, path.c_str());
    attrset(A_NORMAL);
  }
  if (last.cursor && last.InBounds(*last.cursor)) {
    move(origin.y + last.cursor->y, origin.x + last.cursor->x);
    curs_set(1);
  } else {
    move(origin.y, origin.x);
    curs_set(0);
  }
  refresh();
}

void Terminal::Impl::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    if (size.ws_row != LINES || size.ws_col != COLS) resize_term(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  Draw();
}

// Reads what the terminal has sent, queuing its events; false when the input has ended.
bool Terminal::Impl::ReadInput() {
  std::vector<RawInput> raw;
  for (;;) {
    wint_t wc;
    int got;
    if (byteInput) {
      // In ASCII every byte is a character of its own; wget_wch would drop those above 0x7F,
      // which a stock xterm sends for Alt+letter (the letter with the eighth bit set).
      const int c = wgetch(stdscr);
      if (c == ERR) break;
      got = c >= KEY_MIN ? KEY_CODE_YES : OK;
      wc = static_cast<wint_t>(c);
    } else {
      got = wget_wch(stdscr, &wc);
      if (got == ERR) break;
    }
    if (got == KEY_CODE_YES) {
      if (wc == KEY_MOUSE) {
        // Reports that arrive together (a quick tap) queue up behind one KEY_MOUSE, and
        // getmouse hands out the newest first.
        std::vector<RawInput> batch;
        MEVENT m;
        while (getmouse(&m) == OK) {
          batch.push_back(RawInput::Mouse(m.x, m.y, static_cast<std::uint32_t>(m.bstate)));
        }
        raw.insert(raw.end(), batch.rbegin(), batch.rend());
        continue;
      }
      std::string name;
      if (static_cast<int>(wc) > KEY_MAX) {
        const char* n = keyname(static_cast<int>(wc));
        if (n != nullptr) name = n;
      }
      raw.push_back(RawInput::Code(static_cast<std::uint32_t>(wc), std::move(name)));
    } else {
      raw.push_back(RawInput::Char(static_cast<std::uint32_t>(wc)));
    }
  }
  if (raw.empty()) {
    // Readable with nothing to read, again and again, is a terminal that has gone.
    return ++emptyReads < 100;
  }
  emptyReads = 0;
  Decoded d = DecodeInputs(raw, origin, haveFrame && !tooSmall ? &last : nullptr, *codec);
  for (auto& e : d.events) {
    // While only the notice shows, keys would act unseen; Esc (Cancel) still works.
    if (tooSmall && !(e.kind == user::InputEvent::Kind::Key && e.key == user::Key::Escape)) {
      continue;
    }
    pending.push_back(std::move(e));
  }
  if (d.resize) Resize();
  return true;
}

Terminal::Terminal() : impl_(std::make_unique<Impl>()) {}

namespace {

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
void PrepareCrashReset(bool askedSgrMouse, bool altScreen) {
  g_resetLength = 0;
  AppendReset(Capability("sgr0"));
  AppendReset(Capability("op"));
  AppendReset(Capability("cnorm"));
  AppendReset(Capability("rmkx"));
  const char* xm = Capability("XM");
  if (xm != nullptr) AppendReset(tiparm(xm, 0));
  // Where terminfo has no XM, ncurses asks for reports with xterm's mode 1000.
  if (xm == nullptr && Capability("kmous") != nullptr) AppendReset(kNcursesMouseOff);
  if (askedSgrMouse) AppendReset(kSgrMouseOff);
  AppendReset(Capability(altScreen ? "rmcup" : "clear"));
}

// The window's title, on terminals that take xterm's; their smcup and rmcup save the old
// title and bring it back.
void ShowTitle(const std::string& title) {
  if (title.empty() || tigetflag("XT") <= 0) return;
  const std::string sequence = "\033]2;" + SafeScreenText(title, 80) + "\007";
  fflush(stdout);
  (void)!write(STDOUT_FILENO, sequence.data(), sequence.size());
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
  if (askedSgrMouse) {
    fflush(stdout);
    (void)!write(STDOUT_FILENO, kSgrMouseOn, std::strlen(kSgrMouseOn));
  }
}

std::unique_ptr<Terminal> Terminal::Open(const Options& options, OpenError* error) {
  auto fail = [&](OpenError why) -> std::unique_ptr<Terminal> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  if (g_terminalOpen) return fail({"the terminal is already open", "端末はすでに開いています"});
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

  g_haveSavedModes = tcgetattr(STDIN_FILENO, &g_savedModes) == 0;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail({std::strerror(errno), std::strerror(errno)});
  g_signalPipeWrite = g_signalPipe[1];
  g_terminalOpen = true;  // from here on the destructor undoes what was done
  // Before ncurses starts, which installs its own handlers only where none is set. SIGTSTP is
  // left to ncurses: it gives the terminal back on Ctrl+Z and takes it again on fg.
  for (int sig : kEventSignals) Install(sig, OnSignal);

  if (!im.StartCurses(termName)) {
    return fail({"TERM=" + shownName + " could not be opened", "TERM=" + shownName + " を開けませんでした"});
  }
  im.AskForMouse();
  PrepareCrashReset(im.askedSgrMouse, im.altScreen);
  stack_t stack{};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof g_alternateStack;
  g_haveAlternateStack = sigaltstack(&stack, &g_previousStack) == 0;
  for (int sig : EndingSignals()) Install(sig, OnEndingSignal, SA_ONSTACK);

  ShowTitle(options.title);
  im.Draw();
  return t;
}

Terminal::~Terminal() {
  Impl& im = *impl_;
  if (!g_terminalOpen) return;  // Open failed before it changed anything
  if (im.screen != nullptr) {
    if (!im.altScreen) {
      // Without a screen of its own the dialog would stay under the shell's prompt: the rows
      // drawn are cleared, and endwin leaves the cursor at the bottom-left.
      attrset(A_NORMAL);
      bkgdset(static_cast<chtype>(' '));
      erase();
      move(LINES - 1, 0);
      refresh();
    }
    mousemask(0, nullptr);
    if (im.askedSgrMouse) {
      fflush(stdout);
      (void)!write(STDOUT_FILENO, kSgrMouseOff, std::strlen(kSgrMouseOff));
    }
    curs_set(1);
    endwin();
    delscreen(im.screen);
  }
  if (im.screen != nullptr) {
    for (int sig : EndingSignals()) Restore(sig);
  }
  if (g_haveAlternateStack) sigaltstack(&g_previousStack, nullptr);
  g_haveAlternateStack = false;
  for (int sig : kEventSignals) Restore(sig);
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedModes);
  g_haveSavedModes = 0;
  g_resetLength = 0;
  g_signalPipeWrite = -1;
  for (int& fd : g_signalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_terminalOpen = false;
}

void Terminal::Present(const user::Grid& frame) {
  impl_->last = frame;
  impl_->haveFrame = true;
  impl_->Draw();
}

user::InputEvent Terminal::WaitInput() {
  Impl& im = *impl_;
  for (;;) {
    if (im.closed) return user::InputEvent::CloseRequest();
    if (!im.pending.empty()) {
      user::InputEvent e = std::move(im.pending.front());
      im.pending.pop_front();
      return e;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      im.closed = true;
      continue;
    }
    // Keys first: what was typed while the notice showed is decoded (and dropped) as the
    // screen was then, before a resize that came with it shows the dialog again.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      if (!im.ReadInput() || (fds[0].revents & (POLLNVAL | POLLERR))) im.closed = true;
      if ((fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) im.closed = true;
    }
    if (fds[1].revents & POLLIN) {
      unsigned char sig;
      while (read(g_signalPipe[0], &sig, 1) == 1) {
        if (sig == SIGWINCH || sig == SIGCONT) {
          im.Resize();
        } else {
          im.closed = true;  // Ctrl+C, Ctrl+\, kill, hang-up: Cancel
        }
      }
    }
  }
}

}  // namespace qelt::term
