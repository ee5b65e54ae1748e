/*
 * Tests the BUTTON control from outside: what it draws, what state it reports and what its parent
 * hears. Each test makes buttons under the fixture's parent, drives them with messages and window
 * calls, then reads the painted grid, the check or the recorded notifications. Notifications pile
 * up in order during a test, so one that wants a single step's must clear the list first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/testing_internal.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

using namespace testing_internal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ButtonTest : public ParentedTest {
 protected:
  HWND Button(DWORD style, int16_t id, Rect rect, std::string_view text = "") {
    return MakeControl(parent_, "BUTTON", style, id, rect, text);
  }
  // x and y count cells from the button's own corner, as the control's hit test reads them; the
  // default 0, 0 is inside unless the button has no size.
  static void Click(HWND b, int x = 0, int y = 0) {
    SendMessage(b, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
    SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
};

TEST_F(ButtonTest, CheckBoxesAndRadioButtonsShowTheirMarks) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1, {0, 0, 12, 1}, Sjis("ﾌｫﾝﾄ自動選択"));
  const HWND radio = Button(BS_AUTORADIOBUTTON, 2, {0, 1, 12, 1}, Sjis("自動判別"));
  Button(BS_AUTORADIOBUTTON, 3, {0, 2, 12, 1}, Sjis("英語"));
  SendMessage(check, BM_SETCHECK, 1, 0);
  SendMessage(radio, BM_SETCHECK, 1, 0);
  // The marker takes 3 of the 12 cells and leaves 9. The four half-width kana and two kanji fill
  // 8; the next kanji needs 2, so the last cell stays blank.
  EXPECT_THAT(Rows(Paint(parent_, 12, 3).ToText()), ElementsAre("[X]ﾌｫﾝﾄ自動 ", "(*)自動判別 ",
                                                               "( )英語     "));
  CheckDlgButton(parent_, 1, 0);
  SendMessage(radio, BM_SETCHECK, 0, 0);
  EXPECT_THAT(Rows(Paint(parent_, 12, 3).ToText()), ElementsAre("[ ]ﾌｫﾝﾄ自動 ", "( )自動判別 ",
                                                               "( )英語     "));
}

TEST_F(ButtonTest, TheFocusedButtonShowsItsTextSelectedAndTakesTheCursor) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1, {2, 0, 8, 1}, "Auto");
  const HWND ok = Button(BS_DEFPUSHBUTTON, IDOK, {0, 1, 8, 1}, Sjis("了解"));
  const HWND cancel = Button(BS_PUSHBUTTON, IDCANCEL, {8, 1, 8, 1}, Sjis("取消"));
  SetFocus(check);
  Grid grid = Paint(parent_, 16, 2);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("  [ ]Auto       ", "[ 了解 ][ 取消 ]"));
  // The cursor stands inside the marker, at 2 + 1 = 3. The text begins after the marker's 3 cells,
  // at 5, and it alone is drawn as selected.
  EXPECT_EQ(grid.cursor, (Point{3, 0}));
  EXPECT_EQ(grid.at(5, 0).role, Role::Selected);
  EXPECT_EQ(grid.at(2, 0).role, Role::Face);
  EXPECT_EQ(grid.at(1, 1).role, Role::DefaultButton);
  EXPECT_EQ(grid.at(9, 1).role, Role::Button);

  SetFocus(cancel);
  grid = Paint(parent_, 16, 2);
  // The button starts at 8 and its opening bracket with the space takes 2 cells, so the text and
  // the cursor are at 10.
  EXPECT_EQ(grid.cursor, (Point{10, 1})) << "on the text of the push button";
  EXPECT_EQ(grid.at(10, 1).role, Role::Selected);
  EXPECT_EQ(grid.at(5, 0).role, Role::Face);
  EXPECT_THAT(CtlColors(), ::testing::Contains(std::pair<HWND, UINT>(ok, CTLCOLOR_BTN)));
}

TEST_F(ButtonTest, PushButtonTextIsCutButKeepsItsBrackets) {
  // The brackets take 4 of the 7 cells and leave 3: one kanji fits, the next does not. The closing
  // bracket follows the text really put, so it starts at cell 4, not 5. The row is (3 - 1) / 2 =
  // 1.
  Button(BS_PUSHBUTTON, 1, {0, 0, 7, 3}, Sjis("了解取消"));
  EXPECT_THAT(Rows(Paint(parent_, 8, 3).ToText()), ElementsAre("        ", "[ 了 ]  ", "        "));
}

TEST_F(ButtonTest, AutoCheckBoxTogglesOnEveryKindOfClickAndNotifies) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1101, {0, 0, 10, 1}, "x");
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"mouse", [&] { Click(check, 4, 0); }},
      {"Space down and up", [&] {
         SendMessage(check, WM_KEYDOWN, VK_SPACE, 0);
         SendMessage(check, WM_KEYUP, VK_SPACE, 0);
       }},
      {"Space as a character", [&] { SendMessage(check, WM_CHAR, ' ', 0); }},
      {"Space down, its character, up: one click", [&] {
         SendMessage(check, WM_KEYDOWN, VK_SPACE, 0);
         // The key press has set spaceDown, so this character leaves the click to WM_KEYUP. A
         // second click would toggle the box back.
         SendMessage(check, WM_CHAR, ' ', 0);
         SendMessage(check, WM_KEYUP, VK_SPACE, 0);
       }},
  };
  LRESULT expected = 0;
  // The cases share one check box, so its expected check runs 1, 0, 1, 0; clearing the
  // notifications keeps each case's count apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notifications().clear();
    c.act();
    expected = !expected;
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), expected);
    EXPECT_EQ(IsDlgButtonChecked(parent_, 1101), expected);
    EXPECT_THAT(Notifications(), ElementsAre(Notification{1101, BN_CLICKED}));
  }
  EXPECT_EQ(GetFocus(), check) << "the click took the focus";
}

TEST_F(ButtonTest, NoClickWithoutBothHalvesInside) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1, {0, 0, 10, 1}, "x");
  SendMessage(check, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 0));
  // The width is 10, so cells 0 to 9 are inside and 10 is the first outside. This release still
  // ends the press, which is why the next one does nothing.
  SendMessage(check, WM_LBUTTONUP, 0, MAKELPARAM(10, 0));  // released past the right edge
  SendMessage(check, WM_LBUTTONUP, 0, MAKELPARAM(2, 0));   // an up without a down
  SendMessage(check, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 0);
  EXPECT_THAT(Notifications(), IsEmpty());
}

TEST_F(ButtonTest, ChecksSetByCodeSendNothing) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1, {0, 0, 10, 1});
  const HWND radio = Button(BS_AUTORADIOBUTTON, 2, {0, 1, 10, 1});
  SendMessage(check, BM_SETCHECK, 1, 0);
  CheckDlgButton(parent_, 2, 1);
  CheckDlgButton(parent_, 1, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1), 0u);
  EXPECT_EQ(SendMessage(radio, BM_GETCHECK, 0, 0), 1);
  EXPECT_THAT(Notifications(), IsEmpty());
}

// The language buttons of the dialog: a frame with WS_GROUP opens the group, the caption
// after the buttons (WS_GROUP) closes it; a radio button beyond it belongs to another group.
TEST_F(ButtonTest, AnAutoRadioButtonClearsTheOthersOfItsGroupOnly) {
  MakeControl(parent_, "STATIC", SS_BLACKFRAME | WS_GROUP, -1, {0, 0, 10, 5});
  const HWND autoLang = Button(BS_AUTORADIOBUTTON | WS_TABSTOP, 1201, {1, 1, 8, 1});
  const HWND japanese = Button(BS_AUTORADIOBUTTON, 1202, {1, 2, 8, 1});
  const HWND english = Button(BS_AUTORADIOBUTTON, 1203, {1, 3, 8, 1});
  MakeControl(parent_, "STATIC", SS_CENTER | WS_GROUP, -1, {10, 0, 4, 1}, "help");
  const HWND other = Button(BS_AUTORADIOBUTTON, 1300, {10, 1, 4, 1});
  // Both can be checked by code at once, since BM_SETCHECK leaves other buttons alone; only a
  // click clears the group.
  SendMessage(other, BM_SETCHECK, 1, 0);
  SendMessage(autoLang, BM_SETCHECK, 1, 0);

  // The group runs from the frame up to, not including, the caption. The frame is thus a member,
  // which is why the control asks each sibling for its dialog code and clears radio buttons only.
  Click(english);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1201), 0u);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1202), 0u);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1203), 1u);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1300), 1u) << "another group";
  SendMessage(japanese, WM_CHAR, ' ', 0);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1202), 1u);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1203), 0u);
  Click(japanese);  // clicking the checked one keeps it checked
  EXPECT_EQ(IsDlgButtonChecked(parent_, 1202), 1u);
  // Clearing the others adds no entries: three clicks give three, even the last, which changed no
  // check.
  EXPECT_THAT(Notifications(), ElementsAre(Notification{1203, BN_CLICKED}, Notification{1202, BN_CLICKED},
                                           Notification{1202, BN_CLICKED}));
}

TEST_F(ButtonTest, PlainCheckBoxAndPushButtonNotifyWithoutChangingThemselves) {
  const HWND plain = Button(BS_CHECKBOX, 5, {0, 0, 6, 1});
  const HWND radio = Button(BS_RADIOBUTTON, 6, {0, 1, 6, 1});
  const HWND push = Button(BS_PUSHBUTTON, IDCANCEL, {0, 2, 6, 1});
  // A click changes the check of the automatic types only; for these three it does no more than
  // notify.
  Click(plain);
  Click(radio);
  Click(push);
  SendMessage(push, BM_SETCHECK, 1, 0);
  EXPECT_EQ(SendMessage(plain, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(radio, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), 0) << "a push button has no check";
  EXPECT_THAT(Notifications(), ElementsAre(Notification{5, BN_CLICKED}, Notification{6, BN_CLICKED},
                                           Notification{IDCANCEL, BN_CLICKED}));
}

TEST_F(ButtonTest, DisabledButtonIgnoresClicks) {
  const HWND check = Button(BS_AUTOCHECKBOX, 1, {0, 0, 6, 1});
  EnableWindow(check, FALSE);
  // The press is refused before it takes the focus or sets pressed, so the release finds nothing
  // to complete. WM_CHAR makes its own test of the enabled state.
  Click(check);
  SendMessage(check, WM_CHAR, ' ', 0);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 0);
  EXPECT_THAT(Notifications(), IsEmpty());
  EXPECT_NE(GetFocus(), check);
}

TEST_F(ButtonTest, DialogCodesAndSetStyle) {
  struct Case {
    DWORD style;
    LRESULT code;
  };
  for (const Case& c : std::vector<Case>{{BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
                                         {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
                                         {BS_CHECKBOX, DLGC_BUTTON},
                                         {BS_AUTOCHECKBOX, DLGC_BUTTON},
                                         {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
                                         {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON}}) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    // The message goes to the handle, so it does not matter that these buttons share an id.
    EXPECT_EQ(SendMessage(Button(c.style, 1, {}), WM_GETDLGCODE, 0, 0), c.code);
  }
  const HWND ok = Button(BS_PUSHBUTTON | WS_TABSTOP, IDOK, {0, 0, 8, 1}, "OK");
  SendMessage(ok, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessage(ok, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  EXPECT_NE(GetWindowStyle(ok) & WS_TABSTOP, 0u) << "only the button's kind changes";
  // "[ OK ]" takes 6 of the 8 cells and starts at 1, so cell 2 is the blank after the bracket,
  // which carries the button's role too. With the focus the role would be Selected instead.
  EXPECT_EQ(Paint(parent_, 8, 1).at(2, 0).role, Role::DefaultButton);
  SendMessage(ok, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_EQ(Paint(parent_, 8, 1).at(2, 0).role, Role::Button);
}

}  // namespace
}  // namespace qelt::user
