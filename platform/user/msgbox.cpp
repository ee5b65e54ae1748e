// MessageBox: a modal box with one OK button, drawn over the frame of the dialog it belongs to.
// The dialog under it gets no input until the box ends, as on Windows.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/dialog.h"
#include "platform/user/user.h"

namespace qelt::user {
namespace {

constexpr std::string_view kOkText = "[ OK ]";
// The text's width when the box has no dialog under it to measure by.
constexpr int kDefaultTextWidth = 50;
constexpr int kMinTextWidth = 20;

// The cells of one character (a stand-in for a control or invalid byte included).
int CharCells(std::string_view s, std::size_t i, std::size_t len) {
  return TextCells(s.substr(i, len));
}

// The text in lines of at most `width` cells: at each line feed, and where a line is full,
// after its last blank when it has one in its second half, otherwise between two characters
// (never inside a double-byte one), so that long paths wrap on character boundaries.
std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view para = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    std::string line;
    int cells = 0;
    std::size_t lastBlank = std::string::npos;  // in `line`
    for (std::size_t i = 0; i < para.size();) {
      const std::size_t len = text::CharLength(para, i);
      const int c = CharCells(para, i, len);
      if (cells + c > width && !line.empty()) {
        if (lastBlank != std::string::npos && TextCells(line.substr(0, lastBlank)) * 2 >= width) {
          std::string rest = line.substr(lastBlank + 1);
          line.resize(lastBlank);
          lines.push_back(line);
          line = rest;
        } else {
          lines.push_back(line);
          line.clear();
        }
        cells = TextCells(line);
        lastBlank = std::string::npos;
      }
      if (para[i] == ' ') lastBlank = line.size();
      line.append(para.substr(i, len));
      cells += c;
      i += len;
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// A double-byte character half covered by the box would reach into it on the terminal: the
// uncovered half is blanked.
void BlankCutCharacters(Grid& grid, const Rect& box) {
  for (int y = box.y; y < box.bottom(); ++y) {
    Cell& left = grid.at(box.x - 1, y);
    if (left.glyph == Glyph::Text && left.length == 2) left = Cell{Glyph::Text, 1, {' ', 0}, left.role, false};
    Cell& right = grid.at(box.right(), y);
    if (right.glyph == Glyph::WideTail) right = Cell{Glyph::Text, 1, {' ', 0}, right.role, false};
  }
}

}  // namespace

}  // namespace qelt::user

extern "C" {

int16_t WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle) {
  (void)fuStyle;  // one OK button whatever is asked; the icon is not drawn
  namespace u = qelt::user;
  u::Screen* screen = u::GetScreen();
  if (screen == nullptr) return 0;
  // Copied first: painting the dialog under the box calls its procedure, which may reuse the
  // buffers the texts are in.
  const std::string text = lpszText ? lpszText : "";
  const std::string title = lpszTitle ? lpszTitle : "";

  const std::optional<u::Grid> under = u::PaintDialogFrame(hwndParent);
  const int maxText = under ? std::max(under->width() - 6, u::kMinTextWidth) : u::kDefaultTextWidth;
  const std::vector<std::string> lines = u::Wrap(text, maxText);
  int textWidth = u::TextCells(u::kOkText);
  for (const std::string& line : lines) textWidth = std::max(textWidth, u::TextCells(line));
  textWidth = std::max(textWidth, std::min(u::TextCells(title) + 4, maxText));
  // Border and a blank column each side; caption bar, separator, the text, a blank row, the
  // button row, the bottom border.
  const int boxWidth = textWidth + 4;
  const int boxHeight = static_cast<int>(lines.size()) + 6;

  const int width = std::max(boxWidth, under ? under->width() : 0);
  const int height = std::max(boxHeight, under ? under->height() : 0);
  u::Grid frame(width, height, u::Role::Desktop);
  if (under) {
    const int ox = (width - under->width()) / 2;
    const int oy = (height - under->height()) / 2;
    for (int y = 0; y < under->height(); ++y) {
      for (int x = 0; x < under->width(); ++x) frame.at(ox + x, oy + y) = under->at(x, y);
    }
  }
  const u::Rect box{(width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight};
  u::BlankCutCharacters(frame, box);
  frame.Fill(box, u::Role::Notice);
  u::DrawCaptionFrame(frame, box, title, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    frame.PutText(box.x + 2, box.y + 3 + static_cast<int>(i), lines[i], textWidth, u::Role::Notice);
  }
  const int okCells = u::TextCells(u::kOkText);
  const u::Rect ok{box.x + (boxWidth - okCells) / 2, box.bottom() - 2, okCells, 1};
  frame.PutText(ok.x, ok.y, u::kOkText, okCells, u::Role::Selected);
  frame.cursor = u::Point{ok.x + 2, ok.y};

  bool pressedOnOk = false;
  for (;;) {
    screen->Present(frame);
    const u::InputEvent e = screen->WaitInput();
    if (e.kind == u::InputEvent::Kind::Close) break;
    if (e.kind == u::InputEvent::Kind::Key) {
      if (e.key == u::Key::Enter || e.key == u::Key::Space || e.key == u::Key::Escape) break;
      if (e.key == u::Key::Char && e.text == " ") break;
      if (e.alt && e.key == u::Key::F4) break;
      continue;
    }
    if (e.action == u::MouseAction::Press || e.action == u::MouseAction::DoubleClick) {
      pressedOnOk = ok.Contains(e.at);
      if (e.action == u::MouseAction::DoubleClick && pressedOnOk) break;
    } else if (e.action == u::MouseAction::Release) {
      if (pressedOnOk && ok.Contains(e.at)) break;
      pressedOnOk = false;
    }
  }
  return IDOK;
}

}  // extern "C"
