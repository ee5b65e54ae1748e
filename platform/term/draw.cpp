// Drawing the frames: centred on the terminal, the path quietly on the last row, the cursor on
// the focus; a notice instead while the terminal is too small; drawn again on a resize.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/internal.h"
#include "platform/term/session.h"

namespace qelt::term {

using user::Glyph;
using user::Role;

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
    mvaddwstr(top + i, std::max((cols - SafeTextCells(line)) / 2, 0),
              internal::Utf8ToWide(line).c_str());
  }
}

// The path of the edited file, dim on the last row.
void Terminal::Impl::DrawStatus(int rows, int cols) {
  // Where the terminal cannot show the Japanese texts (each is a row of stand-ins), the line
  // says once what would; in English, as no Japanese shows there.
  static constexpr std::string_view kNote = "  (a UTF-8 locale shows the Japanese texts)";
  const auto desktop = static_cast<std::size_t>(Role::Desktop);
  const bool note = !codec->CanShow(L'\u8A2D') && cols >= static_cast<int>(kNote.size()) + 20;
  std::string line = ShortenedPath(status, cols - (note ? static_cast<int>(kNote.size()) : 0));
  if (note) line += kNote;
  const std::wstring path = internal::Utf8ToWide(line);
  attrset(attrs[desktop] | A_DIM);
  color_set(pairs[desktop], nullptr);
  mvaddwstr(rows - 1, 0, path.c_str());
  attrset(A_NORMAL);
}

void Terminal::Impl::Draw() {
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  const auto desktop = static_cast<std::size_t>(Role::Desktop);
  bkgdset(static_cast<chtype>(' ') | attrs[desktop] |
          static_cast<chtype>(COLOR_PAIR(pairs[desktop])));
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
  if (spare == 1 && !status.empty()) DrawStatus(rows, cols);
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

}  // namespace qelt::term
