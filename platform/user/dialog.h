// Inside the user module: what the message box needs of the dialog manager.
#ifndef QELTCFG_PLATFORM_USER_DIALOG_H
#define QELTCFG_PLATFORM_USER_DIALOG_H

#include <optional>

#include "platform/user/user.h"
#include "platform/windows.h"

namespace qelt::user {

// The frame of the dialog that `hwnd` is or belongs to, painted as it stands now (its
// procedure sees the WM_CTLCOLOR of the painting, as on Windows when a window over it moves);
// nullopt when it belongs to no dialog that DialogBoxParam runs.
std::optional<Grid> PaintDialogFrame(HWND hwnd);

// Rows and columns of a dialog's frame around its client area: the border, and above the
// client area the caption bar and the separator under it.
inline constexpr int kFrameLeft = 1;
inline constexpr int kFrameTop = 3;
inline constexpr int kFrameExtraWidth = 2;
inline constexpr int kFrameExtraHeight = 4;

// Draws a window's frame: border, caption bar with the system-menu box "[-]" (when
// `systemMenu`), the caption text, and the separator under the bar.
void DrawCaptionFrame(Grid& grid, Rect r, std::string_view caption, bool systemMenu);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_DIALOG_H
