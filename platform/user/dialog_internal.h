// Inside the dialog manager: what its files share. dialog.cpp runs the modal loop, makes the
// dialog and paints it; dialog_input.cpp turns the screen's keys and mouse into messages;
// dialog_navigation.cpp moves between the controls (GetNextDlgTabItem, GetNextDlgGroupItem).
#ifndef QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H
#define QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H

#include "platform/user/user.h"
#include "platform/user/window.h"
#include "platform/windows.h"

namespace qelt::user {

struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  int16_t result = 0;
  int16_t defaultId = IDOK;  // the template's default push button
  HWND capture = 0;          // the control that got the mouse press
  bool closeBoxPressed = false;
};

inline LRESULT DialogCode(HWND hwnd, WPARAM vk = 0) {
  return hwnd ? SendMessage(hwnd, WM_GETDLGCODE, vk, 0) : 0;
}

inline bool IsPushButton(HWND hwnd) {
  return (DialogCode(hwnd) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Whether the control itself is shown: the dialog is not yet while WM_INITDIALOG runs.
inline bool IsShown(HWND hwnd) { return (GetWindowStyle(hwnd) & WS_VISIBLE) != 0; }

inline bool IsTabStop(HWND hwnd) {
  return (GetWindowStyle(hwnd) & WS_TABSTOP) != 0 && IsShown(hwnd) && IsWindowEnabled(hwnd);
}

// The dialog's control that is or holds `hwnd` (a combo box holds its edit field); 0 for a
// window outside the dialog.
inline HWND ControlOf(HWND dlg, HWND hwnd) {
  for (HWND w = hwnd; w != 0; w = GetParent(w)) {
    if (GetParent(w) == dlg) return w;
  }
  return 0;
}

// The dialog's control that has the focus, or holds the window that has it.
inline HWND FocusedChild(HWND dlg) { return ControlOf(dlg, GetFocus()); }

inline void Command(HWND dlg, int16_t id, HWND control, int code) {
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(control, code));
}

inline void Cancel(HWND dlg) { Command(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL), BN_CLICKED); }

// The combo box whose list is open, and the list's rectangle (when `rect` is given).
HWND OpenList(HWND dlg, Rect* rect);

// One event of the screen, as the dialog's messages (dialog_input.cpp).
void HandleKey(HWND dlg, const InputEvent& e);
void HandleMouse(HWND dlg, DialogState& state, const InputEvent& e);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H
