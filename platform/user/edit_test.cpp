// The EDIT class on its own: what it tells its parent, its selection, its clipboard and undo,
// and the keys that it leaves to the combo box it belongs to. (Typing and painting are tested
// through the combo box, which holds its text in one.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/user/testing_internal.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

using namespace testing_internal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int16_t kId = 7;

class EditTest : public ParentedTest {
 public:
  HWND Edit(DWORD style = 0) {
    edit_ = MakeControl(parent_, "EDIT", style, kId, {0, 0, 8, 1});
    return edit_;
  }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessage(edit_, msg, w, l); }
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Notification& n : Notifications()) codes.push_back(n.code);
    Notifications().clear();
    return codes;
  }
  HWND edit_ = 0;
};

TEST_F(EditTest, WhatTheUserChangesIsToldAndWhatCodeSetsIsNot) {
  Edit();
  SetFocus(edit_);
  EXPECT_THAT(Codes(), ElementsAre(EN_SETFOCUS));
  Send(WM_CHAR, 'a');
  Send(WM_CHAR, 'b');
  EXPECT_THAT(Codes(), ElementsAre(EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE));
  Send(WM_KEYDOWN, VK_LEFT);
  Send(WM_KEYDOWN, VK_HOME);
  Send(WM_KEYDOWN, VK_BACK);  // nothing before the caret
  EXPECT_THAT(Codes(), IsEmpty()) << "moving the caret changes nothing";
  SetWindowText(edit_, "xyz");
  Send(EM_SETSEL, 0, MAKELPARAM(0, -1));
  EXPECT_THAT(Codes(), IsEmpty());
  EXPECT_EQ(Send(EM_GETSEL), MAKELONG(0, 3));
  Send(WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(Text(edit_), "");
  EXPECT_THAT(Codes(), ElementsAre(EN_UPDATE, EN_CHANGE));
  SetFocus(0);
  EXPECT_THAT(Codes(), ElementsAre(EN_KILLFOCUS));
}

TEST_F(EditTest, ALimitStopsTypingButNotDeleting) {
  Edit();
  Send(EM_LIMITTEXT, 2);
  for (char c : std::string("abc")) Send(WM_CHAR, static_cast<WPARAM>(c));
  EXPECT_EQ(Text(edit_), "ab");
  Send(WM_KEYDOWN, VK_BACK);
  EXPECT_EQ(Text(edit_), "a");
}

// Ctrl+X, Ctrl+C and Ctrl+V arrive as control characters and cut, copy and paste the
// selection through the clipboard that every field shares; an empty selection copies nothing.
TEST_F(EditTest, CutCopyAndPasteGoThroughTheSharedClipboard) {
  Edit();
  SetFocus(edit_);
  SetWindowText(edit_, "12");
  Send(EM_SETSEL, 0, MAKELPARAM(0, -1));
  Codes();
  Send(WM_CHAR, 0x18);  // Ctrl+X
  EXPECT_EQ(Text(edit_), "");
  EXPECT_THAT(Codes(), ElementsAre(EN_UPDATE, EN_CHANGE));
  Send(WM_CHAR, 0x16);  // Ctrl+V
  Send(WM_CHAR, 0x16);
  EXPECT_EQ(Text(edit_), "1212");
  Send(WM_CHAR, 0x03);  // Ctrl+C, nothing selected: the clipboard keeps "12"
  const HWND other = MakeControl(parent_, "EDIT", 0, kId + 1, {0, 2, 8, 1});
  SetWindowText(other, "ab");
  SendMessage(other, EM_SETSEL, 0, MAKELPARAM(1, 1));
  SendMessage(other, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(other), "a12b") << "another field pastes the same text";
  SendMessage(other, EM_SETSEL, 0, MAKELPARAM(0, 2));
  SendMessage(other, WM_COPY, 0, 0);
  EXPECT_EQ(Text(other), "a12b") << "a copy changes nothing";
  Send(EM_SETSEL, 0, MAKELPARAM(0, 0));
  Send(EM_LIMITTEXT, 5);
  Send(WM_PASTE);
  EXPECT_EQ(Text(edit_), "a1212") << "no more than the limit leaves room for";
  Codes();
  Send(WM_CUT);  // nothing selected
  Send(WM_CLEAR);
  EXPECT_EQ(Text(edit_), "a1212");
  EXPECT_THAT(Codes(), IsEmpty());
}

// Windows' single undo: a run of typing, or of Backspace or Delete, is one edit; an undo puts
// back what the edit replaced, selected, and a second undo brings the edit back. A text set
// by code leaves nothing to undo.
TEST_F(EditTest, UndoTakesBackTheLastRunOfEditsAndASecondBringsItBack) {
  struct Case {
    const char* name;
    const char* edit;  // typed, but ^ Home, $ End, < Left, # Backspace, ~ Delete, = a text set
    const char* undone;
    LPARAM selection;  // EM_GETSEL after the undo
  };
  const std::vector<Case> cases = {
      {"typing over the selection", "23", "8", MAKELONG(0, 1)},
      {"typing on after the caret moved back into it", "2<3", "8", MAKELONG(0, 1)},
      {"typing elsewhere begins another edit", "$1^2", "81", MAKELONG(0, 0)},
      {"Backspace after typing begins another edit", "23#", "23", MAKELONG(1, 2)},
      {"Backspaces in a row are one edit", "$12##", "812", MAKELONG(1, 3)},
      {"Deletes in a row, and typing where they were, are one edit", "$12^~~x", "812",
       MAKELONG(0, 2)},
      {"a text set by code", "$1=", "9", MAKELONG(0, 0)},
  };
  const std::map<char, WPARAM> keys = {
      {'^', VK_HOME}, {'$', VK_END}, {'<', VK_LEFT}, {'#', VK_BACK}, {'~', VK_DELETE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edit();
    SetWindowText(edit_, "8");
    Send(EM_SETSEL, 0, MAKELPARAM(0, -1));
    for (const char* e = c.edit; *e != '\0'; ++e) {
      if (*e == '=') SetWindowText(edit_, "9");
      else if (keys.contains(*e)) Send(WM_KEYDOWN, keys.at(*e));
      else Send(WM_CHAR, static_cast<WPARAM>(*e));
    }
    const std::string edited = Text(edit_);
    Send(WM_CHAR, 0x1A);  // Ctrl+Z
    EXPECT_EQ(Text(edit_), c.undone);
    EXPECT_EQ(Send(EM_GETSEL), c.selection);
    Send(EM_UNDO);
    EXPECT_EQ(Text(edit_), edited) << "the second undo";
    DestroyWindow(edit_);
  }
}

// An undo tells of the change, and of a change once more; with nothing to undo only the
// latter, as Windows' field does.
TEST_F(EditTest, UndoTellsOfAChangeEvenWithNothingToUndo) {
  Edit();
  SetWindowText(edit_, "8");
  EXPECT_FALSE(Send(EM_CANUNDO));
  Send(WM_UNDO);
  EXPECT_THAT(Codes(), ElementsAre(EN_CHANGE));
  Send(WM_CHAR, '1');
  EXPECT_TRUE(Send(EM_CANUNDO));
  Codes();
  Send(WM_UNDO);
  EXPECT_THAT(Codes(), ElementsAre(EN_UPDATE, EN_CHANGE, EN_CHANGE));
  Send(EM_EMPTYUNDOBUFFER);
  EXPECT_FALSE(Send(EM_CANUNDO));
}

// A field of its own keeps every key; a combo box's field gives the list's keys to the combo
// box, and asks the dialog for Enter and Esc only while the list is open.
TEST_F(EditTest, AComboBoxsFieldLeavesTheListsKeysToIt) {
  const HWND combo = MakeControl(parent_, "COMBOBOX", CBS_DROPDOWN, 9, {0, 2, 8, 1});
  const HWND field = GetDlgItem(combo, 1001);
  ASSERT_NE(field, 0);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("6"));
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("7"));
  SendMessage(field, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Text(combo), "6");
  EXPECT_EQ(SendMessage(field, WM_GETDLGCODE, VK_RETURN, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  SendMessage(field, WM_KEYDOWN, VK_F4, 0);
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_NE(SendMessage(field, WM_GETDLGCODE, VK_RETURN, 0) & DLGC_WANTMESSAGE, 0);
  EXPECT_EQ(SendMessage(field, WM_GETDLGCODE, VK_TAB, 0) & DLGC_WANTMESSAGE, 0);
  SendMessage(field, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));

  Edit();
  SetWindowText(edit_, "12");
  Send(WM_KEYDOWN, VK_END);
  Send(WM_KEYDOWN, VK_UP);  // no list: nothing happens
  Send(WM_CHAR, '3');
  EXPECT_EQ(Text(edit_), "123");
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(Send(WM_GETDLGCODE, VK_RETURN) & DLGC_WANTMESSAGE, 0) << "not a combo box's field";
}

}  // namespace
}  // namespace qelt::user
