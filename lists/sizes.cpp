/*
 * Fills the point-size lists and keeps the sizes typed into the dialog within range. The standard
 * sizes go in first, in ascending order, and InsertSizeInOrder relies on that order to place one
 * more. Numbers are turned into text in the shared g_workBuffer, so each use overwrites the last.
 */
#include "dialog/resource.h"
#include "lists/lists.h"
#include "settings/buffers.h"
#include "settings/settings.h"

const int16_t PointSizeTable[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 0};

void FillSizeList(HWND hwndList) {
  for (const int16_t* size = PointSizeTable; *size != 0; size++) {
    wsprintf(g_workBuffer, "%d", *size);
    SendMessage(hwndList, CB_ADDSTRING, 0, (LPARAM)(LPCSTR)g_workBuffer);
  }
}

void InsertSizeInOrder(HWND hwndList, int16_t size) {
  if (size == 0) return;
  wsprintf(g_workBuffer, "%d", size);
  // A prefix search: 1 finds "10", so a size whose text begins an item's is taken as present.
  if (SendMessage(hwndList, CB_FINDSTRING, (WPARAM)-1, (LPARAM)(LPCSTR)g_workBuffer) != CB_ERR)
    return;

  int16_t count = (int16_t)SendMessage(hwndList, CB_GETCOUNT, 0, 0);
  for (int16_t index = 0; index < count; index++) {
    // Read into g_itemBuffer, because g_workBuffer still holds the text to insert. With the
    // standard sizes, 13 stops at 14 and goes in before it.
    SendMessage(hwndList, CB_GETLBTEXT, (WPARAM)index, (LPARAM)(LPSTR)g_itemBuffer);
    // Compared unsigned, so a negative size goes after every item.
    if ((WORD)DecimalValue(g_itemBuffer) > (WORD)size) {
      SendMessage(hwndList, CB_INSERTSTRING, (WPARAM)index, (LPARAM)(LPCSTR)g_workBuffer);
      return;
    }
  }
  // Index -1 appends: the list is empty or no item is larger, as for 30 after 26.
  SendMessage(hwndList, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)(LPCSTR)g_workBuffer);
}

int16_t ClampPointSize(int16_t size) {
  if (size < MIN_POINT_SIZE) return MIN_POINT_SIZE;
  if (size > MAX_POINT_SIZE) return MAX_POINT_SIZE;
  return size;
}

static void NormalizeSizeField(HWND hwndDlg, int16_t id) {
  GetDlgItemText(hwndDlg, id, g_workBuffer, sizeof g_workBuffer);
  if (g_workBuffer[0] == '\0') return;
  SetDlgItemInt(hwndDlg, id, (UINT)ClampPointSize(DecimalValue(g_workBuffer)), FALSE);
}

void NormalizeSizeFields(HWND hwndDlg) {
  NormalizeSizeField(hwndDlg, IDC_BASE_SIZE);
  NormalizeSizeField(hwndDlg, IDC_NEW_SIZE);
}
