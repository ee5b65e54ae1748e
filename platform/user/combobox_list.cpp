// The combo box's open list, its mouse and its painting: the list under the field, framed,
// with a scroll bar when it cannot show every item, and the field with its drop button.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/user/combobox_internal.h"
#include "platform/user/controls.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

constexpr int kWheelLines = 3;  // Windows' default for one notch

Point MousePoint(LPARAM lParam) {
  return {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

// The open list's rectangle relative to the field, and the item at a point in it (or -1).
Rect PopupRelative(const ComboState& s, int width) { return {0, 1, width, VisibleRows(s) + 2}; }

// A list with WS_VSCROLL that cannot show every item has a scroll bar of one column inside
// its frame's right edge: an arrow at each end, and between them a track with a thumb whose
// length and place show which part of the list is shown.
bool HasScrollBar(HWND hwnd, const ComboState& s) {
  return (GetWindowStyle(hwnd) & WS_VSCROLL) != 0 && Count(s) > VisibleRows(s);
}

struct ScrollBar {
  int column = 0;      // relative to the field, like the list
  int firstRow = 0;    // the up arrow's row; the down arrow is at firstRow + rows - 1
  int rows = 0;
  int track = 0;       // cells between the arrows
  int thumb = 0;       // the thumb's length, and its first cell in the track
  int thumbAt = 0;
  int maxTop = 0;
};

ScrollBar ScrollBarOf(const ComboState& s, int width) {
  ScrollBar b;
  b.column = width - 2;
  b.firstRow = 2;
  b.rows = VisibleRows(s);
  b.track = std::max(b.rows - 2, 0);
  b.maxTop = std::max(Count(s) - b.rows, 0);
  if (b.track > 0) {
    b.thumb = std::clamp((b.track * b.rows + Count(s) / 2) / std::max(Count(s), 1), 1, b.track);
    const int room = b.track - b.thumb;
    b.thumbAt = b.maxTop > 0 ? (room * s.top + b.maxTop / 2) / b.maxTop : 0;
  }
  return b;
}

int ListColumns(HWND hwnd, const ComboState& s, int width) {
  return std::max(width - 2 - (HasScrollBar(hwnd, s) ? 1 : 0), 0);
}

int ItemAt(HWND hwnd, const ComboState& s, int width, Point p) {
  if (p.x < 1 || p.x >= 1 + ListColumns(hwnd, s, width) || p.y < 2 || p.y >= 2 + VisibleRows(s)) {
    return -1;
  }
  const int index = s.top + (p.y - 2);
  return index < Count(s) ? index : -1;
}

void ScrollTo(ComboState& s, int top) {
  s.top = std::clamp(top, 0, std::max(0, Count(s) - VisibleRows(s)));
}

// The thumb dragged to put its grabbed cell on row y.
void DragThumb(ComboState& s, const ScrollBar& b, int y) {
  const int room = b.track - b.thumb;
  if (room <= 0) return;
  const int at = std::clamp(y - (b.firstRow + 1) - s.thumbGrab, 0, room);
  ScrollTo(s, (at * b.maxTop + room / 2) / room);
}

// A press on the scroll bar: the arrows scroll by a line, the track by a page, and the thumb
// is taken to be dragged. The selection stays, as on Windows.
void ScrollBarDown(ComboState& s, int width, Point p) {
  const ScrollBar b = ScrollBarOf(s, width);
  const int last = b.firstRow + b.rows - 1;
  if (p.y == b.firstRow) {
    ScrollTo(s, s.top - 1);
  } else if (p.y == last) {
    ScrollTo(s, s.top + 1);
  } else if (b.track > 0) {
    const int cell = p.y - (b.firstRow + 1);
    if (cell < b.thumbAt) {
      ScrollTo(s, s.top - (b.rows - 1));
    } else if (cell >= b.thumbAt + b.thumb) {
      ScrollTo(s, s.top + (b.rows - 1));
    } else {
      s.thumbDrag = true;
      s.thumbGrab = cell - b.thumbAt;
    }
  }
}

bool OnScrollBar(HWND hwnd, const ComboState& s, int width, Point p) {
  return s.dropped && HasScrollBar(hwnd, s) && p.x == width - 2 && p.y >= 2 &&
         p.y < 2 + VisibleRows(s);
}

// The list closed by a click off its items: as on Windows, that gives up what was moved to
// in it, and the selection is again the one it opened on.
// An edit field keeps the text of the item moved to; only the selection goes back.
void CancelDrop(HWND hwnd, ComboState& s) {
  const int before = s.selAtOpen;
  Close(hwnd, s, ListEnd::Cancel);
  if (!IsWindow(hwnd) || s.sel == before) return;
  if (s.edit != 0) {
    s.sel = before;
    return;
  }
  SetSelection(hwnd, s, before);
  NotifyParent(hwnd, CBN_SELCHANGE);
}

void ButtonDown(HWND hwnd, ComboState& s, Point p) {
  const Rect r = GetWindowRect(hwnd);
  const bool onField = p.y == 0 && p.x >= 0 && p.x < r.width;
  const bool onList = s.dropped && PopupRelative(s, r.width).Contains(p);
  if (s.dropped && !onList) {
    // The open list has the mouse: a click anywhere else, its own field and drop button
    // included, closes it and does nothing more.
    CancelDrop(hwnd, s);
    return;
  }
  if (!onField && !onList) return;
  const bool onButton = p.x >= r.width - 2;
  if (s.edit != 0 && onField && !onButton) {
    // The edit field's own click: it takes the focus and puts the caret there.
    SendMessage(s.edit, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x - 1, 0));
    return;
  }
  TakeFocus(hwnd, s);
  if (!IsWindow(hwnd)) return;
  s.tracking = true;
  if (OnScrollBar(hwnd, s, r.width, p)) {
    ScrollBarDown(s, r.width, p);
    return;
  }
  if (!onList) Toggle(hwnd, s);  // an item is taken when the button comes up on it
}

void ButtonUp(HWND hwnd, ComboState& s, Point p) {
  if (!s.tracking) return;
  s.tracking = false;
  if (!s.dropped) return;
  const int width = GetWindowRect(hwnd).width;
  if (s.thumbDrag) {
    s.thumbDrag = false;
    DragThumb(s, ScrollBarOf(s, width), p.y);
    return;
  }
  if (OnScrollBar(hwnd, s, width, p)) return;
  const int item = ItemAt(hwnd, s, width, p);
  if (item < 0) return;
  Choose(hwnd, s, item);
  if (IsWindow(hwnd)) Close(hwnd, s, ListEnd::Ok);
}

void Wheel(ComboState& s, WPARAM wParam) {
  if (!s.dropped) return;
  const int notches = static_cast<int16_t>(wParam) / kWheelDelta;
  const int step = notches != 0 ? notches : (static_cast<int16_t>(wParam) > 0 ? 1 : -1);
  ScrollTo(s, s.top - step * kWheelLines);
}

void MouseMove(HWND hwnd, ComboState& s, Point p) {
  if (s.thumbDrag) DragThumb(s, ScrollBarOf(s, GetWindowRect(hwnd).width), p.y);
}

// ---- Painting --------------------------------------------------------------------------

// "[text ... ▼]": the text between the brackets, the drop button before the closing one. An
// edit field paints its text itself.
void PaintField(HWND hwnd, const ComboState& s, Grid& grid) {
  if ((GetWindowStyle(hwnd) & WS_VISIBLE) == 0) return;
  if (s.edit == 0) SendCtlColor(hwnd, CTLCOLOR_EDIT);
  const Rect r = GetWindowRect(hwnd);
  if (r.width <= 0 || r.height <= 0) return;
  grid.Fill({r.x, r.y, r.width, 1}, Role::Field);
  grid.PutText(r.x, r.y, "[", 1, Role::Field);
  if (r.width >= 3) grid.PutGlyph(r.right() - 2, r.y, Glyph::DropArrow, Role::Field);
  if (r.width >= 2) grid.PutText(r.right() - 1, r.y, "]", 1, Role::Field);
  if (s.edit != 0) {
    SendMessage(s.edit, WM_PAINT, 0, reinterpret_cast<LPARAM>(&grid));
    return;
  }
  const int area = std::max(r.width - 3, 0);
  const int x0 = r.x + 1;
  const bool focused = GetFocus() == hwnd;
  if (focused) grid.Fill({x0, r.y, area, 1}, Role::Selected);
  grid.PutText(x0, r.y, s.field, area, focused ? Role::Selected : Role::Field);
  if (focused) grid.cursor = Point{x0, r.y};
}

Rect PopupRect(HWND hwnd, const ComboState& s) {
  const Rect r = GetWindowRect(hwnd);
  const Rect rel = PopupRelative(s, r.width);
  return {r.x + rel.x, r.y + rel.y, rel.width, rel.height};
}

void PaintPopup(HWND hwnd, ComboState& s, Grid& grid) {
  if (!s.dropped || (GetWindowStyle(hwnd) & WS_VISIBLE) == 0) return;
  SendCtlColor(hwnd, CTLCOLOR_LISTBOX);
  // The wheel may have scrolled away from the selection; only the list's end bounds it.
  s.top = std::clamp(s.top, 0, std::max(0, Count(s) - VisibleRows(s)));
  const Rect box = PopupRect(hwnd, s);
  grid.Fill(box, Role::List);
  grid.DrawFrame(box, Role::List);
  const int inner = ListColumns(hwnd, s, box.width);
  for (int row = 0; row < VisibleRows(s); ++row) {
    const int index = s.top + row;
    if (index >= Count(s)) break;
    const bool selected = index == s.sel;
    const Role role = selected ? Role::ListSelected : Role::List;
    const int y = box.y + 1 + row;
    if (selected) {
      grid.Fill({box.x + 1, y, inner, 1}, role);
      if (GetFocus() == hwnd) grid.cursor = Point{box.x + 1, y};
    }
    grid.PutText(box.x + 1, y, s.items[static_cast<std::size_t>(index)], inner, role);
  }
  if (HasScrollBar(hwnd, s)) {
    const ScrollBar b = ScrollBarOf(s, box.width);
    const int x = box.x + b.column;
    const int top = box.y + 1;
    grid.PutGlyph(x, top, Glyph::ScrollUp, Role::List);
    for (int cell = 0; cell < b.track; ++cell) {
      const bool thumb = cell >= b.thumbAt && cell < b.thumbAt + b.thumb;
      grid.PutGlyph(x, top + 1 + cell, thumb ? Glyph::ScrollThumb : Glyph::ScrollTrack, Role::List);
    }
    if (b.rows > 1) grid.PutGlyph(x, top + b.rows - 1, Glyph::ScrollDown, Role::List);
  }
}

}  // namespace

std::optional<LRESULT> ComboListMessage(HWND hwnd, ComboState& s, UINT msg, WPARAM wParam,
                                        LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (IsWindowEnabled(hwnd)) ButtonDown(hwnd, s, MousePoint(lParam));
      return 0;
    case WM_LBUTTONUP:
      ButtonUp(hwnd, s, MousePoint(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      Wheel(s, wParam);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(hwnd, s, MousePoint(lParam));
      return 0;
    case WM_PAINT:
      if (lParam != 0) PaintField(hwnd, s, *reinterpret_cast<Grid*>(lParam));
      return 0;
    case kMsgPaintPopup:
      if (lParam != 0) PaintPopup(hwnd, s, *reinterpret_cast<Grid*>(lParam));
      return 0;
    case kMsgGetLayoutKind:
      return kLayoutComboBox;
    case kMsgSetDropRows:
      if (wParam > 0) s.dropRows = static_cast<int>(wParam);
      KeepSelectionVisible(s);
      return 0;
    case kMsgGetListView:
      if (!s.dropped || lParam == 0) return 0;
      *reinterpret_cast<ListView*>(lParam) = {s.top, VisibleRows(s), HasScrollBar(hwnd, s)};
      return 1;
    case kMsgGetPopupRect:
      if (!s.dropped || lParam == 0) return 0;
      *reinterpret_cast<Rect*>(lParam) = PopupRect(hwnd, s);
      return 1;
    default:
      return std::nullopt;
  }
}

}  // namespace qelt::user
