// The dialog manager's input: the screen's keys and mouse as the messages a Windows 3.x dialog
// gets. The keyboard step (keyboard.h) turns a key into WM_KEYDOWN and the character it types;
// the window with the focus is asked (WM_GETDLGCODE, with the key) whether it wants it, and
// only what it does not want is the dialog's:
//  1. Tab and Shift+Tab move to GetNextDlgTabItem's control (the visible, enabled WS_TABSTOP
//     controls in template order, wrapping); a group of radio buttons is entered at its checked
//     one, which holds the group's WS_TABSTOP (button.cpp).
//  2. The arrow keys move to GetNextDlgGroupItem's control (the next visible, enabled one of
//     the group, from a WS_GROUP control up to the next one, wrapping; as on Windows, a static
//     of the group counts); a radio button reached so is clicked (checked, BN_CLICKED).
//  3. Enter presses the focused push button that has the default look, or else the dialog's
//     default button (DM_GETDEFID), or IDOK with none; a disabled one does nothing. Esc is
//     Cancel.
//     An open drop-down list wants both (DLGC_WANTMESSAGE), to close itself; Tab moves on.
//  4. Alt+F4 and a Close event are WM_SYSCOMMAND SC_CLOSE, which ends as WM_COMMAND IDCANCEL
//     (the system menu, system_menu.h, takes Alt+Space and the caption bar's box first).
//  5. Alt and a letter, or the letter alone when the control does not want characters, moves
//     the focus to the first tab-stop control after the static whose access key it is (Ctrl
//     and a letter type a control character, which is none).
//  6. Other keys go to the focused control: WM_KEYDOWN, WM_CHAR for keys that type one,
//     WM_KEYUP (WM_SYSKEYDOWN and WM_SYSCHAR with Alt).
//  7. A press goes to the combo box whose list is open, wherever it is (the list has the
//     mouse), and otherwise to the topmost enabled control under it; the release goes to the
//     control that got the press. The wheel goes to an open list, or
//     else the control under the mouse.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/dialog_internal.h"
#include "platform/user/keyboard.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

// ---- Keyboard --------------------------------------------------------------------------------

void MoveTab(HWND dlg, bool backward) {
  const HWND next = GetNextDlgTabItem(dlg, FocusedChild(dlg), backward);
  if (next != 0) MoveFocus(dlg, next);
}

// An arrow key moves to the next control of the group; a radio button reached so is clicked
// (an automatic one checks itself and clears the others), as Windows does.
void MoveInGroup(HWND dlg, HWND focus, bool backward) {
  const HWND next = GetNextDlgGroupItem(dlg, focus, backward);
  if (next == 0 || next == focus) return;
  MoveFocus(dlg, next);
  if ((DialogCode(next) & DLGC_RADIOBUTTON) != 0 && GetFocus() == next) {
    SendMessage(next, WM_LBUTTONDOWN, 0, MAKELPARAM(0, 0));
    SendMessage(next, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
  }
}

void PressDefault(HWND dlg, HWND focus) {
  if (focus != 0 && (DialogCode(focus) & DLGC_DEFPUSHBUTTON) != 0) {
    Command(dlg, GetDlgCtrlID(focus), focus, BN_CLICKED);
    return;
  }
  const LRESULT defaultId = SendMessage(dlg, DM_GETDEFID, 0, 0);
  if (HIWORD(defaultId) != DC_HASDEFID) {
    Command(dlg, IDOK, GetDlgItem(dlg, IDOK), BN_CLICKED);
    return;
  }
  // A disabled default button does nothing, as on Windows; an identifier that names no
  // control is still sent.
  const auto id = static_cast<int16_t>(LOWORD(defaultId));
  const HWND button = GetDlgItem(dlg, id);
  if (button == 0 || IsWindowEnabled(button)) Command(dlg, id, button, BN_CLICKED);
}

// The control that the access key `letter` (upper case) leads to: the first tab-stop control
// after the static that has it.
HWND AccessKeyTarget(HWND dlg, WORD letter) {
  if (letter == 0) return 0;
  const std::vector<HWND> children = GetChildWindows(dlg);
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (!IsWindowVisible(*it) || (DialogCode(*it) & DLGC_STATIC) == 0) continue;
    if (static_cast<WORD>(SendMessage(*it, kMsgGetAccessKey, 0, 0)) != letter) continue;
    for (auto next = it + 1; next != children.end(); ++next) {
      if (IsTabStop(*next)) return *next;
    }
  }
  return 0;
}

// The letter or digit that a typed character is, upper case; 0 for any other character.
WORD AccessLetter(WPARAM ch) {
  if (ch > 0x7F) return 0;
  if (ch >= 'a' && ch <= 'z') return static_cast<WORD>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<WORD>(ch);
  return 0;
}

// ---- Mouse -----------------------------------------------------------------------------------

LPARAM Relative(HWND hwnd, Point p) {
  const Rect r = GetWindowRect(hwnd);
  return MAKELPARAM(static_cast<int16_t>(p.x - r.x), static_cast<int16_t>(p.y - r.y));
}

// The modifiers of the key being handled, for GetKeyState.
struct HeldModifiers {
  bool shift = false, ctrl = false, alt = false;
};
HeldModifiers g_held;

// Holds the key's modifiers while it is handled, and none after.
class KeyStateScope {
 public:
  explicit KeyStateScope(const InputEvent& e) : before_(g_held) {
    g_held = {e.shift, e.ctrl, e.alt};
  }
  ~KeyStateScope() { g_held = before_; }
  KeyStateScope(const KeyStateScope&) = delete;
  KeyStateScope& operator=(const KeyStateScope&) = delete;

 private:
  HeldModifiers before_;
};

HWND ChildAt(HWND dlg, Point p) {
  const std::vector<HWND> children = GetChildWindows(dlg);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!IsWindowVisible(*it) || !IsWindowEnabled(*it)) continue;
    if ((DialogCode(*it) & DLGC_STATIC) != 0) continue;  // statics let clicks through
    if (GetWindowRect(*it).Contains(p)) return *it;
  }
  return 0;
}

}  // namespace

// The dialog's keys, as IsDialogMessage takes them on Windows: the focused control is asked
// (WM_GETDLGCODE) whether it wants the key; what it does not want and the dialog knows, the
// dialog does; everything else goes to the control as WM_KEYDOWN, WM_CHAR, WM_KEYUP.
void HandleKey(HWND dlg, const InputEvent& e) {
  const KeyStateScope held(e);
  const KeyMessages m = TranslateKey(e);
  // The keys go to the window that has the focus, which may be inside a control (a combo
  // box's edit field); the dialog moves from control to control.
  const HWND control = FocusedChild(dlg);
  const HWND focus = control != 0 ? GetFocus() : 0;
  const LRESULT code = DialogCode(focus, m.vk);

  if (m.sys && m.vk == VK_F4) {
    SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if ((code & DLGC_WANTMESSAGE) == 0 && !m.sys) {
    switch (m.vk) {
      case VK_TAB:
        if ((code & DLGC_WANTTAB) == 0) {
          MoveTab(dlg, e.shift);
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if ((code & DLGC_WANTARROWS) == 0) {
          if (control != 0) MoveInGroup(dlg, control, m.vk == VK_LEFT || m.vk == VK_UP);
          return;
        }
        break;
      case VK_RETURN:
        PressDefault(dlg, control);
        return;
      case VK_ESCAPE:
        Cancel(dlg);
        return;
      default:
        break;
    }
  }
  // A character that the control does not take (or any with Alt) is an access key.
  if (m.ch != 0 && (m.sys || (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) == 0)) {
    if (const HWND target = AccessKeyTarget(dlg, AccessLetter(m.ch))) {
      MoveFocus(dlg, target);
      return;
    }
  }
  if (focus == 0) return;
  if (m.vk != 0) SendMessage(focus, m.sys ? WM_SYSKEYDOWN : WM_KEYDOWN, m.vk, 0);
  if (m.ch != 0 && IsWindow(focus) && GetFocus() == focus) {
    SendMessage(focus, m.sys ? WM_SYSCHAR : WM_CHAR, m.ch, 0);
  }
  if (m.vk != 0 && IsWindow(focus)) SendMessage(focus, WM_KEYUP, m.vk, 0);
}

// The combo box whose list is open, and the list's rectangle.
HWND OpenList(HWND dlg, Rect* rect) {
  for (HWND child : GetChildWindows(dlg)) {
    Rect r;
    if (IsWindowVisible(child) && SendMessage(child, kMsgGetPopupRect, 0,
                                              reinterpret_cast<LPARAM>(&r)) != 0) {
      if (rect) *rect = r;
      return child;
    }
  }
  return 0;
}

void HandleMouse(HWND dlg, DialogState& state, const InputEvent& e) {
  const HWND open = OpenList(dlg, nullptr);
  switch (e.action) {
    case MouseAction::Press:
    case MouseAction::DoubleClick: {
      HWND target = 0;
      if (open != 0) {
        target = open;  // an open list has the mouse, wherever the click is (SetCapture)
      } else {
        target = ChildAt(dlg, e.at);
      }
      if (target == 0) return;
      if (e.action == MouseAction::Press) {
        state.capture = target;
        SendMessage(target, WM_LBUTTONDOWN, 0, Relative(target, e.at));
      } else {
        // The terminal reports a double click as one event: the second press and its release.
        SendMessage(target, WM_LBUTTONDBLCLK, 0, Relative(target, e.at));
        if (IsWindow(target)) SendMessage(target, WM_LBUTTONUP, 0, Relative(target, e.at));
        state.capture = 0;
      }
      // A push button that the press gave the focus takes the default look, as by the keys.
      if (IsWindow(dlg)) ShowDefaultLook(dlg);
      return;
    }
    case MouseAction::Release: {
      const HWND target = state.capture;
      state.capture = 0;
      if (target != 0 && IsWindow(target)) {
        SendMessage(target, WM_LBUTTONUP, 0, Relative(target, e.at));
      }
      return;
    }
    case MouseAction::WheelUp:
    case MouseAction::WheelDown: {
      const HWND target = open != 0 ? open : ChildAt(dlg, e.at);
      if (target == 0) return;
      const auto delta = static_cast<int16_t>(e.action == MouseAction::WheelUp ? kWheelDelta
                                                                              : -kWheelDelta);
      SendMessage(target, WM_MOUSEWHEEL, static_cast<WPARAM>(delta), Relative(target, e.at));
      return;
    }
  }
}

}  // namespace qelt::user

int16_t WINAPI GetKeyState(int16_t nVirtKey) {
  const qelt::user::HeldModifiers& held = qelt::user::g_held;
  const bool down = (nVirtKey == VK_SHIFT && held.shift) || (nVirtKey == VK_CONTROL && held.ctrl) ||
                    (nVirtKey == VK_MENU && held.alt);
  return down ? static_cast<int16_t>(0x8000) : 0;
}
