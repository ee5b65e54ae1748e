// The dialog and the control that a test finds through the focus. As on Windows, the focus of
// a combo box with an edit field is on that field, a child of the combo box: the control is
// the dialog's child that has the focus or holds the window that has it.
#ifndef QELTCFG_TESTS_SUPPORT_FOCUSED_CONTROL_H
#define QELTCFG_TESTS_SUPPORT_FOCUSED_CONTROL_H

#include "platform/windows.h"

namespace qelt::testing {

// The top-level window (the dialog) of the window with the focus; 0 with no focus.
inline HWND FocusedDialog() {
  HWND w = GetFocus();
  while (w != 0 && GetParent(w) != 0) w = GetParent(w);
  return w;
}

// The dialog's control that has the focus or holds it; 0 when none has it.
inline HWND FocusedControl() {
  const HWND dialog = FocusedDialog();
  HWND w = GetFocus();
  while (w != 0 && GetParent(w) != dialog) w = GetParent(w);
  return w;
}

}  // namespace qelt::testing

#endif
