// Reaching a dialog's controls by identifier, and their texts and numbers.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/user/controls.h"
#include "platform/user/window.h"
#include "platform/windows.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" {

HWND WINAPI GetDlgItem(HWND hwndDlg, int16_t idControl) {
  for (HWND child : qelt::user::GetChildWindows(hwndDlg)) {
    if (qelt::user::GetWindowId(child) == idControl) return child;
  }
  return 0;
}

int16_t WINAPI GetDlgCtrlID(HWND hwnd) { return qelt::user::GetWindowId(hwnd); }

LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int16_t idDlgItem, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam) {
  const HWND item = GetDlgItem(hwndDlg, idDlgItem);
  return item ? SendMessage(item, uMsg, wParam, lParam) : 0;
}

int16_t WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int16_t cbMax) {
  if (lpsz == nullptr || cbMax <= 0) return 0;
  lpsz[0] = '\0';
  return static_cast<int16_t>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(cbMax), reinterpret_cast<LPARAM>(lpsz)));
}

void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz) {
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpsz ? lpsz : ""));
}

int16_t WINAPI GetDlgItemText(HWND hwndDlg, int16_t idControl, LPSTR lpsz, int16_t cbMax) {
  return GetWindowText(GetDlgItem(hwndDlg, idControl), lpsz, cbMax);
}

void WINAPI SetDlgItemText(HWND hwndDlg, int16_t idControl, LPCSTR lpsz) {
  SetWindowText(GetDlgItem(hwndDlg, idControl), lpsz);
}

// Leading blanks are skipped, then an optional sign and the decimal digits up to the first
// other character: "12abc" reads as 12. No digits, or a number outside 16 bits (-32768..32767
// signed; unsigned, a magnitude above 65535), gives 0 and FALSE in *lpfTranslated. Unsigned,
// a '-' is taken as Windows takes it: the number wraps round, "-1" reads as 65535.
UINT WINAPI GetDlgItemInt(HWND hwndDlg, int16_t idControl, BOOL FAR* lpfTranslated,
                          BOOL fSigned) {
  if (lpfTranslated) *lpfTranslated = FALSE;
  const HWND item = GetDlgItem(hwndDlg, idControl);
  if (item == 0) return 0;
  const std::string text = qelt::user::WindowTextOf(item);
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const long limit = fSigned ? (negative ? 32768 : 32767) : 65535;
  long value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (text[i] - '0');
    if (value > limit) return 0;
  }
  if (!digits) return 0;
  if (lpfTranslated) *lpfTranslated = TRUE;
  return static_cast<UINT>(negative ? -value : value);  // unsigned: modulo 2^16
}

void WINAPI SetDlgItemInt(HWND hwndDlg, int16_t idControl, UINT uValue, BOOL fSigned) {
  char buffer[8];
  if (fSigned) std::snprintf(buffer, sizeof buffer, "%d", static_cast<int16_t>(uValue));
  else std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(uValue));
  SetDlgItemText(hwndDlg, idControl, buffer);
}

void WINAPI CheckDlgButton(HWND hwndDlg, int16_t idButton, UINT uCheck) {
  SendDlgItemMessage(hwndDlg, idButton, BM_SETCHECK, uCheck, 0);
}

UINT WINAPI IsDlgButtonChecked(HWND hwndDlg, int16_t idButton) {
  return static_cast<UINT>(SendDlgItemMessage(hwndDlg, idButton, BM_GETCHECK, 0, 0));
}

}  // extern "C"
