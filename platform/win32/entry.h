// The Windows build's process entry, which a program's main hands what is its own.
#ifndef QELTCFG_PLATFORM_WIN32_ENTRY_H
#define QELTCFG_PLATFORM_WIN32_ENTRY_H

#include <windows.h>

namespace qelt::win32 {

struct Program {
  // The mutex that a running copy holds, one per session ("Local\\NAME").
  const char* singleCopyMutex;
  decltype(&WinMain) winMain;
};

// What Windows 3.x did before WinMain that Win32 does not: tells WinMain of another running
// copy as a previous instance. Returns WinMain's result, the exit code.
int RunProgram(const Program& program);

}  // namespace qelt::win32

#endif  // QELTCFG_PLATFORM_WIN32_ENTRY_H
