// The terminal front end: shows the user module's cell grid with ncursesw and turns keys, the
// mouse, resizes and signals into its input events. The only module that knows ncurses; this
// header does not include it, so main and the tests see plain types.
#ifndef QELTCFG_PLATFORM_TERM_TERM_H
#define QELTCFG_PLATFORM_TERM_TERM_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/user.h"

namespace qelt::term {

// ---- Text at the screen border -----------------------------------------------------------

// Converts between the program's Shift-JIS (code page 932) and what the terminal shows: wide
// characters for ncursesw, checked against the locale's codeset, and typed wide characters back
// to Shift-JIS. Widths follow the grid: a character that the terminal would draw wider or
// narrower than its Shift-JIS width is not drawn at all (see ToScreen).
class Codec {
 public:
  // `codeset` as nl_langinfo(CODESET) gives it, e.g. "UTF-8", "ANSI_X3.4-1968", "EUC-JP".
  // Widths are asked of wcwidth, so the LC_CTYPE locale should match the codeset.
  explicit Codec(std::string codeset);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // One Shift-JIS character (1 or 2 bytes) as a wide character, or nullopt when code page 932
  // has no such character or the codeset cannot show it.
  std::optional<wchar_t> ToWide(std::string_view sjis) const;
  // A typed character in Shift-JIS, or nullopt when code page 932 lacks it.
  std::optional<std::string> ToShiftJis(wchar_t wc) const;
  // True when the codeset can show the character.
  bool CanShow(wchar_t wc) const;
  // What stands in for a character that cannot be shown, one per cell it would take: U+FFFD
  // where the codeset has it and draws it one cell wide, '?' otherwise.
  wchar_t replacement() const { return replacement_; }
  bool utf8() const { return utf8_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  wchar_t replacement_ = L'?';
  bool utf8_ = false;
};

// What the terminal draws at one position: a character taking `width` cells, or a line glyph.
struct ScreenCell {
  int x = 0;
  int width = 1;
  wchar_t ch = L' ';               // Glyph::Text
  user::Glyph glyph = user::Glyph::Text;
  user::Role role = user::Role::Face;
  bool underline = false;
  bool standIn = false;            // a replacement for a character the terminal cannot show
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// The cells of one row of the grid as the terminal draws them. Every grid cell is covered
// exactly once, so the layout never shifts: a double-byte character becomes one item of width
// 2; a character that the codeset cannot show, or whose terminal width (wcwidth) differs from
// its Shift-JIS width, becomes one replacement per cell (standIn), in the cell's own role and
// underline, so that a focus or a caption bar shows over it as over the character; a lone
// WideTail (its head cut off) becomes a blank.
std::vector<ScreenCell> ToScreen(const user::Grid& grid, int y, const Codec& codec);

// Untrusted UTF-8 (a path, a name from outside) made safe to show, clipped to `maxCells`
// cells: invalid bytes as <XX>, C0 controls as ^X, DEL as ^?, C1 controls and invisible format
// characters (bidirectional controls such as U+061C and U+202A..U+202E, zero-width characters
// U+200B..U+200F and U+2060..U+206F, U+FEFF, U+FFF9..U+FFFB, tags) as <U+XXXX>, and so is a
// character that the locale cannot show (wcwidth -1); combining marks stay. A stand-in is never
// cut in half. The result is UTF-8 and holds no control byte.
std::string SafeScreenText(std::string_view utf8, int maxCells);
// The cells that text made by SafeScreenText takes.
int SafeTextCells(std::string_view safeUtf8);
// A path as SafeScreenText shows it, shortened from the middle when it is wider than
// `maxCells`: its start and its last component (the file's name, with the slash before it)
// stay, and "..." stands for what is left out. A name too long for that keeps its end.
std::string ShortenedPath(std::string_view utf8, int maxCells);

// ---- The terminal's own texts ------------------------------------------------------------

// The language of the texts that the platform shows of its own, such as the notice of a
// terminal too small for the dialog: Japanese or English, as gettext would choose for a
// program translated into Japanese, from LANGUAGE (a colon-separated list by preference,
// where the locale is not C) and the LC_MESSAGES locale. Each text falls back to English
// where the terminal cannot show the Japanese.
enum class Language : std::uint8_t { English, Japanese };
Language MessageLanguage(std::string_view lcMessages, std::string_view languageList);
// The same for this process's locale (after setlocale) and environment.
Language MessageLanguageOfLocale();
// Of a message of the platform's own in both languages (UTF-8), the Japanese wording where the
// messages are Japanese and the locale's codeset has every character of it, otherwise the
// English.
std::string_view ChooseMessage(std::string_view english, std::string_view japanese);
// UTF-8 in the locale's codeset (LC_CTYPE), for standard output and error; a character that the
// codeset lacks becomes '?'.
std::string InTheLocaleCodeset(std::string_view utf8);

// ---- Input -------------------------------------------------------------------------------

// What one read of ncurses gave (wget_wch, and getmouse after KEY_MOUSE).
struct RawInput {
  enum class Kind : std::uint8_t { Char, Code, Mouse };
  Kind kind = Kind::Char;
  std::uint32_t value = 0;    // Char: the wide character; Code: the KEY_* code
  std::string name;           // Code above KEY_MAX: ncurses' keyname, e.g. "kDN3" (Alt+Down)
  int x = 0;                  // Mouse: the screen cell
  int y = 0;
  std::uint32_t buttonState = 0;  // Mouse: ncurses' button state (BUTTON1_PRESSED, ...)

  static RawInput Char(std::uint32_t wc) { return {Kind::Char, wc, {}, 0, 0, 0}; }
  static RawInput Code(std::uint32_t code, std::string name = {}) {
    return {Kind::Code, code, std::move(name), 0, 0, 0};
  }
  static RawInput Mouse(int x, int y, std::uint32_t state) {
    return {Kind::Mouse, 0, {}, x, y, state};
  }
};

struct Decoded {
  std::vector<user::InputEvent> events;
  bool resize = false;  // KEY_RESIZE
};

// Turns what one wake-up read into events, in order. `origin` is the screen cell of the
// grid's top-left, for mouse positions; `frame` the grid shown (null while none is).
// - Keys: what ncurses decoded, and the sequences it passed on as characters (after an Esc
//   that came just before them, or unknown to terminfo): CSI and SS3 keys with xterm's
//   modifiers are decoded; every other complete CSI, SS3, OSC or DCS sequence is dropped
//   whole. Esc before a key's sequence is Esc and that key; Esc before a character is Alt
//   with it; Alt+letter in xterm's eight-bit form (U+0080 + letter, a character that code page
//   932 lacks) is Alt with the letter.
// - The mouse: ncurses' reports, and reports in the SGR form (ESC [ < b ; x ; y M/m) and the
//   old form (ESC [ M b x y) when ncurses passed them on. A press or wheel outside the grid
//   gives no event (a release always arrives, so that a pressed button lets go).
// - Space is Key::Space with text " "; a character that code page 932 lacks gives no event.
Decoded DecodeInputs(const std::vector<RawInput>& inputs, user::Point origin,
                     const user::Grid* frame, const Codec& codec);

// ---- The terminal ------------------------------------------------------------------------

// The Escape delay: how long ncurses waits for the rest of an escape sequence. Short, so that
// Esc answers at once; the ESCDELAY environment variable (milliseconds) overrides it.
inline constexpr std::chrono::milliseconds kDefaultEscDelay{25};

// Why the terminal cannot be used; shown as one line on standard error, in English or in
// Japanese (ChooseMessage).
struct OpenError {
  std::string message;
  std::string japanese;
};

// The screen of the program: draws the dialog's frames centred on the terminal, with the
// path of the edited file shown quietly below, and reads input until a Close. Restores the
// terminal when destroyed, on SIGINT, SIGTERM, SIGHUP and SIGQUIT (which become a Close, i.e.
// Cancel) and, as far as possible, on a crash.
class Terminal : public user::Screen {
 public:
  // Opens the terminal on standard input and output. Fails, touching nothing, when either is
  // not a terminal or TERM names one that ncurses cannot use.
  struct Options {
    std::string title;       // the terminal window's title, where the terminal has one
    std::string statusUtf8;  // shown quietly under the dialog: the full path of the file
  };
  static std::unique_ptr<Terminal> Open(const Options& options, OpenError* error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Present(const user::Grid& frame) override;
  user::InputEvent WaitInput() override;

  // For a terminal opened on a thread that ends before the program does: called there before
  // it ends, then on the thread that goes on with it, which the crash handlers' stack moves to.
  // (A signal stack is the thread's own.)
  void LeaveThisThread();
  void TakeOnThisThread();

 private:
  Terminal();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelt::term

#endif  // QELTCFG_PLATFORM_TERM_TERM_H
