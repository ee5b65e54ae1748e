// The Windows interface the helpers are compiled against: the real one in the Win32 helpers,
// the stand-in's in the test programs on Linux.
#ifndef QELTCFG_TESTS_WINE_COMPARE_WIN_API_H
#define QELTCFG_TESTS_WINE_COMPARE_WIN_API_H

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/windows.h"
#endif

#endif
