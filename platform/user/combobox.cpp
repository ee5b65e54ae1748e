// The COMBOBOX class, both kinds the dialog uses: CBS_DROPDOWNLIST (a list only; the field
// shows the selected item) and CBS_DROPDOWN (an edit field with a list).
//
// Conventions of this platform, shared with the dialog manager:
// - WM_CHAR carries one Shift-JIS character: wParam is the byte, or for a double-byte
//   character the lead byte in the low byte and the trail byte in the high byte. A lone lead
//   byte or an invalid byte is never put into the field, so the field never holds half a
//   character; the caret moves, and Backspace and Delete remove, whole characters.
// - Mouse messages carry the cell relative to the field's left end (window.h); the open list
//   lies below it, from y = 1 (its frame) down.
// - Notifications, as on Windows: what the user does sends CBN_SELCHANGE, CBN_EDITUPDATE and
//   CBN_EDITCHANGE, CBN_DROPDOWN and CBN_CLOSEUP around the open list, CBN_SETFOCUS and
//   CBN_KILLFOCUS; values set by code (CB_SETCURSEL, CB_SELECTSTRING, WM_SETTEXT) send nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/combobox_internal.h"
#include "platform/user/controls.h"
#include "platform/user/item_list.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

// The item buffer of the system's callers is 128 bytes: CB_GETLBTEXT, which has no buffer size,
// copies at most this much (the NUL included), so a long item can never overrun it.
constexpr std::size_t kItemCopyLimit = 128;
// Windows 3.x list boxes count items in 16 bits.
constexpr std::size_t kMaxItems = 0x7FFF;
constexpr int kDefaultDropRows = 8;
constexpr int kWheelLines = 3;  // Windows' default for one notch

std::size_t g_sortComparisons = 0;

struct ComboState {
  bool edit = false;  // CBS_DROPDOWN: the field is an edit field
  ItemList items;
  int sel = CB_ERR;
  std::string field;        // the window text
  std::size_t caret = 0;    // byte offsets in `field`, on character boundaries
  std::size_t anchor = 0;   // the other end of the edit selection
  std::size_t limit = 0;    // CB_LIMITTEXT, in bytes; 0 for none
  std::size_t scroll = 0;   // the first byte shown in the edit field
  bool dropped = false;
  int dropRows = kDefaultDropRows;
  int top = 0;              // the first item shown in the open list
  int selAtOpen = CB_ERR;   // the selection when the list opened, for a cancelling click
  bool tracking = false;    // the left button went down on the control or its list
  bool thumbDrag = false;   // ... on the scroll bar's thumb, which follows it
  int thumbGrab = 0;        // the row of the thumb where it was taken
  bool backKeyDown = false;  // WM_KEYDOWN VK_BACK done; its WM_CHAR 0x08 is the same key
};

ComboState* StateOf(HWND hwnd) { return static_cast<ComboState*>(GetWindowExtra(hwnd)); }

int Count(const ComboState& s) { return static_cast<int>(s.items.size()); }

std::size_t SelStart(const ComboState& s) { return std::min(s.caret, s.anchor); }
std::size_t SelEnd(const ComboState& s) { return std::max(s.caret, s.anchor); }

std::size_t PrevBoundary(std::string_view s, std::size_t pos) {
  std::size_t i = 0, last = 0;
  while (i < pos && i < s.size()) {
    last = i;
    i += text::CharLength(s, i);
  }
  return last;
}

std::size_t NextBoundary(std::string_view s, std::size_t pos) {
  return pos < s.size() ? pos + text::CharLength(s, pos) : s.size();
}

int VisibleRows(const ComboState& s) { return std::max(1, std::min(s.dropRows, Count(s))); }

void KeepSelectionVisible(ComboState& s) {
  const int rows = VisibleRows(s);
  if (s.sel >= 0) {
    if (s.sel < s.top) s.top = s.sel;
    if (s.sel >= s.top + rows) s.top = s.sel - rows + 1;
  }
  s.top = std::clamp(s.top, 0, std::max(0, Count(s) - rows));
}

void SelectAllText(ComboState& s) {
  s.anchor = 0;
  s.caret = s.field.size();
}

// Shows item `index` (or nothing, for CB_ERR) as the selection and in the field.
void SetSelection(HWND hwnd, ComboState& s, int index) {
  s.sel = index;
  s.field = index >= 0 ? s.items[static_cast<std::size_t>(index)] : std::string();
  s.scroll = 0;
  if (GetFocus() == hwnd) {
    SelectAllText(s);
  } else {
    s.caret = s.anchor = 0;
  }
  KeepSelectionVisible(s);
}

// The first item after `start` (from the top for -1), wrapping around, that `match` accepts.
template <typename Match>
int Search(const ComboState& s, int start, Match match) {
  const int n = Count(s);
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    if (match(s.items[static_cast<std::size_t>(i)])) return i;
  }
  return CB_ERR;
}

// An empty text, or one ending in a lone lead byte, begins no item, as on Windows.
int FindPrefix(const ComboState& s, int start, std::string_view prefix) {
  if (prefix.empty() || text::EndsInLoneLeadByte(prefix)) return CB_ERR;
  return Search(s, start, [&](const std::string& item) { return text::StartsWithNoCase(item, prefix); });
}

int FindExact(const ComboState& s, int start, std::string_view wanted) {
  return Search(s, start, [&](const std::string& item) { return text::EqualNoCase(item, wanted); });
}

// Places a new item in a sorted list as Windows does, by a binary search that stops at the
// first item it meets that compares equal: the new item goes in front of that one, which among
// several equal items need not be the first of them (a fourth "a" goes in at index 1).
std::size_t SortedPlace(const ComboState& s, const std::string& item) {
  std::ptrdiff_t low = 0, high = static_cast<std::ptrdiff_t>(s.items.size()) - 1;
  while (low <= high) {
    const std::ptrdiff_t middle = (low + high) / 2;
    ++g_sortComparisons;
    const int order = lstrcmpi(s.items[static_cast<std::size_t>(middle)].c_str(), item.c_str());
    if (order == 0) return static_cast<std::size_t>(middle);
    if (order > 0) high = middle - 1;
    else low = middle + 1;
  }
  return static_cast<std::size_t>(low);
}

LRESULT Insert(ComboState& s, std::size_t index, const char* item) {
  if (s.items.size() >= kMaxItems) return CB_ERRSPACE;
  s.items.insert(index, std::string(item));
  if (s.sel >= static_cast<int>(index)) ++s.sel;
  if (s.dropped && s.top > static_cast<int>(index)) ++s.top;
  return static_cast<LRESULT>(index);
}

std::string ItemCopy(const std::string& item) {
  return item.substr(0, text::CutOnCharBoundary(item, kItemCopyLimit - 1));
}

// ---- The list, opened and closed by the user or by CB_SHOWDROPDOWN -----------------------

void Open(HWND hwnd, ComboState& s) {
  if (s.dropped) return;
  NotifyParent(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  s.dropped = true;
  if (s.edit) {
    // Windows selects the first item that the field's text begins with, and shows it in the
    // field; with none, nothing is selected and the text stays.
    const int found = FindPrefix(s, -1, s.field);
    if (found != CB_ERR) SetSelection(hwnd, s, found);
    else s.sel = CB_ERR;
  }
  // Windows shows the selected item first in the list, as far as the list's end allows, and
  // with nothing selected the list from its top.
  s.top = std::max(s.sel, 0);
  KeepSelectionVisible(s);
  s.selAtOpen = s.sel;
}

void Close(HWND hwnd, ComboState& s) {
  if (!s.dropped) return;
  s.dropped = false;
  s.tracking = false;
  s.thumbDrag = false;
  NotifyParent(hwnd, CBN_CLOSEUP);
}

void Toggle(HWND hwnd, ComboState& s) {
  if (s.dropped) Close(hwnd, s);
  else Open(hwnd, s);
}

// A selection made by the user: shown, and told to the parent.
void Choose(HWND hwnd, ComboState& s, int index) {
  if (Count(s) == 0) return;
  index = std::clamp(index, 0, Count(s) - 1);
  if (index == s.sel) return;
  SetSelection(hwnd, s, index);
  NotifyParent(hwnd, CBN_SELCHANGE);
}

// The user changed the field's text: as on Windows, no item is selected any more; while the
// list is open, the first item that the text begins with is, the text staying as typed.
void EditChanged(HWND hwnd, ComboState& s) {
  s.sel = s.dropped ? FindPrefix(s, -1, s.field) : CB_ERR;
  if (s.dropped) KeepSelectionVisible(s);
  NotifyParent(hwnd, CBN_EDITUPDATE);
  if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_EDITCHANGE);
}

// Replaces the edit selection with `insert`; false when the limit leaves no room.
bool ReplaceSelection(ComboState& s, std::string_view insert) {
  const std::size_t start = SelStart(s), end = SelEnd(s);
  const std::size_t newSize = s.field.size() - (end - start) + insert.size();
  if (!insert.empty() && s.limit != 0 && newSize > s.limit) return false;
  s.field.replace(start, end - start, insert);
  s.caret = s.anchor = start + insert.size();
  return true;
}

// ---- Keyboard --------------------------------------------------------------------------

int PageSize(const ComboState& s) { return std::max(VisibleRows(s) - 1, 1); }

// The list keys; true when the key is one of them.
bool ListKey(HWND hwnd, ComboState& s, WPARAM vk) {
  const int last = Count(s) - 1;
  const int from = s.sel;
  switch (vk) {
    case VK_UP: Choose(hwnd, s, from < 0 ? 0 : from - 1); return true;
    case VK_DOWN: Choose(hwnd, s, from < 0 ? 0 : from + 1); return true;
    case VK_PRIOR: Choose(hwnd, s, from < 0 ? 0 : from - PageSize(s)); return true;
    case VK_NEXT: Choose(hwnd, s, from < 0 ? 0 : from + PageSize(s)); return true;
    case VK_HOME:
      if (s.edit) return false;
      Choose(hwnd, s, 0);
      return true;
    case VK_END:
      if (s.edit) return false;
      Choose(hwnd, s, last);
      return true;
    // In a list only, Left and Right move like Up and Down, as on Windows.
    case VK_LEFT:
      if (s.edit) return false;
      Choose(hwnd, s, from < 0 ? 0 : from - 1);
      return true;
    case VK_RIGHT:
      if (s.edit) return false;
      Choose(hwnd, s, from < 0 ? 0 : from + 1);
      return true;
    default: return false;
  }
}

void DeleteBack(HWND hwnd, ComboState& s) {
  if (SelStart(s) == SelEnd(s)) {
    if (s.caret == 0) return;
    s.anchor = PrevBoundary(s.field, s.caret);
  }
  ReplaceSelection(s, "");
  EditChanged(hwnd, s);
}

void DeleteForward(HWND hwnd, ComboState& s) {
  if (SelStart(s) == SelEnd(s)) {
    if (s.caret >= s.field.size()) return;
    s.anchor = NextBoundary(s.field, s.caret);
  }
  ReplaceSelection(s, "");
  EditChanged(hwnd, s);
}

// Windows' edit field moves the caret from where it is and drops the selection.
void EditKey(HWND hwnd, ComboState& s, WPARAM vk) {
  switch (vk) {
    case VK_LEFT: s.caret = s.anchor = PrevBoundary(s.field, s.caret); break;
    case VK_RIGHT: s.caret = s.anchor = NextBoundary(s.field, s.caret); break;
    case VK_HOME: s.caret = s.anchor = 0; break;
    case VK_END: s.caret = s.anchor = s.field.size(); break;
    case VK_DELETE: DeleteForward(hwnd, s); break;
    case VK_BACK:
      s.backKeyDown = true;
      DeleteBack(hwnd, s);
      break;
    default: break;
  }
}

void KeyDown(HWND hwnd, ComboState& s, WPARAM vk) {
  if (vk != VK_BACK) s.backKeyDown = false;
  switch (vk) {
    case VK_F4: Toggle(hwnd, s); return;
    case VK_RETURN:
    case VK_ESCAPE: Close(hwnd, s); return;  // the list's item is already the selection
    default: break;
  }
  if (ListKey(hwnd, s, vk)) return;
  if (s.edit) EditKey(hwnd, s, vk);
}

// wParam of WM_CHAR as the Shift-JIS character it carries; empty when it is not one that can
// be typed (a control, a lone lead byte, a byte that is not Shift-JIS).
std::string TypedChar(WPARAM wParam) {
  const auto lead = static_cast<unsigned char>(LOBYTE(wParam));
  const auto trail = static_cast<unsigned char>(HIBYTE(wParam));
  if (text::IsLeadByte(lead)) {
    if (!text::IsTrailByte(trail)) return {};
    return {static_cast<char>(lead), static_cast<char>(trail)};
  }
  if (trail != 0) return {};
  if ((lead >= 0x20 && lead < 0x7F) || text::IsHalfWidthKana(lead)) {
    return std::string(1, static_cast<char>(lead));
  }
  return {};
}

void Char(HWND hwnd, ComboState& s, WPARAM wParam) {
  if (wParam == VK_BACK) {
    // Backspace arrives as WM_KEYDOWN and then as this character; it acts once.
    if (s.edit && !s.backKeyDown) DeleteBack(hwnd, s);
    s.backKeyDown = false;
    return;
  }
  s.backKeyDown = false;
  const std::string typed = TypedChar(wParam);
  if (typed.empty()) return;
  if (!s.edit) {
    // The next item that begins with the character, after the selected one; in an open list,
    // Windows then closes the list on it.
    const int found = FindPrefix(s, s.sel, typed);
    if (found != CB_ERR) Choose(hwnd, s, found);
    if (found != CB_ERR && IsWindow(hwnd)) Close(hwnd, s);
    return;
  }
  if (ReplaceSelection(s, typed)) EditChanged(hwnd, s);
}

// ---- Mouse -----------------------------------------------------------------------------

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

// The byte offset in the field that a click at column x (relative to the field) lands on.
std::size_t OffsetAt(const ComboState& s, int x) {
  int cells = 1;  // the field's '['
  std::size_t i = s.scroll;
  while (i < s.field.size()) {
    const std::size_t next = NextBoundary(s.field, i);
    const int w = TextCells(std::string_view(s.field).substr(i, next - i));
    if (x < cells + (w + 1) / 2) break;
    cells += w;
    i = next;
  }
  return i;
}

// The list closed by a click off its items: as on Windows, that gives up what was moved to
// in it, and the selection is again the one it opened on.
// An edit field keeps the text of the item moved to; only the selection goes back.
void CancelDrop(HWND hwnd, ComboState& s) {
  const int before = s.selAtOpen;
  Close(hwnd, s);
  if (!IsWindow(hwnd) || s.sel == before) return;
  if (s.edit) {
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
  SetFocus(hwnd);
  if (!IsWindow(hwnd)) return;
  s.tracking = true;
  if (OnScrollBar(hwnd, s, r.width, p)) {
    ScrollBarDown(s, r.width, p);
    return;
  }
  if (onList) return;  // the item is taken when the button comes up on it
  const bool onButton = p.x >= r.width - 2;
  if (!s.edit || onButton) {
    Toggle(hwnd, s);
    return;
  }
  s.caret = s.anchor = OffsetAt(s, p.x);
  Close(hwnd, s);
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
  if (IsWindow(hwnd)) Close(hwnd, s);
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

void PaintField(HWND hwnd, ComboState& s, Grid& grid) {
  const DWORD style = GetWindowStyle(hwnd);
  if ((style & WS_VISIBLE) == 0) return;
  SendCtlColor(hwnd, CTLCOLOR_EDIT);
  const Rect r = GetWindowRect(hwnd);
  if (r.width <= 0 || r.height <= 0) return;
  const bool focused = GetFocus() == hwnd;
  const Rect field{r.x, r.y, r.width, 1};
  grid.Fill(field, Role::Field);
  // "[text ... ▼]": the text between the brackets, the drop button before the closing one.
  grid.PutText(r.x, r.y, "[", 1, Role::Field);
  if (r.width >= 3) grid.PutGlyph(r.right() - 2, r.y, Glyph::DropArrow, Role::Field);
  if (r.width >= 2) grid.PutText(r.right() - 1, r.y, "]", 1, Role::Field);
  const int area = std::max(r.width - 3, 0);
  const int x0 = r.x + 1;

  if (!s.edit) {
    if (focused) grid.Fill({x0, r.y, area, 1}, Role::Selected);
    grid.PutText(x0, r.y, s.field, area, focused ? Role::Selected : Role::Field);
    if (focused) grid.cursor = Point{x0, r.y};
    return;
  }

  // The edit field scrolls so that the caret stays in view (CBS_AUTOHSCROLL), and shows as
  // much of the text as fits.
  const std::string_view text = s.field;
  s.scroll = std::min(text::CutOnCharBoundary(text, s.scroll), s.caret);
  auto cellsBetween = [&](std::size_t a, std::size_t b) { return TextCells(text.substr(a, b - a)); };
  while (s.scroll < s.caret && cellsBetween(s.scroll, s.caret) >= area) {
    s.scroll = NextBoundary(text, s.scroll);
  }
  while (s.scroll > 0 && TextCells(text.substr(PrevBoundary(text, s.scroll))) < area) {
    s.scroll = PrevBoundary(text, s.scroll);
  }
  int x = x0;
  for (std::size_t i = s.scroll; i < text.size();) {
    const std::size_t next = NextBoundary(text, i);
    const bool selected = focused && i >= SelStart(s) && i < SelEnd(s);
    const int used = grid.PutText(x, r.y, text.substr(i, next - i), x0 + area - x,
                                  selected ? Role::Selected : Role::Field);
    if (used == 0) break;
    x += used;
    i = next;
  }
  if (focused) grid.cursor = Point{std::min(x0 + cellsBetween(s.scroll, s.caret), x0 + std::max(area - 1, 0)), r.y};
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

// ---- Messages --------------------------------------------------------------------------

LRESULT SetText(HWND hwnd, ComboState& s, const char* text) {
  const std::string value = text ? text : "";
  if (!s.edit) {
    // A list only shows items: the text selects the item it names, or changes nothing.
    const int found = FindExact(s, -1, value);
    if (found == CB_ERR) return CB_ERR;
    SetSelection(hwnd, s, found);
    return TRUE;
  }
  s.field = value;
  s.scroll = 0;
  if (GetFocus() == hwnd) SelectAllText(s);
  else s.caret = s.anchor = 0;
  return TRUE;
}

LRESULT GetText(const ComboState& s, WPARAM size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t n = text::CutOnCharBoundary(s.field, size - 1u);
  std::memcpy(buffer, s.field.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT SetEditSel(ComboState& s, LPARAM lParam) {
  const auto start = static_cast<int16_t>(LOWORD(lParam));
  const auto end = static_cast<int16_t>(HIWORD(lParam));
  if (start == -1) {  // no selection: the caret stays where it is
    s.anchor = s.caret;
    return TRUE;
  }
  auto snap = [&](int16_t v) {
    const std::size_t pos = v < 0 ? s.field.size() : static_cast<std::size_t>(v);
    return text::CutOnCharBoundary(s.field, std::min(pos, s.field.size()));
  };
  s.anchor = snap(start);
  s.caret = snap(end);
  return TRUE;
}

}  // namespace

std::size_t ComboSortComparisonsForTesting() { return g_sortComparisons; }

LRESULT CALLBACK ComboBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ComboState* state = StateOf(hwnd);
  if (msg == WM_CREATE) {
    const auto* params = reinterpret_cast<const CreateParams*>(lParam);
    auto* s = new ComboState;
    s->edit = (GetWindowStyle(hwnd) & 0x3) != CBS_DROPDOWNLIST;
    if (params != nullptr) {
      if (params->dropRows > 0) s->dropRows = params->dropRows;
      if (s->edit) s->field = std::string(params->text);
    }
    SetWindowExtra(hwnd, s);
    return 0;
  }
  if (state == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  ComboState& s = *state;
  const auto index = static_cast<int16_t>(wParam);  // -1 arrives as 0xFFFF
  const char* textArg = reinterpret_cast<const char*>(lParam);

  switch (msg) {
    case WM_DESTROY:
      SetWindowExtra(hwnd, nullptr);
      delete state;
      return 0;

    // The list's items.
    case CB_ADDSTRING:
      if (textArg == nullptr) return CB_ERR;
      return Insert(s, (GetWindowStyle(hwnd) & CBS_SORT) ? SortedPlace(s, textArg) : s.items.size(),
                    textArg);
    case CB_INSERTSTRING:  // never sorts, in a sorted list too
      if (textArg == nullptr || index < -1 || index > Count(s)) return CB_ERR;
      return Insert(s, index == -1 ? s.items.size() : static_cast<std::size_t>(index), textArg);
    case CB_DELETESTRING:
      if (index < 0 || index >= Count(s)) return CB_ERR;
      s.items.erase(static_cast<std::size_t>(index));
      if (s.sel == index) {
        s.sel = CB_ERR;
        if (!s.edit) s.field.clear();
      } else if (s.sel > index) {
        --s.sel;
      }
      KeepSelectionVisible(s);
      return Count(s);
    case CB_RESETCONTENT:  // empties the list and the field
      s.items.clear();
      s.sel = CB_ERR;
      s.field.clear();
      s.caret = s.anchor = s.scroll = 0;
      s.top = 0;
      return CB_OKAY;
    case CB_GETCOUNT:
      return Count(s);
    case CB_GETLBTEXT:
      if (index < 0 || index >= Count(s) || textArg == nullptr) return CB_ERR;
      {
        const std::string copy = ItemCopy(s.items[static_cast<std::size_t>(index)]);
        std::memcpy(reinterpret_cast<char*>(lParam), copy.c_str(), copy.size() + 1);
        return static_cast<LRESULT>(copy.size());
      }
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= Count(s)) return CB_ERR;
      return static_cast<LRESULT>(ItemCopy(s.items[static_cast<std::size_t>(index)]).size());
    case CB_FINDSTRING:
      if (textArg == nullptr) return CB_ERR;
      return FindPrefix(s, index, textArg);
    case CB_FINDSTRINGEXACT:
      if (textArg == nullptr) return CB_ERR;
      return FindExact(s, index, textArg);

    // The selection.
    case CB_GETCURSEL:
      return s.sel;
    case CB_SETCURSEL:
      if (index == -1) {
        SetSelection(hwnd, s, CB_ERR);
        return CB_ERR;
      }
      if (index < 0 || index >= Count(s)) return CB_ERR;  // the selection stays
      SetSelection(hwnd, s, index);
      return index;
    case CB_SELECTSTRING: {
      if (textArg == nullptr) return CB_ERR;
      const int found = FindPrefix(s, index, textArg);
      if (found != CB_ERR) SetSelection(hwnd, s, found);
      return found;
    }

    // The list's open state.
    case CB_SHOWDROPDOWN:
      if (wParam) Open(hwnd, s);
      else Close(hwnd, s);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s.dropped ? TRUE : FALSE;

    // The edit field.
    case CB_LIMITTEXT:
      if (!s.edit) return CB_ERR;
      s.limit = wParam;
      return TRUE;
    case CB_GETEDITSEL:
      if (!s.edit) return CB_ERR;
      return MAKELONG(SelStart(s), SelEnd(s));
    case CB_SETEDITSEL:
      if (!s.edit) return CB_ERR;
      return SetEditSel(s, lParam);
    case WM_SETTEXT:
      return SetText(hwnd, s, textArg);
    case WM_GETTEXT:
      return GetText(s, wParam, reinterpret_cast<char*>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s.field.size());

    // The focus and the user's input.
    case WM_GETDLGCODE: {
      // An open list takes Enter and Esc itself, to close it; Tab still moves on, and losing
      // the focus closes the list with its item kept.
      const bool closingKey = wParam == VK_RETURN || wParam == VK_ESCAPE;
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (s.edit ? DLGC_HASSETSEL : 0) |
             (s.dropped && closingKey ? DLGC_WANTMESSAGE : 0);
    }
    case WM_SETFOCUS:
      if (s.edit) SelectAllText(s);
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s.backKeyDown = false;
      Close(hwnd, s);
      if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (IsWindowEnabled(hwnd)) KeyDown(hwnd, s, wParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+Down or Alt+Up opens and closes the list.
      if ((wParam == VK_DOWN || wParam == VK_UP) && IsWindowEnabled(hwnd)) {
        Toggle(hwnd, s);
        return 0;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      if (IsWindowEnabled(hwnd)) Char(hwnd, s, wParam);
      return 0;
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

    // Painting.
    case WM_PAINT:
      if (lParam != 0) PaintField(hwnd, s, *reinterpret_cast<Grid*>(lParam));
      return 0;
    case kMsgPaintPopup:
      if (lParam != 0) PaintPopup(hwnd, s, *reinterpret_cast<Grid*>(lParam));
      return 0;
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
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qelt::user
