// Moving between a dialog's controls: GetNextDlgTabItem and GetNextDlgGroupItem, which the
// dialog manager's keys follow, and CheckRadioButton.
#include <algorithm>
#include <vector>

#include "platform/user/dialog_internal.h"
#include "platform/user/window.h"

using qelt::user::GetWindowStyle;

extern "C" {

HWND WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = qelt::user::GetChildWindows(hwndDlg);
  const auto n = static_cast<long>(children.size());
  if (n == 0) return 0;
  hwndCtl = qelt::user::ControlOf(hwndDlg, hwndCtl);
  const auto at = std::find(children.begin(), children.end(), hwndCtl);
  const long start = at != children.end() ? at - children.begin() : (fPrevious ? 0 : n - 1);
  for (long step = 1; step <= n; ++step) {
    const long i = ((start + (fPrevious ? -step : step)) % n + n) % n;
    if (qelt::user::IsTabStop(children[static_cast<std::size_t>(i)])) {
      return children[static_cast<std::size_t>(i)];
    }
  }
  return at != children.end() ? hwndCtl : 0;
}

// As on Windows, every control of the group counts, statics and frames too: only hidden and
// disabled ones are skipped.
HWND WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = qelt::user::GetChildWindows(hwndDlg);
  hwndCtl = qelt::user::ControlOf(hwndDlg, hwndCtl);
  const auto self = std::find(children.begin(), children.end(), hwndCtl);
  if (self == children.end()) return 0;
  auto first = self;
  while (first != children.begin() && (GetWindowStyle(*first) & WS_GROUP) == 0) --first;
  auto last = self + 1;
  while (last != children.end() && (GetWindowStyle(*last) & WS_GROUP) == 0) ++last;
  const std::vector<HWND> group(first, last);
  const auto n = static_cast<long>(group.size());
  const long start = std::find(group.begin(), group.end(), hwndCtl) - group.begin();
  for (long step = 1; step < n; ++step) {
    const HWND next = group[static_cast<std::size_t>(((start + (fPrevious ? -step : step)) % n + n) % n)];
    if (qelt::user::IsShown(next) && IsWindowEnabled(next)) return next;
  }
  return hwndCtl;
}

// Checks the button `idCheckButton` and clears every other control whose identifier lies
// from idFirstButton to idLastButton; no notification, as on Windows.
void WINAPI CheckRadioButton(HWND hwndDlg, int16_t idFirstButton, int16_t idLastButton,
                             int16_t idCheckButton) {
  for (HWND child : qelt::user::GetChildWindows(hwndDlg)) {
    const int16_t id = GetDlgCtrlID(child);
    if (id < idFirstButton || id > idLastButton) continue;
    SendMessage(child, BM_SETCHECK, id == idCheckButton ? 1 : 0, 0);
  }
}

}  // extern "C"

