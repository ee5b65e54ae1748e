// The BUTTON class: push buttons, check boxes and radio buttons.
//
// As on Windows, only a click by the user (mouse, or Space) notifies the parent with
// BN_CLICKED; a check set by code (BM_SETCHECK, CheckDlgButton, CheckRadioButton) sends nothing.
// A radio button's check carries WS_TABSTOP with it, as on Windows, so that Tab (and a group
// caption's access key) enters a group of radio buttons at its checked one.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/user/controls.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

constexpr DWORD kTypeMask = 0x0F;
// What a button draws beside its text: a push button's text stands between the two brackets,
// a check box's and a radio button's after its marker (all markers are as wide).
constexpr std::string_view kPushOpen = "[ ";
constexpr std::string_view kPushClose = " ]";
constexpr std::string_view kCheckOn = "[X]";
constexpr std::string_view kCheckOff = "[ ]";
constexpr std::string_view kRadioOn = "(*)";
constexpr std::string_view kRadioOff = "( )";

struct ButtonState {
  bool checked = false;
  bool pressed = false;     // the left button went down inside and is not up yet
  bool spaceDown = false;   // Space went down and is not up yet
};

ButtonState* StateOf(HWND hwnd) { return static_cast<ButtonState*>(GetWindowExtra(hwnd)); }

DWORD TypeOf(HWND hwnd) { return GetWindowStyle(hwnd) & kTypeMask; }

bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD type) { return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX; }

// The group of a control: from the nearest sibling at or before it that has WS_GROUP up to,
// not including, the next sibling that has WS_GROUP.
std::vector<HWND> GroupOf(HWND hwnd) {
  const std::vector<HWND> siblings = GetChildWindows(GetParent(hwnd));
  const auto self = std::find(siblings.begin(), siblings.end(), hwnd);
  if (self == siblings.end()) return {hwnd};
  auto first = self;
  while (first != siblings.begin() && (GetWindowStyle(*first) & WS_GROUP) == 0) --first;
  auto last = self + 1;
  while (last != siblings.end() && (GetWindowStyle(*last) & WS_GROUP) == 0) ++last;
  return {first, last};
}

// What a click does, then BN_CLICKED. An automatic radio button clears the other radio
// buttons of its group, as Windows does.
void Click(HWND hwnd) {
  ButtonState* state = StateOf(hwnd);
  const DWORD type = TypeOf(hwnd);
  if (type == BS_AUTOCHECKBOX) {
    state->checked = !state->checked;
  } else if (type == BS_AUTORADIOBUTTON) {
    for (HWND other : GroupOf(hwnd)) {
      if (other != hwnd && (SendMessage(other, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0) {
        SendMessage(other, BM_SETCHECK, 0, 0);
      }
    }
    SendMessage(hwnd, BM_SETCHECK, 1, 0);
  }
  NotifyParent(hwnd, BN_CLICKED);
}

int MarkCells(DWORD type) {
  if (IsPush(type)) return TextCells(kPushOpen) + TextCells(kPushClose);
  return TextCells(kCheckOn);
}

void Paint(HWND hwnd, Grid& grid) {
  const DWORD style = GetWindowStyle(hwnd);
  if ((style & WS_VISIBLE) == 0) return;
  const ButtonState* state = StateOf(hwnd);
  SendCtlColor(hwnd, CTLCOLOR_BTN);
  const Rect r = GetWindowRect(hwnd);
  grid.Fill(r, Role::Face);
  if (r.width <= 0 || r.height <= 0) return;
  const bool focused = GetFocus() == hwnd;
  const std::string text = WindowTextOf(hwnd);
  const DWORD type = style & kTypeMask;
  const int y = r.y + (r.height - 1) / 2;

  if (IsPush(type)) {
    const Role role =
        focused ? Role::Selected : (type == BS_DEFPUSHBUTTON ? Role::DefaultButton : Role::Button);
    // "[ text ]" centred; a text too long for the rect is cut, the brackets stay.
    const int open = TextCells(kPushOpen);
    const int inner = std::max(r.width - MarkCells(type), 0);
    const int textCells = std::min(TextCells(text), inner);
    int x = r.x + (r.width - (textCells + MarkCells(type))) / 2;
    x = std::max(x, r.x);
    grid.PutText(x, y, kPushOpen, open, role);
    const int used = grid.PutText(x + open, y, text, inner, role);
    grid.PutText(x + open + used, y, kPushClose, r.right() - (x + open + used), role);
    if (focused) grid.cursor = Point{x + open, y};
    return;
  }

  const bool checked = state != nullptr && state->checked;
  const std::string_view marker =
      IsRadio(type) ? (checked ? kRadioOn : kRadioOff) : (checked ? kCheckOn : kCheckOff);
  const int markerCells = grid.PutText(r.x, y, marker, r.width, Role::Face);
  grid.PutText(r.x + markerCells, y, text, r.width - markerCells,
               focused ? Role::Selected : Role::Face);
  if (focused) grid.cursor = Point{r.x + 1, y};
}

bool Inside(HWND hwnd, LPARAM lParam) {
  const Rect r = GetWindowRect(hwnd);
  const auto x = static_cast<int16_t>(LOWORD(lParam));
  const auto y = static_cast<int16_t>(HIWORD(lParam));
  return x >= 0 && y >= 0 && x < r.width && y < r.height;
}

LRESULT DialogCode(DWORD type) {
  if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  return DLGC_BUTTON;
}

}  // namespace

LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ButtonState* state = StateOf(hwnd);
  if (state == nullptr && msg != WM_CREATE) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      SetWindowExtra(hwnd, new ButtonState);
      return 0;
    case WM_DESTROY:
      SetWindowExtra(hwnd, nullptr);
      delete state;
      return 0;
    case WM_PAINT:
      if (lParam != 0) Paint(hwnd, *reinterpret_cast<Grid*>(lParam));
      return 0;
    case WM_GETDLGCODE:
      return DialogCode(TypeOf(hwnd));
    case kMsgGetMarkCells:
      return MarkCells(TypeOf(hwnd));
    case BM_GETCHECK:
      return (IsCheck(TypeOf(hwnd)) || IsRadio(TypeOf(hwnd))) && state->checked ? 1 : 0;
    case BM_SETCHECK:
      // Push buttons have no check, as on Windows.
      if (IsCheck(TypeOf(hwnd)) || IsRadio(TypeOf(hwnd))) state->checked = wParam != 0;
      if (IsRadio(TypeOf(hwnd))) {
        const DWORD style = GetWindowStyle(hwnd);
        SetWindowStyle(hwnd, wParam != 0 ? style | WS_TABSTOP : style & ~WS_TABSTOP);
      }
      return 0;
    case BM_GETSTATE:
      return (state->checked ? 0x0001 : 0) | (state->pressed ? 0x0004 : 0) |
             (GetFocus() == hwnd ? 0x0008 : 0);
    case BM_SETSTATE:
      state->pressed = wParam != 0;
      return 0;
    case BM_SETSTYLE:
      SetWindowStyle(hwnd, (GetWindowStyle(hwnd) & ~kTypeMask) | (wParam & kTypeMask));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!IsWindowEnabled(hwnd)) return 0;
      SetFocus(hwnd);
      if (IsWindow(hwnd)) StateOf(hwnd)->pressed = true;
      return 0;
    case WM_LBUTTONUP:
      if (state->pressed) {
        state->pressed = false;
        if (Inside(hwnd, lParam)) Click(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && IsWindowEnabled(hwnd)) state->spaceDown = true;
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && state->spaceDown) {
        state->spaceDown = false;
        Click(hwnd);
      }
      return 0;
    case WM_CHAR:
      // Space as a character alone clicks; after WM_KEYDOWN it is the same key press, which
      // WM_KEYUP completes.
      if (wParam == ' ' && !state->spaceDown && IsWindowEnabled(hwnd)) Click(hwnd);
      return 0;
    case WM_SETFOCUS:
      // Windows draws the focus at once, and the parent sees the painting's WM_CTLCOLOR while
      // the focus is the button's; losing it, while the focus is already the next window's.
      SendCtlColor(hwnd, CTLCOLOR_BTN);
      return 0;
    case WM_KILLFOCUS:
      state->pressed = false;
      state->spaceDown = false;
      SendCtlColor(hwnd, CTLCOLOR_BTN);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qelt::user
