// The Windows build's process entry: what Windows 3.x did before WinMain that Win32 does not.
// Win32 hands every program a null previous instance, so another running copy is found by a
// named mutex that lives as long as the copy that made it; the program's WinMain is then told
// of a previous instance as Windows 3.x told it, and keeps its own logic.
#include "platform/win32/entry.h"

#include <windows.h>

namespace {

// What WinMain gets of the command line: everything after the program's name and the blanks
// that follow it.
LPSTR CommandTail(LPSTR commandLine) {
  // The program's name comes first, in quotes when it holds blanks; the tail follows the
  // blanks after it.
  LPSTR p = commandLine;
  if (*p == '"') {
    for (++p; *p != '\0' && *p != '"'; ++p) {
    }
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace

namespace qelt::win32 {

int RunProgram(const Program& program) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  // Held until the process ends, however it ends: Windows closes the handle then.
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, program.singleCopyMutex);
  // The other copy's instance is not ours to know; our own, never null, stands for it.
  const HINSTANCE previous =
      mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS ? instance : nullptr;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;

  const int result = program.winMain(instance, previous, CommandTail(GetCommandLineA()), show);
  if (mutex != nullptr) CloseHandle(mutex);
  return result;
}

}  // namespace qelt::win32
