#include "dialog/config_dialog.h"
#include "dialog/resource.h"

HINSTANCE g_hInstance;

INT PASCAL WinMain(HINSTANCE hinst, HINSTANCE hinstPrev, LPSTR lpszCmdLine, INT nCmdShow) {
  (void)lpszCmdLine;
  (void)nCmdShow;
  g_hInstance = hinst;
  // One copy at a time: a second one ends at once and shows nothing.
  if (hinstPrev != 0) return 0;
  DialogBoxParam(hinst, MAKEINTRESOURCE(IDD_CONFIG), NULL, DADOVERURIDLG, 0);
  return 0;
}
