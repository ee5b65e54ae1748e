// The window core, inside the user module: handles, window classes and their procedures,
// messages, the focus. Controls and the dialog manager are built on it and reach each other
// only through messages, as on Windows.
#ifndef QELTCFG_PLATFORM_USER_WINDOW_H
#define QELTCFG_PLATFORM_USER_WINDOW_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/user/user.h"
#include "platform/windows.h"

namespace qelt::user {

// Class names are compared with case ignored, as on Windows.
inline constexpr std::string_view kButtonClass = "BUTTON";
inline constexpr std::string_view kStaticClass = "STATIC";
inline constexpr std::string_view kComboBoxClass = "COMBOBOX";
inline constexpr std::string_view kEditClass = "EDIT";
inline constexpr std::string_view kDialogClass = "#32770";

// Registers (or replaces) the procedure of a window class.
void RegisterWindowClass(std::string_view name, WNDPROC proc);

struct CreateParams {
  std::string_view className;
  std::string_view text;  // Shift-JIS
  DWORD style = 0;
  int16_t id = 0;         // the control identifier; a dialog's is 0
  HWND parent = 0;
  Rect rect;              // in cells of the dialog's grid; a combo box's is its field's row
  int dropRows = 0;       // a combo box: the item rows its open list may show below the
                          // field (its frame takes two rows more); 0: up to 8
};

// Creates a window of a registered class and sends it WM_CREATE (lParam: the CreateParams*);
// returns 0 when the class is unknown or WM_CREATE returns -1. Handles are 16 bits, never 0.
HWND CreateWindowFrom(const CreateParams& params);
// Destroys the window and its children (children first), each after WM_DESTROY.
void DestroyWindow(HWND hwnd);

DWORD GetWindowStyle(HWND hwnd);
void SetWindowStyle(HWND hwnd, DWORD style);
Rect GetWindowRect(HWND hwnd);
void SetWindowRect(HWND hwnd, Rect rect);
// The children of a window in creation order, which for a dialog is template order.
std::vector<HWND> GetChildWindows(HWND parent);

// The state that a control keeps behind its procedure: set on WM_CREATE, freed on WM_DESTROY.
void* GetWindowExtra(HWND hwnd);
void SetWindowExtra(HWND hwnd, void* extra);

// Input as the controls take it, sent by the dialog manager:
// - Mouse messages (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE,
//   WM_MOUSEWHEEL) carry a cell in lParam = MAKELPARAM(x, y), relative to the top-left of the
//   window's rect (client coordinates, as on Windows), x and y signed 16-bit: a combo box gets
//   clicks on its open list, which lies below its rect, as y >= 1. WM_MOUSEWHEEL: wParam is
//   the wheel's delta, signed 16-bit, 120 per notch (WHEEL_DELTA), positive for up.
// - WM_CHAR / WM_SYSCHAR carry one Shift-JIS character: wParam = the byte, or for a
//   double-byte character the lead byte in the low byte and the trail byte in the high byte.
// - On WM_LBUTTONDOWN a button or a combo box takes the focus itself (SetFocus), as on
//   Windows; a static does not.
inline constexpr int kWheelDelta = 120;

// Private messages of the platform, outside the ranges of Windows' own messages.
// WM_PAINT is sent with lParam = Grid*: the window paints itself at its rectangle.
// Sent to a combo box by the dialog manager after everything else is painted, lParam = Grid*:
// the combo box paints its open list over the controls below it.
inline constexpr UINT kMsgPaintPopup = 0x7F00;
// Asked of a combo box: lParam = Rect*; fills in the rectangle of its open list and returns 1,
// or returns 0 when the list is closed.
inline constexpr UINT kMsgGetPopupRect = 0x7F01;
// Asked of a static control: returns its access key (the letter between the bytes 0x1E and
// 0x1F of its text), upper case, or 0 when it has none.
inline constexpr UINT kMsgGetAccessKey = 0x7F02;
// Asked of any control: the cells that it draws beside its text ("[X]" of a check box, the
// brackets of a push button), so that the layout gives it room to show the text whole. 0 for
// none (DefWindowProc's answer).
inline constexpr UINT kMsgGetMarkCells = 0x7F03;
// Asked of any control: how the layout places it. A line of text (DefWindowProc's answer), a
// frame or rectangle with its edges on rows of their own, or a combo box's field with its
// list below it.
inline constexpr UINT kMsgGetLayoutKind = 0x7F06;
inline constexpr LRESULT kLayoutText = 0;
inline constexpr LRESULT kLayoutFrame = 1;
inline constexpr LRESULT kLayoutComboBox = 2;
// Asked of a combo box whose list is open: lParam = ListView*; fills it in and returns 1, or
// returns 0 when the list is closed.
struct ListView {
  int top = 0;         // the first item shown
  int rows = 0;        // the item rows shown
  bool scrollBar = false;
};
inline constexpr UINT kMsgGetListView = 0x7F05;
// A style of an edit field that a combo box makes, which gives the combo box its list's keys
// (no public style of Windows 3.x has this bit).
inline constexpr DWORD kEditInComboBox = 0x0200;
// Sent to a combo box once the layout has placed it: wParam = the item rows its open list may
// show below the field.
inline constexpr UINT kMsgSetDropRows = 0x7F04;

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_WINDOW_H
