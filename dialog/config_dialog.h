// The configuration dialog and the program's entry.
#ifndef QELTCFG_DIALOG_CONFIG_DIALOG_H
#define QELTCFG_DIALOG_CONFIG_DIALOG_H

#include "platform/windows.h"

// The help text that the help line shows: the identifier of its control, 0 while empty.
extern WORD g_lastHelpId;
// The program's instance, for its resources.
extern HINSTANCE g_hInstance;

#ifdef __cplusplus
extern "C" {
#endif
EXPORT INT_PTR CALLBACK DADOVERURIDLG(HWND hwndDlg, UINT message, WPARAM wParam,
                                      LPARAM lParam);
#ifdef __cplusplus
}
#endif

void UpdateHelpLine(HWND hwndDlg);
void LoadSettings(HWND hwndDlg);
// FALSE when QELT.INI could not be written; GetLastError then tells why.
BOOL SaveSettings(HWND hwndDlg);
void ShowFontRows(HWND hwndDlg);
void ClampSizeField(HWND hwndDlg, int16_t id);

#endif
