// The Windows 3.x interface of qeltcfg: the one header through which the system's code
// (settings/, lists/, dialog/) reaches the platform.
//
// Types have their Windows 3.x widths: int, UINT, BOOL, WORD, WPARAM and handles are 16 bits,
// LONG and DWORD 32 bits, so the 16-bit arithmetic that the callers rely on (an index of -1
// passed as a WPARAM, a size read back as a signed 16-bit number) comes from the types.
// The one exception is LPARAM: on Windows 3.x it holds a far pointer in 32 bits; here it must
// hold a native pointer, so it is pointer-wide, and its low 32 bits carry what a LONG would.
#ifndef QELTCFG_PLATFORM_WINDOWS_H
#define QELTCFG_PLATFORM_WINDOWS_H

#include <stdint.h>

// Calling-convention and pointer-size keywords of 16-bit Windows; nothing to do here.
#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
// A function that the platform calls back, visible in the program's dynamic symbol table.
#define EXPORT __attribute__((visibility("default")))

typedef int16_t BOOL;  // int of Windows 3.x
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t UINT;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef UINT WPARAM;
typedef intptr_t LPARAM;
typedef LONG LRESULT;
typedef char FAR* LPSTR;
typedef const char FAR* LPCSTR;
typedef void FAR* LPVOID;

// Win32's names for what Windows 3.x spelled int and BOOL, so that one declaration of WinMain
// and of each callback is right on both: the platform's own int; a dialog procedure's result
// (BOOL on Windows 3.x, hence its width); the font type that EnumFonts hands its callback.
typedef int16_t INT;
typedef BOOL INT_PTR;
typedef int16_t FONTTYPE;

typedef UINT HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HDC;
typedef HANDLE HICON;

#ifndef NULL
#define NULL 0
#endif
#define FALSE 0
#define TRUE 1

#define LOBYTE(w) ((BYTE)(w))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define LOWORD(l) ((WORD)(DWORD)(l))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | (((DWORD)((WORD)(high))) << 16)))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))

// WM_COMMAND as Windows 3.x packs it: the identifier in wParam, the control's window in the low
// word of lParam and the notification in its high word. (Win32 packs the identifier and the
// notification into wParam; its headers give the same names for its packing.)
#define GET_WM_COMMAND_ID(wp, lp) ((WORD)(wp))
#define GET_WM_COMMAND_HWND(wp, lp) ((HWND)LOWORD(lp))
#define GET_WM_COMMAND_CMD(wp, lp) HIWORD(lp)

// ---- Window messages ---------------------------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_NEXTDLGCTL 0x0028
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSEWHEEL 0x020A  // not in Windows 3.x; the terminal reports a wheel
#define WM_VSCROLL 0x0115
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_USER 0x0400

#define SC_CLOSE 0xF060

// WM_GETDLGCODE results.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004  // the same bit: the control wants this key's message
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// WM_CTLCOLOR types (high word of lParam).
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F4 0x73

// ---- Window styles -------------------------------------------------------------------------
#define WS_POPUP ((DWORD)0x80000000)
#define WS_CHILD ((DWORD)0x40000000)
#define WS_VISIBLE ((DWORD)0x10000000)
#define WS_DISABLED ((DWORD)0x08000000)
#define WS_CAPTION ((DWORD)0x00C00000)
#define WS_BORDER ((DWORD)0x00800000)
#define WS_VSCROLL ((DWORD)0x00200000)
#define WS_SYSMENU ((DWORD)0x00080000)
#define WS_GROUP ((DWORD)0x00020000)
#define WS_TABSTOP ((DWORD)0x00010000)
#define DS_MODALFRAME ((DWORD)0x80)

#define SS_LEFT ((DWORD)0x00)
#define SS_CENTER ((DWORD)0x01)
#define SS_RIGHT ((DWORD)0x02)
#define SS_BLACKFRAME ((DWORD)0x07)
#define SS_NOPREFIX ((DWORD)0x80)

#define BS_PUSHBUTTON ((DWORD)0x00)
#define BS_DEFPUSHBUTTON ((DWORD)0x01)
#define BS_CHECKBOX ((DWORD)0x02)
#define BS_AUTOCHECKBOX ((DWORD)0x03)
#define BS_RADIOBUTTON ((DWORD)0x04)
#define BS_AUTORADIOBUTTON ((DWORD)0x09)

#define CBS_SIMPLE ((DWORD)0x0001)
#define CBS_DROPDOWN ((DWORD)0x0002)
#define CBS_DROPDOWNLIST ((DWORD)0x0003)
#define CBS_AUTOHSCROLL ((DWORD)0x0040)
#define CBS_SORT ((DWORD)0x0100)

// ---- Control messages and notifications --------------------------------------------------
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0

#define CB_GETEDITSEL (WM_USER + 0)
#define CB_LIMITTEXT (WM_USER + 1)
#define CB_SETEDITSEL (WM_USER + 2)
#define CB_ADDSTRING (WM_USER + 3)
#define CB_DELETESTRING (WM_USER + 4)
#define CB_GETCOUNT (WM_USER + 6)
#define CB_GETCURSEL (WM_USER + 7)
#define CB_GETLBTEXT (WM_USER + 8)
#define CB_GETLBTEXTLEN (WM_USER + 9)
#define CB_INSERTSTRING (WM_USER + 10)
#define CB_RESETCONTENT (WM_USER + 11)
#define CB_FINDSTRING (WM_USER + 12)
#define CB_SELECTSTRING (WM_USER + 13)
#define CB_SETCURSEL (WM_USER + 14)
#define CB_SHOWDROPDOWN (WM_USER + 15)
#define CB_GETDROPPEDSTATE (WM_USER + 23)
#define CB_FINDSTRINGEXACT (WM_USER + 24)  // Windows 3.1
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_OKAY 0

#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8        // Windows 3.1
#define CBN_SELENDOK 9       // Windows 3.1
#define CBN_SELENDCANCEL 10  // Windows 3.1

#define ES_AUTOHSCROLL ((DWORD)0x0080)

#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_LIMITTEXT (WM_USER + 21)
#define EM_CANUNDO (WM_USER + 22)
#define EM_UNDO (WM_USER + 23)
#define EM_EMPTYUNDOBUFFER (WM_USER + 29)

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400

// Scroll-bar codes of WM_VSCROLL (low word of wParam on Win32; wParam on Windows 3.x).
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// ---- Dialogs, message boxes, ShowWindow ---------------------------------------------------
#define IDOK 1
#define IDCANCEL 2

// Messages of the dialog manager (Windows 3.0), and the mark in DM_GETDEFID's high word.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define MB_OK 0x0000
#define MB_ICONHAND 0x0010
#define MB_ICONEXCLAMATION 0x0030

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// ---- Fonts ---------------------------------------------------------------------------------
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define LF_FACESIZE 32

typedef struct tagLOGFONT {
  int16_t lfHeight;
  int16_t lfWidth;
  int16_t lfEscapement;
  int16_t lfOrientation;
  int16_t lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
} LOGFONT;
typedef LOGFONT FAR* LPLOGFONT;

typedef struct tagTEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
  int16_t tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int16_t tmOverhang;
  int16_t tmDigitizedAspectX;
  int16_t tmDigitizedAspectY;
} TEXTMETRIC;
typedef TEXTMETRIC FAR* LPTEXTMETRIC;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT(CALLBACK* FONTENUMPROC)(const LOGFONT FAR*, const TEXTMETRIC FAR*, FONTTYPE, LPARAM);

#ifdef __cplusplus
extern "C" {
#endif

// ---- KERNEL: profile files ----------------------------------------------------------------
int16_t WINAPI GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                LPSTR lpszReturnBuffer, int16_t cbReturnBuffer);
int16_t WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry,
                                       LPCSTR lpszDefault, LPSTR lpszReturnBuffer,
                                       int16_t cbReturnBuffer, LPCSTR lpszFilename);
BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                      LPCSTR lpszFilename);
BOOL WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString);
// The value read as a number: decimal, or hexadecimal after "0x", with a sign; nDefault when
// the key is missing or its value empty; 0 when it is no number.
UINT WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, INT nDefault,
                                 LPCSTR lpszFilename);
UINT WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, INT nDefault);

// ---- KERNEL: the Windows directory and the last error, as Win32 has them ------------------
// WritePrivateProfileString sets the last error when it fails; the flush (no section, key and
// value) returns FALSE whatever happens, as Windows documents, and sets the last error when
// the save fails, so a caller clears it first. Here the error numbers are the system's errno
// values, which FormatMessage turns into their text.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
// The directory in which a bare profile name lies, in Shift-JIS, without a final separator.
// The length, or the size needed (NUL included) when cbSize is too small. Line breaks, which
// no Windows path holds, are shown as ^J and ^M.
UINT WINAPI GetWindowsDirectory(LPSTR lpBuffer, UINT cbSize);

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
// FORMAT_MESSAGE_FROM_SYSTEM only: the text of an error number in Shift-JIS, ended by CR LF as
// Windows ends it; its length, or 0 when the buffer is too small or the flags ask for more.
DWORD WINAPI FormatMessage(DWORD dwFlags, const void FAR* lpSource, DWORD dwMessageId,
                           DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize, void FAR* lpArguments);

// The profile engine's own, for its tests: after a WritePrivateProfileString that returned
// FALSE, the system's reason (an errno value; 0 when the last write succeeded) and, in
// Shift-JIS, the full path of the file and the text of the reason.
int16_t WINAPI GetLastProfileError(LPCSTR lpszFilename, LPSTR lpszPath, int16_t cbPath,
                                   LPSTR lpszReason, int16_t cbReason);

int16_t WINAPI lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2);
int16_t WINAPI lstrlen(LPCSTR lpsz);

// ---- USER: text formatting, resources -----------------------------------------------------
int16_t FAR wsprintf(LPSTR lpszOutput, LPCSTR lpszFormat, ...);
int16_t WINAPI LoadString(HINSTANCE hinst, UINT idResource, LPSTR lpszBuffer,
                          int16_t cbBuffer);

// ---- USER: windows, dialogs and controls --------------------------------------------------
int16_t WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner,
                              DLGPROC dlgprc, LPARAM lParamInit);
void WINAPI EndDialog(HWND hwndDlg, int16_t nResult);
int16_t WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle);

LRESULT WINAPI SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int16_t idDlgItem, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam);
LRESULT WINAPI DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

HWND WINAPI GetDlgItem(HWND hwndDlg, int16_t idControl);
// The next (or previous) visible, enabled control with WS_TABSTOP after hwndCtl, wrapping;
// hwndCtl 0 starts before the first (after the last). hwndCtl itself when there is no other.
HWND WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious);
// The next (or previous) visible, enabled control in hwndCtl's group (from a WS_GROUP control
// up to the next one), wrapping within the group; hwndCtl itself when there is no other.
HWND WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious);
int16_t WINAPI GetDlgCtrlID(HWND hwnd);
HWND WINAPI GetFocus(void);
HWND WINAPI SetFocus(HWND hwnd);
// Shift, Ctrl or Alt (VK_SHIFT, VK_CONTROL, VK_MENU) held with the key being handled: the high
// bit set (a negative result); 0 for a key not held, and for any other key.
int16_t WINAPI GetKeyState(int16_t nVirtKey);
HWND WINAPI GetParent(HWND hwnd);

int16_t WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int16_t cbMax);
void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz);
int16_t WINAPI GetDlgItemText(HWND hwndDlg, int16_t idControl, LPSTR lpsz, int16_t cbMax);
void WINAPI SetDlgItemText(HWND hwndDlg, int16_t idControl, LPCSTR lpsz);
UINT WINAPI GetDlgItemInt(HWND hwndDlg, int16_t idControl, BOOL FAR* lpfTranslated,
                          BOOL fSigned);
void WINAPI SetDlgItemInt(HWND hwndDlg, int16_t idControl, UINT uValue, BOOL fSigned);

void WINAPI CheckRadioButton(HWND hwndDlg, int16_t idFirstButton, int16_t idLastButton,
                             int16_t idCheckButton);
void WINAPI CheckDlgButton(HWND hwndDlg, int16_t idButton, UINT uCheck);
UINT WINAPI IsDlgButtonChecked(HWND hwndDlg, int16_t idButton);

BOOL WINAPI ShowWindow(HWND hwnd, int16_t nCmdShow);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL fEnable);

// ---- GDI: fonts ----------------------------------------------------------------------------
HDC WINAPI CreateIC(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput,
                    const void FAR* lpvInitData);
int16_t WINAPI EnumFonts(HDC hdc, LPCSTR lpszFace, FONTENUMPROC fntenmprc, LPARAM lParam);
BOOL WINAPI DeleteDC(HDC hdc);

// ---- The program's entry, called by the platform's main ----------------------------------
INT PASCAL WinMain(HINSTANCE hinst, HINSTANCE hinstPrev, LPSTR lpszCmdLine, INT nCmdShow);

#ifdef __cplusplus
}
#endif

#endif  // QELTCFG_PLATFORM_WINDOWS_H
