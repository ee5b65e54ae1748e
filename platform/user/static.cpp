// The STATIC class: a line of text (left, centred or right) or a black frame.
//
// The system's captions mark their access key with the bytes 0x1E and 0x1F around it (there is
// no '&' in them): the character between the two is drawn underlined, and the two bytes are
// not drawn at all.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/controls.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

constexpr char kKeyStart = '\x1E';
constexpr char kKeyEnd = '\x1F';

struct Run {
  std::string text;
  bool key = false;
};

// The text split at the key marks, which are dropped. The marks are below 0x40, so they are
// never the trail byte of a double-byte character.
std::vector<Run> SplitRuns(std::string_view s) {
  std::vector<Run> runs(1);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = text::CharLength(s, i);
    if (n == 1 && (s[i] == kKeyStart || s[i] == kKeyEnd)) {
      runs.push_back(Run{"", s[i] == kKeyStart});
    } else {
      runs.back().text.append(s.substr(i, n));
    }
    i += n;
  }
  return runs;
}

WORD AccessKey(std::string_view s) {
  for (const Run& run : SplitRuns(s)) {
    if (!run.key || run.text.empty()) continue;
    const auto c = static_cast<unsigned char>(run.text[0]);
    if (text::CharLength(run.text, 0) != 1) return 0;  // keys are single-byte characters
    return (c >= 'a' && c <= 'z') ? static_cast<WORD>(c - 'a' + 'A') : c;
  }
  return 0;
}

void Paint(HWND hwnd, Grid& grid) {
  const DWORD style = GetWindowStyle(hwnd);
  if ((style & WS_VISIBLE) == 0) return;
  SendCtlColor(hwnd, CTLCOLOR_STATIC);
  const Rect r = GetWindowRect(hwnd);
  const DWORD type = style & 0x1F;
  if (type == SS_BLACKFRAME) {
    grid.DrawFrame(r, Role::Face);
    return;
  }
  grid.Fill(r, Role::Face);
  if (r.width <= 0 || r.height <= 0) return;
  const std::vector<Run> runs = SplitRuns(WindowTextOf(hwnd));
  int cells = 0;
  for (const Run& run : runs) cells += TextCells(run.text);
  int x = r.x;
  if (cells < r.width) {
    if (type == SS_CENTER) x += (r.width - cells) / 2;
    else if (type == SS_RIGHT) x += r.width - cells;
  }
  for (const Run& run : runs) {
    const int used = grid.PutText(x, r.y, run.text, r.right() - x, Role::Face, run.key);
    if (used < TextCells(run.text)) break;  // cut at the edge: nothing after it
    x += used;
  }
}

}  // namespace

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      if (lParam != 0) Paint(hwnd, *reinterpret_cast<Grid*>(lParam));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case kMsgGetAccessKey:
      return AccessKey(WindowTextOf(hwnd));
    case kMsgGetLayoutKind: {
      // SS_BLACKRECT .. SS_WHITEFRAME (4..9) are rectangles and frames; only a frame is drawn
      // as one, and the others are laid out the same way.
      const DWORD type = GetWindowStyle(hwnd) & 0x1F;
      return type >= 4 && type <= 9 ? kLayoutFrame : kLayoutText;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qelt::user
