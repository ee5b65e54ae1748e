// The Windows build: the system's "platform/windows.h" is Windows itself. This directory is on
// the include path of the Windows build only, ahead of the source tree, so that the system's
// code includes this header where the Linux build gives it the stand-in's.
#ifndef QELTCFG_PLATFORM_WINDOWS_H
#define QELTCFG_PLATFORM_WINDOWS_H

#include <windows.h>

#include "platform/win32/portability.h"

#endif
