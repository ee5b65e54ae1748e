// Inside the dialog manager: what its files share. dialog.cpp runs the modal loop, makes the
// dialog and paints it; dialog_input.cpp turns the screen's keys and mouse into messages;
// dialog_navigation.cpp moves between the controls (GetNextDlgTabItem, GetNextDlgGroupItem);
// system_menu.cpp is the menu of the caption bar's box.
#ifndef QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H
#define QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H

#include "platform/user/system_menu.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "platform/windows.h"

namespace qelt::user {

struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  int16_t result = 0;
  int16_t defaultId = IDOK;  // DM_GETDEFID's: the template's default push button, or IDOK; 0 none
  HWND capture = 0;          // the control that got the mouse press
  SystemMenu systemMenu;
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

// The control that the focus goes to when the dialog itself gets it, and after WM_INITDIALOG
// returns TRUE: the first tab stop, or with none the first control, as on Windows.
HWND FirstFocus(HWND dlg);
// The focus moved by the dialog manager (keys, WM_NEXTDLGCTL), as DlgSetFocus on Windows: an
// edit field's text is selected, and the default look follows the focus (ShowDefaultLook).
void MoveFocus(HWND dlg, HWND control);
// Windows gives the default look to a push button while the dialog manager has put the focus
// on it, and back to the dialog's default button when the focus is on anything else.
void ShowDefaultLook(HWND dlg);

// The combo box whose list is open, and the list's rectangle (when `rect` is given).
HWND OpenList(HWND dlg, Rect* rect);

// One event of the screen, as the dialog's messages (dialog_input.cpp).
void HandleKey(HWND dlg, const InputEvent& e);
void HandleMouse(HWND dlg, DialogState& state, const InputEvent& e);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_DIALOG_INTERNAL_H
