// The user module as the other platform modules (term, main) and the tests see it: the cell
// grid that the dialog paints into, the input events that drive it and the screen that shows
// it. (Programs hand the module their resources through loader.h.) The system's code never
// includes this header.
#ifndef QELTCFG_PLATFORM_USER_USER_H
#define QELTCFG_PLATFORM_USER_USER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace qelt::user {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Contains(Point p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  friend bool operator==(const Rect&, const Rect&) = default;
};

// ---- The cell grid ---------------------------------------------------------------------------

// What a cell shows: a character of text, or one of the line and marker shapes that the
// terminal draws with its own line characters (or an ASCII fallback).
enum class Glyph : std::uint8_t {
  Text,       // `text` holds one Shift-JIS character
  WideTail,   // right half of the double-byte character in the cell to the left
  HLine,
  VLine,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  TeeLeft,    // ├
  TeeRight,   // ┤
  DropArrow,  // ▼ on a combo box's drop button
  ScrollUp,     // ▲ at the top of a scroll bar
  ScrollDown,   // ▼ at its bottom
  ScrollTrack,  // the bar between the arrows
  ScrollThumb,  // the thumb: where the shown part lies in the whole
};

// The part of the look a cell belongs to; the terminal maps each role to colours or attributes.
enum class Role : std::uint8_t {
  Desktop,        // the screen around the dialog
  Face,           // the dialog's face: labels, frames, check boxes, radio buttons
  Caption,        // the caption bar and its text
  Border,         // the dialog's own frame
  Field,          // a combo box's field, or its drop button
  Selected,       // the selected text of a focused field, the focused control's marker
  Button,         // a push button
  DefaultButton,  // the default push button
  List,           // an open drop-down list
  ListSelected,   // the selected item of an open list
  Replacement,    // a visible stand-in for a byte that cannot be shown (^X, <XX>)
  Disabled,       // a greyed item of a menu
  Notice,         // text of the platform's own, such as a message box
};

struct Cell {
  Glyph glyph = Glyph::Text;
  std::uint8_t length = 1;  // bytes in `text` (Glyph::Text): 1, or 2 for a double-byte character
  char text[2] = {' ', 0};
  Role role = Role::Face;
  bool underline = false;   // marks an access key
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of cells. Shift-JIS widths hold: ASCII and half-width katakana (0xA1..0xDF) take
// one cell, a double-byte character two (a Text cell followed by a WideTail cell).
class Grid {
 public:
  Grid() = default;
  Grid(int width, int height, Role fill = Role::Desktop);

  int width() const { return width_; }
  int height() const { return height_; }
  bool InBounds(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }
  // Cells outside the grid read as a blank and swallow writes.
  Cell& at(int x, int y);
  const Cell& at(int x, int y) const;

  void Fill(Rect r, Role role);
  void PutGlyph(int x, int y, Glyph glyph, Role role);
  // A box of line glyphs on the rectangle's edge; the inside is left alone.
  void DrawFrame(Rect r, Role role);
  // Writes Shift-JIS text from (x, y), at most `maxCells` cells, clipped to the grid, and returns
  // the cells used. No byte reaches a cell as a control: C0 controls are shown as ^X, DEL as ^?,
  // and bytes that are not valid Shift-JIS as <XX>, in Role::Replacement. A double-byte
  // character that the limit would cut is left out, so nothing half is drawn.
  int PutText(int x, int y, std::string_view sjis, int maxCells, Role role,
              bool underline = false);

  // Where the terminal's cursor goes: on the focused control, so that screen readers follow it.
  std::optional<Point> cursor;

  // The grid as UTF-8 text, one line per row with no trailing blanks trimmed, for tests and
  // documentation; line glyphs as box-drawing characters.
  std::string ToText() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
  Cell outside_;
};

// The cells that Grid::PutText would use for the text with no limit.
int TextCells(std::string_view sjis);

// ---- Input -----------------------------------------------------------------------------------

enum class Key : std::uint16_t {
  None,
  Char,  // a typed character, in InputEvent::text
  Space,
  Tab,
  Enter,
  Escape,
  Backspace,
  Delete,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F4,
};

enum class MouseAction : std::uint8_t { Press, Release, DoubleClick, WheelUp, WheelDown };

struct InputEvent {
  enum class Kind : std::uint8_t {
    Key,
    Mouse,
    Close,  // the user or the system asks the program to end (Ctrl+C, a signal): Cancel
  };
  Kind kind = Kind::Key;
  Key key = Key::None;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  std::string text;  // Key::Char: the character in Shift-JIS, one or two bytes
  MouseAction action = MouseAction::Press;
  Point at;  // Kind::Mouse: the cell of the frame (Grid) that was clicked

  static InputEvent Press(Key k, bool shift = false, bool alt = false, bool ctrl = false) {
    InputEvent e;
    e.key = k;
    e.shift = shift;
    e.alt = alt;
    e.ctrl = ctrl;
    return e;
  }
  static InputEvent Char(std::string_view sjis, bool alt = false) {
    InputEvent e;
    e.key = Key::Char;
    e.text = std::string(sjis);
    e.alt = alt;
    return e;
  }
  static InputEvent Mouse(MouseAction a, Point p) {
    InputEvent e;
    e.kind = Kind::Mouse;
    e.action = a;
    e.at = p;
    return e;
  }
  static InputEvent CloseRequest() {
    InputEvent e;
    e.kind = Kind::Close;
    return e;
  }
};

// ---- The screen ------------------------------------------------------------------------------

// What shows the dialog and feeds it input: the terminal in the program, a scripted queue of
// events in tests. The dialog manager presents a complete frame after every change and then
// waits for the next event.
class Screen {
 public:
  virtual ~Screen() = default;
  // A complete frame: the dialog with its caption bar and border, and anything open over it.
  virtual void Present(const Grid& frame) = 0;
  // The next input. Returns a Close event when the input has ended.
  virtual InputEvent WaitInput() = 0;
};

// The screen that DialogBoxParam and MessageBox use; not owned. With none, DialogBoxParam
// returns -1 and MessageBox 0 at once, as Windows does when it cannot create them.
void SetScreen(Screen* screen);
Screen* GetScreen();

// The modules' resources, as the loader hands them over: platform/user/loader.h.

// Removes every window and the focus: a fresh start for tests.
void ResetWindowsForTesting();

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_USER_H
