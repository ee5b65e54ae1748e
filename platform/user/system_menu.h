// Inside the user module: the system menu of a dialog with WS_SYSMENU, which its box "[-]" at
// the left of the caption bar opens, as on Windows 3.1:
//  1. Alt+Space, or a press on the box, opens the menu with its first item highlighted; a
//     double click on the box (a second press within kDoubleClickTime) closes the dialog
//     (SC_CLOSE).
//  2. In the open menu, Up and Down move over the items (the greyed ones too), wrapping; Enter
//     or Space chooses the highlighted item, a letter the item whose access key it is. A
//     greyed item chosen closes the menu and does nothing; a letter of no item does nothing.
//  3. A press on an item highlights it and its release chooses it (a greyed one does nothing);
//     a press outside the menu closes it and then acts where it is, a press on the box closes
//     it.
//  4. Esc closes the menu and leaves the box selected: Enter, Up, Down or Alt+Space open the
//     menu again, Esc or a press anywhere ends the menu; other keys do nothing meanwhile.
//  5. Alt+F4 closes the dialog, the menu open or not.
// A chosen item is the WM_SYSCOMMAND of its command, sent to the dialog. The items are those of
// a dialog of Windows 3.1: 移動 (greyed: the dialog keeps its place, centred on the screen)
// and 閉じる, Alt+F4.
#ifndef QELTCFG_PLATFORM_USER_SYSTEM_MENU_H
#define QELTCFG_PLATFORM_USER_SYSTEM_MENU_H

#include <chrono>
#include <optional>

#include "platform/user/user.h"
#include "platform/windows.h"

namespace qelt::user {

// Two presses on the box within this time are a double click (Windows' default).
inline constexpr std::chrono::milliseconds kDoubleClickTime{500};

struct SystemMenu {
  enum class Mode : std::uint8_t {
    Closed,
    BoxSelected,  // the menu was closed with Esc: the next key still goes to it
    Open,
  };
  Mode mode = Mode::Closed;
  int highlighted = 0;  // the item, while open
  // When the box was last pressed, for the double click that closes: the terminal reports
  // presses and releases alone.
  std::optional<std::chrono::steady_clock::time_point> boxPressed;
};

// Whether the dialog has the box: it has WS_SYSMENU and a caption bar wide enough for it.
bool HasSystemMenu(HWND dlg);
// True when the key was the system menu's: it opened the menu, or the menu was open.
bool SystemMenuKey(HWND dlg, SystemMenu& menu, const InputEvent& e);
// True when the mouse event was the system menu's; false when the dialog should handle it,
// also after a press outside the menu has closed it.
bool SystemMenuMouse(HWND dlg, SystemMenu& menu, const InputEvent& e);
// The selected box, or the open menu under it, drawn over the dialog's painted frame, with
// the cursor on the highlighted item.
void PaintSystemMenu(Grid& grid, const SystemMenu& menu);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_SYSTEM_MENU_H
