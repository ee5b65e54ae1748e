// What the system's code needs beyond <windows.h> to build unchanged for Win32, as programs
// of Windows 3.x were ported: the names that mean one thing on both platforms.
#ifndef QELTCFG_PLATFORM_WIN32_PORTABILITY_H
#define QELTCFG_PLATFORM_WIN32_PORTABILITY_H

#include <windowsx.h>  // GET_WM_COMMAND_ID, GET_WM_COMMAND_CMD: WM_COMMAND's Win32 packing
#include <stdint.h>

#ifdef UNICODE
#error "qeltcfg's texts are Shift-JIS (code page 932): build it with the ANSI functions"
#endif

// The exported callbacks: the module definition exports them by name and ordinal, as the
// _export keyword of Windows 3.x did.
#define EXPORT

// The font type that EnumFonts hands its callback: an int on Windows 3.x, a DWORD on Win32.
typedef DWORD FONTTYPE;

#endif
