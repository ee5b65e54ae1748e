#include "lists/lists.h"
#include "settings/buffers.h"

static const char kFontSubstitutes[] = "FontSubstitutes";

HWND g_hwndFaceList;

extern "C" EXPORT INT CALLBACK CHECKCHARSET(const LOGFONT FAR* lpLogFont,
                                            const TEXTMETRIC FAR* lpTextMetric,
                                            FONTTYPE fontType, LPARAM lParam) {
  (void)lpTextMetric;
  (void)fontType;
  // "@" marks the vertical form of a Japanese face; it is not a face of its own to offer.
  if (lpLogFont->lfCharSet == LOBYTE(lParam) && lpLogFont->lfFaceName[0] != '@')
    SendMessage(g_hwndFaceList, CB_ADDSTRING, 0, (LPARAM)(LPCSTR)lpLogFont->lfFaceName);
  return 1;
}

void FillFaceList(BYTE charSet, HWND hwndList) {
  g_hwndFaceList = hwndList;
  HDC hdc = CreateIC("DISPLAY", NULL, NULL, NULL);
  EnumFonts(hdc, NULL, CHECKCHARSET, (LPARAM)charSet);
  DeleteDC(hdc);
  AddSubstituteFaces();
}

void AddSubstituteFaces(void) {
  // Every key name, each ended by a NUL, the list ended by an empty name.
  GetProfileString(kFontSubstitutes, NULL, "", g_workBuffer, sizeof g_workBuffer);
  for (LPSTR alias = g_workBuffer; *alias != '\0'; alias += lstrlen(alias) + 1) {
    GetProfileString(kFontSubstitutes, alias, "", g_itemBuffer, sizeof g_itemBuffer);
    // An empty target finds nothing, so neither an empty value nor a name cut off at the
    // buffer's end adds an alias. Each search also sees the aliases added before it.
    if (SendMessage(g_hwndFaceList, CB_FINDSTRING, (WPARAM)-1, (LPARAM)(LPCSTR)g_itemBuffer) !=
        CB_ERR)
      SendMessage(g_hwndFaceList, CB_ADDSTRING, 0, (LPARAM)(LPCSTR)alias);
  }
}
