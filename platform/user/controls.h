// Inside the window core and its controls: the procedures of the control classes that the
// core registers at start, and helpers that the controls share.
#ifndef QELTCFG_PLATFORM_USER_CONTROLS_H
#define QELTCFG_PLATFORM_USER_CONTROLS_H

#include <string>

#include "platform/windows.h"

namespace qelt::user {

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ComboBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The identifier a window was created with (0 for none).
int16_t GetWindowId(HWND hwnd);

// The whole window text, through WM_GETTEXTLENGTH and WM_GETTEXT.
std::string WindowTextOf(HWND hwnd);

// wParam of WM_CHAR as the Shift-JIS character it carries; empty when it is not one that can
// be typed (a control, a lone lead byte, a byte that is not Shift-JIS).
std::string TypedCharacter(WPARAM wParam);

// Sends WM_CTLCOLOR to the control's parent, as a control does when it paints; the answer
// (a brush on Windows) has no use in cells.
void SendCtlColor(HWND hwnd, UINT type);
// WM_COMMAND to the parent: wParam = the control's id, lParam = MAKELPARAM(hwnd, code).
void NotifyParent(HWND hwnd, int code);

}  // namespace qelt::user

#endif
