// Moving between a dialog's controls: GetNextDlgTabItem and GetNextDlgGroupItem, which the
// dialog manager's keys follow, and CheckRadioButton. What they do from no control, from the
// dialog itself and past the last control is Windows' (Wine's), held against it in
// tests/wine/compare/dialog_compare_test.cpp.
#include <algorithm>
#include <vector>

#include "platform/user/dialog_internal.h"
#include "platform/user/window.h"

namespace {

using qelt::user::GetChildWindows;
using qelt::user::GetWindowStyle;

bool IsGroupStart(HWND hwnd) { return (GetWindowStyle(hwnd) & WS_GROUP) != 0; }

// The children as a ring: the index `steps` away from `from`, either way.
std::size_t Around(std::size_t from, long steps, std::size_t n) {
  const auto size = static_cast<long>(n);
  return static_cast<std::size_t>(((static_cast<long>(from) + steps) % size + size) % size);
}

}  // namespace

extern "C" {

// From no control (or from the dialog) forward: the first tab stop; backward: none.
HWND WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = GetChildWindows(hwndDlg);
  const auto n = static_cast<long>(children.size());
  if (n == 0) return 0;
  hwndCtl = qelt::user::ControlOf(hwndDlg, hwndCtl);
  const auto at = std::find(children.begin(), children.end(), hwndCtl);
  if (at == children.end() && fPrevious) return 0;
  const long start = at != children.end() ? at - children.begin() : n - 1;
  for (long step = 1; step <= n; ++step) {
    const long i = ((start + (fPrevious ? -step : step)) % n + n) % n;
    if (qelt::user::IsTabStop(children[static_cast<std::size_t>(i)])) {
      return children[static_cast<std::size_t>(i)];
    }
  }
  return at != children.end() ? hwndCtl : 0;
}

// As on Windows, every control of the group counts, statics and frames too: only hidden and
// disabled ones are skipped. The controls form a ring, and a group runs from a WS_GROUP
// control to the next one: the controls before the first WS_GROUP belong to the last group.
// From no control (or from the dialog) forward: the first shown, enabled control; backward:
// none.
HWND WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = GetChildWindows(hwndDlg);
  const std::size_t n = children.size();
  hwndCtl = qelt::user::ControlOf(hwndDlg, hwndCtl);
  const auto self = std::find(children.begin(), children.end(), hwndCtl);
  if (self == children.end()) {
    if (fPrevious) return 0;
    for (HWND child : children) {
      if (qelt::user::IsShown(child) && IsWindowEnabled(child)) return child;
    }
    return 0;
  }
  const auto at = static_cast<std::size_t>(self - children.begin());
  std::size_t first = at;  // the group's start: back round the ring to a WS_GROUP control
  for (std::size_t k = 0; k < n && !IsGroupStart(children[first]); ++k)
    first = Around(first, -1, n);
  std::vector<HWND> group = {children[first]};
  for (std::size_t i = Around(first, 1, n); i != first && !IsGroupStart(children[i]);
       i = Around(i, 1, n)) {
    group.push_back(children[i]);
  }
  const std::size_t size = group.size();
  const auto start =
      static_cast<std::size_t>(std::find(group.begin(), group.end(), hwndCtl) - group.begin());
  for (std::size_t step = 1; step < size; ++step) {
    const HWND next =
        group[Around(start, fPrevious ? -static_cast<long>(step) : static_cast<long>(step), size)];
    if (qelt::user::IsShown(next) && IsWindowEnabled(next)) return next;
  }
  return hwndCtl;
}

// Checks the button `idCheckButton` and clears every other control whose identifier lies
// from idFirstButton to idLastButton; no notification, as on Windows.
void WINAPI CheckRadioButton(HWND hwndDlg, int16_t idFirstButton, int16_t idLastButton,
                             int16_t idCheckButton) {
  for (HWND child : GetChildWindows(hwndDlg)) {
    const int16_t id = GetDlgCtrlID(child);
    if (id < idFirstButton || id > idLastButton) continue;
    SendMessage(child, BM_SETCHECK, id == idCheckButton ? 1 : 0, 0);
  }
}

}  // extern "C"
