// The Win32 helper of the comparisons, run under Wine:
//   compare_helper profile BATCH RUNDIR OUT   the profile calls of BATCH (profile_calls.h)
//   compare_helper fonts OUT                  the screen's faces (font_calls.h)
// It prints to OUT, a file, because Wine's own processes may keep a pipe open after the end.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "font_calls.h"
#include "profile_calls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: compare_helper profile BATCH RUNDIR OUT | fonts OUT\n";
    return 2;
  }
  const std::string what = argv[1];
  if (what == "profile" && argc == 5) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    qelt::compare::RunProfileBatch(in, out, {argv[3], windows, '\\'});
    return in.bad() || !out ? 1 : 0;
  }
  if (what == "fonts" && argc == 3) {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    qelt::compare::PrintScreenFaces(out);
    return out ? 0 : 1;
  }
  std::cerr << "compare_helper: unknown command " << what << "\n";
  return 2;
}
