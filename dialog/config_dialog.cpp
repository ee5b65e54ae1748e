#include "dialog/config_dialog.h"

#include "dialog/resource.h"
#include "lists/lists.h"
#include "settings/buffers.h"
#include "settings/settings.h"

WORD g_lastHelpId;

void UpdateHelpLine(HWND hwndDlg) {
  HWND focus = GetFocus();
  if (focus == 0) return;
  int16_t id = GetDlgCtrlID(focus);
  if (id == 0) return;
  if (LoadString(g_hInstance, (UINT)id, g_workBuffer, sizeof g_workBuffer) == 0) return;
  if ((WORD)id == g_lastHelpId) return;
  g_lastHelpId = (WORD)id;
  SetDlgItemText(hwndDlg, IDC_HELP_LINE, g_workBuffer);
}

// Adds a face to a face list in its sorted place. The specified list ends with "?", after its
// sorted faces; a sorted insertion would take "?" for one of them and could place the face
// after it, so "?" is taken out while the face goes in, then put back last.
static LRESULT AddFace(HWND hwndDlg, int16_t faceId, LPCSTR face) {
  static const char kAnyFace[] = "?";
  LRESULT anyFace =
      SendDlgItemMessage(hwndDlg, faceId, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)kAnyFace);
  if (anyFace != CB_ERR) SendDlgItemMessage(hwndDlg, faceId, CB_DELETESTRING, (WPARAM)anyFace, 0);
  LRESULT index = SendDlgItemMessage(hwndDlg, faceId, CB_ADDSTRING, 0, (LPARAM)face);
  if (anyFace != CB_ERR)
    SendDlgItemMessage(hwndDlg, faceId, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)kAnyFace);
  return index;
}

// Shows a face and size from the file in one font row.
static void ShowFontSpec(HWND hwndDlg, int16_t faceId, int16_t sizeId, const FontSpec* font) {
  SendDlgItemMessage(hwndDlg, faceId, CB_SETCURSEL, 0, 0);
  if (font->face[0] != '\0') {
    // The face as the file holds it: a prefix match would pick "Helvetica" for "Helv", and a
    // face the screen lacks would fall back to the first item, and OK would then overwrite the
    // user's setting unasked. A face no item equals is added, so it is written back as it was.
    LRESULT index = SendDlgItemMessage(hwndDlg, faceId, CB_FINDSTRINGEXACT, (WPARAM)-1,
                                       (LPARAM)(LPCSTR)font->face);
    if (index == CB_ERR) index = AddFace(hwndDlg, faceId, font->face);
    if (index >= 0) SendDlgItemMessage(hwndDlg, faceId, CB_SETCURSEL, (WPARAM)index, 0);
  }

  InsertSizeInOrder(GetDlgItem(hwndDlg, sizeId), font->size);
  SendDlgItemMessage(hwndDlg, sizeId, CB_SETCURSEL, 4, 0);
  if (font->size != 0) SetDlgItemInt(hwndDlg, sizeId, (UINT)font->size, FALSE);
}

void LoadSettings(HWND hwndDlg) {
  ReadSettings();
  SendDlgItemMessage(hwndDlg, IDC_AUTO_SELECT, BM_SETCHECK, g_settings.autoSelect, 0);
  ShowFontSpec(hwndDlg, IDC_BASE_FACE, IDC_BASE_SIZE, &g_settings.baseFont);
  ShowFontSpec(hwndDlg, IDC_NEW_FACE, IDC_NEW_SIZE, &g_settings.newFont);
  CheckRadioButton(hwndDlg, IDC_LANG_AUTO, IDC_LANG_ENGLISH, (int16_t)g_settings.buttonLang);
  NormalizeSizeFields(hwndDlg);
  ShowFontRows(hwndDlg);
}

static BOOL IsChecked(HWND hwndDlg, int16_t id) {
  return LOWORD(SendDlgItemMessage(hwndDlg, id, BM_GETCHECK, 0, 0)) != 0;
}

// Reads one font row. The size is clamped as leaving its field would: Enter confirms the
// dialog without moving the focus, so the field may still hold what was typed.
static void GatherFontSpec(HWND hwndDlg, int16_t faceId, int16_t sizeId, FontSpec* font) {
  BOOL translated;
  GetDlgItemText(hwndDlg, faceId, font->face, sizeof font->face);
  font->size = ClampPointSize((int16_t)GetDlgItemInt(hwndDlg, sizeId, &translated, FALSE));
}

BOOL SaveSettings(HWND hwndDlg) {
  g_settings.autoSelect = IsChecked(hwndDlg, IDC_AUTO_SELECT) ? 1 : 0;
  GatherFontSpec(hwndDlg, IDC_BASE_FACE, IDC_BASE_SIZE, &g_settings.baseFont);
  GatherFontSpec(hwndDlg, IDC_NEW_FACE, IDC_NEW_SIZE, &g_settings.newFont);
  if (IsChecked(hwndDlg, IDC_LANG_AUTO))
    g_settings.buttonLang = IDC_LANG_AUTO;
  else if (IsChecked(hwndDlg, IDC_LANG_JAPANESE))
    g_settings.buttonLang = IDC_LANG_JAPANESE;
  else
    g_settings.buttonLang = IDC_LANG_ENGLISH;
  return WriteSettings();
}

// Tells the user that QELT.INI was not written: the Windows directory, the file's name and the
// system's reason. The dialog stays open, so OK can be tried again or the dialog cancelled.
static void ReportSaveFailure(HWND hwndDlg, DWORD error) {
  char directory[512];
  char reason[256];
  char caption[128];
  // First, since asking the dialog for its caption runs this procedure, whose help line
  // refresh uses the work buffer.
  GetWindowText(hwndDlg, caption, sizeof caption);
  if (GetWindowsDirectory(directory, sizeof directory) >= sizeof directory) directory[0] = '\0';
  if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                    reason, sizeof reason, NULL) == 0)
    reason[0] = '\0';
  // The system's texts end with a line break of their own.
  for (int n = lstrlen(reason); n > 0 && (reason[n - 1] == '\r' || reason[n - 1] == '\n'); n--)
    reason[n - 1] = '\0';
  if (LoadString(g_hInstance, IDS_SAVE_FAILED, g_itemBuffer, sizeof g_itemBuffer) == 0)
    g_itemBuffer[0] = '\0';
  wsprintf(g_workBuffer, "%s\n\n%s\n%s\n%s", (LPCSTR)g_itemBuffer, (LPCSTR)directory,
           (LPCSTR)SETTINGS_FILE, (LPCSTR)reason);
  MessageBox(hwndDlg, g_workBuffer, caption, MB_OK | MB_ICONEXCLAMATION);
}

void ShowFontRows(HWND hwndDlg) {
  static const int16_t kRowControls[] = {
      IDC_BASE_FACE_LABEL, IDC_BASE_POINT_LABEL, IDC_NEW_FACE_LABEL, IDC_NEW_POINT_LABEL,
      IDC_BASE_FACE,       IDC_BASE_SIZE,        IDC_NEW_FACE,       IDC_NEW_SIZE,
  };
  BOOL automatic = IsChecked(hwndDlg, IDC_AUTO_SELECT);
  for (int16_t id : kRowControls) {
    BOOL baseRow = id == IDC_BASE_FACE_LABEL || id == IDC_BASE_POINT_LABEL ||
                   id == IDC_BASE_FACE || id == IDC_BASE_SIZE;
    // The base row while automatic selection is on, the specified row while it is off.
    ShowWindow(GetDlgItem(hwndDlg, id), (baseRow == automatic) ? SW_SHOWNORMAL : SW_HIDE);
  }
}

void ClampSizeField(HWND hwndDlg, int16_t id) {
  BOOL translated;
  UINT size = GetDlgItemInt(hwndDlg, id, &translated, FALSE);
  SetDlgItemInt(hwndDlg, id, (UINT)ClampPointSize((int16_t)size), FALSE);
}

static void OpenDialog(HWND hwndDlg) {
  FillFaceList(ANSI_CHARSET, GetDlgItem(hwndDlg, IDC_BASE_FACE));
  FillFaceList(SHIFTJIS_CHARSET, GetDlgItem(hwndDlg, IDC_NEW_FACE));
  SendDlgItemMessage(hwndDlg, IDC_NEW_FACE, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)(LPCSTR) "?");
  FillSizeList(GetDlgItem(hwndDlg, IDC_BASE_SIZE));
  FillSizeList(GetDlgItem(hwndDlg, IDC_NEW_SIZE));
  LoadSettings(hwndDlg);
}

extern "C" EXPORT INT_PTR CALLBACK DADOVERURIDLG(HWND hwndDlg, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  (void)lParam;  // Win32 packs all of WM_COMMAND that is read here into wParam
  UpdateHelpLine(hwndDlg);
  switch (message) {
    case WM_INITDIALOG:
      OpenDialog(hwndDlg);
      return TRUE;  // the platform puts the focus on the first tab-stop control
    case WM_COMMAND:
      // Windows 3.x and Win32 pack the identifier and the notification differently.
      switch (GET_WM_COMMAND_ID(wParam, lParam)) {
        case IDOK:
          if (SaveSettings(hwndDlg))
            EndDialog(hwndDlg, 0);
          else
            ReportSaveFailure(hwndDlg, GetLastError());
          break;
        case IDCANCEL:
          EndDialog(hwndDlg, 0);
          break;
        case IDC_AUTO_SELECT:
          ShowFontRows(hwndDlg);
          break;
        case IDC_BASE_SIZE:
        case IDC_NEW_SIZE:
          if (GET_WM_COMMAND_CMD(wParam, lParam) == CBN_KILLFOCUS)
            ClampSizeField(hwndDlg, (int16_t)GET_WM_COMMAND_ID(wParam, lParam));
          break;
      }
      return TRUE;
  }
  return FALSE;
}
