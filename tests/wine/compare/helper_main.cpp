// The Win32 helper of the comparisons, run under Wine:
//   compare_helper profile BATCH RUNDIR OUT   the profile calls of BATCH (profile_calls.h)
//   compare_helper fonts OUT                  the screen's faces (font_calls.h)
//   compare_helper combo BATCH OUT            combo box calls (combo_calls.h) on a hidden
//                                             window's sorted list and size field
//   compare_helper dialog BATCH OUT           dialog-manager cases (dialog_calls.h)
// It prints to OUT, a file, because Wine's own processes may keep a pipe open after the end.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "combo_calls.h"
#include "dialog_calls.h"
#include "font_calls.h"
#include "profile_calls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: compare_helper profile BATCH RUNDIR OUT | fonts OUT | combo BATCH OUT | "
                 "dialog BATCH OUT\n";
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
  if (what == "combo" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // A hidden parent, with the face list and the size field of the dialog's template.
    const HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                        instance, nullptr);
    const HWND list = CreateWindowExA(0, "COMBOBOX", "",
                                      WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL,
                                      0, 0, 200, 200, parent, reinterpret_cast<HMENU>(qelt::compare::kSortedListId), instance, nullptr);
    CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0, 30,
                    60, 200, parent, reinterpret_cast<HMENU>(qelt::compare::kSizeFieldId), instance, nullptr);
    if (!parent || !list) return 3;
    qelt::compare::RunComboBatch(in, out, {parent, list, qelt::compare::kSizeFieldId});
    DestroyWindow(parent);
    return out ? 0 : 1;
  }
  if (what == "dialog" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    qelt::compare::RunDialogBatchOnWindows(in, out);
    return out ? 0 : 1;
  }
  std::cerr << "compare_helper: unknown command " << what << "\n";
  return 2;
}
