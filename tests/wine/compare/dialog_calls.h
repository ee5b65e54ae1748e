// Runs a batch of dialog-manager cases and prints what each call did, the same on both
// platforms: each case is a dialog made from a template in memory, run modally, with calls
// made from inside its loop and keys delivered through it.
//
// Input, one line each (texts in hex, as in batch.h; ID is a control identifier, "dialog" the
// dialog itself, "none" no window):
//   case NAME                       begins a case, printed back
//   item CLASS STYLE ID X Y CX CY TEXT   a control of the template (CLASS: button, edit,
//                                   static, combobox; STYLE in hex, WS_CHILD and WS_VISIBLE
//                                   included)
//   init WHAT ...                   done in WM_INITDIALOG, in order: "focus ID", "check ID",
//                                   "uncheck ID", "radio FIRST LAST ID" (CheckRadioButton),
//                                   "disable ID", "hide ID", "add ID TEXT" (CB_ADDSTRING),
//                                   "select ID N" (CB_SETCURSEL), "text ID TEXT", "result N"
//                                   (what WM_INITDIALOG returns; 1 when not given)
//   run                             makes the dialog; prints "open" and the state
// and then the calls, each printing its result, then the focus and the notifications that
// the dialog procedure was sent since the call before:
//   focus ID                        SetFocus
//   tab FROM PREVIOUS               GetNextDlgTabItem
//   group FROM PREVIOUS             GetNextDlgGroupItem
//   send TARGET MESSAGE WPARAM LPARAM   SendMessage; MESSAGE by its name (the platform's
//                                   value), WPARAM and LPARAM numbers, an ID as "id:ID",
//                                   a text buffer of 256 bytes as "buffer", a text as
//                                   "text:HEX"
//   key NAME [shift|alt]            a key through the dialog's loop: tab, return, escape,
//                                   up, down, left, right, home, end, pgup, pgdn, space,
//                                   back, delete, f4
//   char HEX                        a typed character through the dialog's loop
//   end                             ends the dialog
// The focus prints as the control that has it, "ID/edit" for a combo box's edit field.
#ifndef QELTCFG_TESTS_WINE_COMPARE_DIALOG_CALLS_H
#define QELTCFG_TESTS_WINE_COMPARE_DIALOG_CALLS_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "win_api.h"

namespace qelt::compare {

// A dialog template as DialogBoxIndirect takes it and a .res file holds it.
using TemplateBytes = std::vector<unsigned char>;

// What the dialog's loop is to deliver next.
struct DialogInput {
  bool isChar = false;
  unsigned key = 0;  // a virtual key, or the character
  bool shift = false;
  bool alt = false;
};

class DialogBatch {
 public:
  DialogBatch(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  // Reads the next case up to its "run": its template. False at the batch's end.
  bool NextCase(TemplateBytes& templ);
  // Runs the case's calls until one that the dialog's loop must deliver (true, `input`), or
  // the case's end (false: the caller ends the dialog).
  bool Step(HWND dlg, DialogInput& input);
  // The dialog procedure's share: WM_INITDIALOG and the notifications.
  INT_PTR Procedure(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
  // The case's dialog, once WM_INITDIALOG has come.
  HWND dialog() const { return dialog_; }

 private:
  void Init(HWND dlg);
  std::string Call(HWND dlg, const std::vector<std::string>& w, DialogInput& input, bool& deliver);

  std::istream& in_;
  std::ostream& out_;
  std::vector<std::vector<std::string>> init_;
  std::vector<std::string> notes_;
  std::string pending_;  // the line of a key being delivered, printed when it is done
  bool opened_ = false;
  HWND dialog_ = 0;
  INT_PTR initResult_ = TRUE;
};

// The batch that BatchDialogProc serves: a dialog procedure has no context of its own.
DialogBatch*& CurrentDialogBatch();
INT_PTR CALLBACK BatchDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

#ifdef _WIN32
// Windows' side (dialog_driver_win32.cpp): each case with DialogBoxIndirectParam, the calls
// made at a message the dialog posts itself, the keys posted to the window with the focus.
void RunDialogBatchOnWindows(std::istream& in, std::ostream& out);
#endif

}  // namespace qelt::compare

#endif
