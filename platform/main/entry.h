// The process entry: what Windows does before WinMain, for any program over the platform. A
// program's main hands it what is the program's own: its name, its title, the profile file
// that it edits, its compiled resources and its WinMain.
#ifndef QELTCFG_PLATFORM_MAIN_ENTRY_H
#define QELTCFG_PLATFORM_MAIN_ENTRY_H

#include <cstdint>
#include <span>

#include "platform/windows.h"

namespace qelt::main {

struct Program {
  // For the program's messages on standard error, and its single-copy lock (`<name>.lock`).
  const char* name;
  // The terminal window's title.
  const char* title;
  // The profile file that the program edits, named as it hands it to the profile functions;
  // the path line under the dialog shows where it lies.
  const char* profileFile;
  // The compiled resources (.res), which the loader hands to the user module for the instance.
  std::span<const std::uint8_t> resources;
  decltype(&WinMain) winMain;
  // What `--version` shows after the name, and what `--help` shows, in English and in Japanese
  // (the locale chooses); the program then ends with 0, having opened nothing. Every other
  // argument is the command line that WinMain is given.
  const char* version;
  const char* usage;
  const char* usageJapanese;
};

// Answers --help and --version; otherwise makes the instance, registers the program's
// resources, finds whether another copy of the program runs for this user (and says so on
// standard error when one does), opens the terminal and calls the program's WinMain, whose
// result is the exit status. `argc` and `argv` are main's.
int RunProgram(int argc, char** argv, const Program& program);

}  // namespace qelt::main

#endif  // QELTCFG_PLATFORM_MAIN_ENTRY_H
