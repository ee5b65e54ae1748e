// Windows' side of the dialog comparison: each case runs modally (DialogBoxIndirectParam), as
// the stand-in's DialogBoxParam does. The dialog posts itself a message at WM_INITDIALOG; at
// it the batch makes its calls, up to a key, which is posted to the window with the focus and
// followed by the message again, so that the dialog's own loop (IsDialogMessage) takes the
// key before the next calls.
#include <windows.h>

#include "dialog_calls.h"

namespace qelt::compare {
namespace {

constexpr UINT kStep = WM_APP + 1;

void SetShift(bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

void Deliver(HWND dlg, const DialogInput& input) {
  SetShift(input.shift);
  const HWND target = GetFocus() != nullptr ? GetFocus() : dlg;
  if (input.isChar) {
    PostMessageA(target, WM_CHAR, input.key, 1);
  } else if (input.alt) {
    // With Alt held, as the keyboard sends it: bit 29 of lParam.
    PostMessageA(target, WM_SYSKEYDOWN, input.key, 0x20000001);
    PostMessageA(target, WM_SYSKEYUP, input.key, static_cast<LPARAM>(0xE0000001u));
  } else {
    PostMessageA(target, WM_KEYDOWN, input.key, 1);
    PostMessageA(target, WM_KEYUP, input.key, static_cast<LPARAM>(0xC0000001u));
  }
  PostMessageA(dlg, kStep, 0, 0);
}

INT_PTR CALLBACK DriverProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogBatch* batch = CurrentDialogBatch();
  if (msg == kStep) {
    MSG pending;
    // What a key brought (WM_CHAR from TranslateMessage) comes first.
    if (PeekMessageA(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) {
      PostMessageA(dlg, kStep, 0, 0);
      return TRUE;
    }
    SetShift(false);
    DialogInput input;
    if (batch->Step(dlg, input)) Deliver(dlg, input);
    else EndDialog(dlg, 0);
    return TRUE;
  }
  const INT_PTR result = batch->Procedure(dlg, msg, wParam, lParam);
  if (msg == WM_INITDIALOG) PostMessageA(dlg, kStep, 0, 0);
  return result;
}

}  // namespace

void RunDialogBatchOnWindows(std::istream& in, std::ostream& out) {
  DialogBatch batch(in, out);
  CurrentDialogBatch() = &batch;
  TemplateBytes templ;
  while (batch.NextCase(templ)) {
    // DialogBoxIndirectParam wants the template DWORD-aligned.
    std::vector<DWORD> aligned((templ.size() + 3) / 4);
    memcpy(aligned.data(), templ.data(), templ.size());
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                            reinterpret_cast<LPCDLGTEMPLATEA>(aligned.data()), nullptr, DriverProc,
                            0);
    out.flush();
  }
  CurrentDialogBatch() = nullptr;
}

}  // namespace qelt::compare
