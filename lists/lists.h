// The choice lists of the dialog: the point-size lists and the face lists.
#ifndef QELTCFG_LISTS_LISTS_H
#define QELTCFG_LISTS_LISTS_H

#include "platform/windows.h"

#define MIN_POINT_SIZE 4
#define MAX_POINT_SIZE 127

// The standard sizes, ended by a 0 entry.
extern const int16_t PointSizeTable[];

// The face list that FillFaceList is filling; CHECKCHARSET and AddSubstituteFaces add to it.
extern HWND g_hwndFaceList;

// Adds the standard sizes to a size list, in table order.
void FillSizeList(HWND hwndList);
// Makes sure that a size (0: none) is among the list's items, at its numeric place.
void InsertSizeInOrder(HWND hwndList, int16_t size);
// The size limited to MIN_POINT_SIZE..MAX_POINT_SIZE.
int16_t ClampPointSize(int16_t size);
// Rewrites both size fields of the dialog with clamped values; an empty field stays empty.
void NormalizeSizeFields(HWND hwndDlg);

// Fills a face list with the screen's faces of one character set and their WIN.INI aliases.
void FillFaceList(BYTE charSet, HWND hwndList);
// Adds the [FontSubstitutes] aliases whose target face g_hwndFaceList already holds.
void AddSubstituteFaces(void);

#ifdef __cplusplus
extern "C" {
#endif
// The font enumeration's callback: adds a face of the wanted character set (the low byte of
// lParam) to g_hwndFaceList, unless it is the vertical "@" form. Always returns 1.
EXPORT INT CALLBACK CHECKCHARSET(const LOGFONT FAR* lpLogFont,
                                 const TEXTMETRIC FAR* lpTextMetric, FONTTYPE fontType,
                                 LPARAM lParam);
#ifdef __cplusplus
}
#endif

#endif
