// The EDIT class on its own: what it tells its parent, its selection, and the keys that it
// leaves to the combo box it belongs to. (Typing and painting are tested through the combo
// box, which holds its text in one.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
