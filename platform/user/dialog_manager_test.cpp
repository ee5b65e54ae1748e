// The dialog manager on a sample settings dialog (testing/sample_dialog.h), with a procedure
// of the test's that records what it is sent: the modal loop, the focus, the keyboard and the
// mouse.
//
// Rules under test, as Windows 3.x applies them:
//  1. Tab and Shift+Tab visit the visible, enabled WS_TABSTOP controls in template order and
//     wrap; hidden and disabled controls are skipped.
//  2. The arrow keys move within a WS_GROUP group and click the automatic radio button they
//     reach; a control that wants arrows (a combo box) keeps them.
//  3. Enter presses the default push button, or the focused push button; Esc, Alt+F4, a
//     double click on the system-menu box and a Close event are IDCANCEL.
//  4. Alt+letter (or the letter alone on a control that takes no characters) goes to the first
//     tab-stop control after the caption with that access key.
//  5. What the user does notifies (BN_CLICKED, CBN_SELCHANGE, CBN_KILLFOCUS); what code sets
//     does not.
//  6. The procedure sees WM_CTLCOLOR after every event, so it can follow the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/testing/sample_dialog_tests.h"
#include "tests/support/focused_control.h"

namespace qelt::user {
namespace {

struct Received {
  UINT msg;
  WPARAM wParam;
  WORD lo;
  WORD hi;
};

struct Recorder {
  std::vector<Received> messages;
  BOOL initResult = TRUE;
  bool endOnOkCancel = true;
  HWND dlg = 0;
  void (*onInit)(HWND) = nullptr;
};
Recorder* g_rec = nullptr;

BOOL CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Recorder& r = *g_rec;
  r.dlg = hwnd;
  r.messages.push_back({msg, wParam, LOWORD(lParam), HIWORD(lParam)});
  if (msg == WM_INITDIALOG) {
    if (r.onInit) r.onInit(hwnd);
    return r.initResult;
  }
  if (msg == WM_COMMAND && r.endOnOkCancel && (wParam == IDOK || wParam == IDCANCEL)) {
    EndDialog(hwnd, static_cast<int16_t>(100 + wParam));
    return TRUE;
  }
  return FALSE;
}

class DialogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowsForTesting();
    g_rec = &rec_;
  }
  void TearDown() override {
    g_rec = nullptr;
    ResetWindowsForTesting();
  }
  int16_t Run() { return RunSampleDialog(RecordingProc, 0x1234); }
  // The commands received, as (id, code).
  std::vector<std::pair<int, int>> Commands() const {
    std::vector<std::pair<int, int>> out;
    for (const Received& m : rec_.messages) {
      if (m.msg == WM_COMMAND) out.emplace_back(static_cast<int16_t>(m.wParam), m.hi);
    }
    return out;
  }
  // The focused control's id (a combo box's, when its edit field has the focus).
  static int FocusId() { return GetDlgCtrlID(qelt::testing::FocusedControl()); }
  // Records the focused control's id now, into `ids`.
  ScriptedScreen::Action NoteFocus(std::vector<int>& ids) {
    return [&ids] { ids.push_back(FocusId()); };
  }

  Recorder rec_;
  ScriptedScreen screen_;
};

TEST_F(DialogManagerTest, WithoutAScreenTheDialogFailsAtOnce) {
  SetScreen(nullptr);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(rec_.messages.empty());
  SetScreen(&screen_);
}

TEST_F(DialogManagerTest, AnUnknownTemplateFails) {
  EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(999), 0, RecordingProc, 0), -1);
  EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(DialogManagerTest, InitDialogComesFirstWithTheParameterAndFocusGoesToTheFirstTabStop) {
  int focusAtFirstWait = 0;
  screen_.Then([&] { focusAtFirstWait = FocusId(); }).Press(Key::Escape);
  EXPECT_EQ(Run(), 100 + IDCANCEL);
  ASSERT_FALSE(rec_.messages.empty());
  EXPECT_EQ(rec_.messages[0].msg, WM_INITDIALOG);
  EXPECT_EQ(rec_.messages[0].lo, 0x1234);
  EXPECT_EQ(focusAtFirstWait, sample::kCheckBox);
  EXPECT_FALSE(IsWindow(rec_.dlg)) << "the dialog is destroyed when it ends";
}

TEST_F(DialogManagerTest, InitDialogReturningFalseLeavesTheFocusAlone) {
  rec_.initResult = FALSE;
  HWND focus = 1;
  screen_.Then([&] { focus = GetFocus(); }).Press(Key::Escape);
  Run();
  EXPECT_EQ(focus, 0);
}

TEST_F(DialogManagerTest, TabVisitsTheTabStopsInTemplateOrderAndWraps) {
  std::vector<int> ids;
  screen_.Then(NoteFocus(ids));
  for (int i = 0; i < 8; ++i) screen_.Press(Key::Tab).Then(NoteFocus(ids));
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kCheckBox, sample::kFirstFace, sample::kFirstSize, sample::kSecondFace,
                                   sample::kSecondSize, sample::kRadio1, IDOK, IDCANCEL,
                                   sample::kCheckBox}));
}

TEST_F(DialogManagerTest, ShiftTabGoesBackAndWraps) {
  std::vector<int> ids;
  screen_.Press(Key::Tab, true).Then(NoteFocus(ids)).Press(Key::Tab, true).Then(NoteFocus(ids));
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{IDCANCEL, IDOK}));
}

TEST_F(DialogManagerTest, TabSkipsHiddenAndDisabledControls) {
  rec_.onInit = [](HWND dlg) {
    ShowWindow(GetDlgItem(dlg, sample::kFirstFace), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, sample::kFirstSize), SW_HIDE);
    EnableWindow(GetDlgItem(dlg, sample::kSecondFace), FALSE);
  };
  std::vector<int> ids;
  screen_.Press(Key::Tab).Then(NoteFocus(ids)).Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kSecondSize}));
}

TEST_F(DialogManagerTest, HiddenControlsAreNotDrawn) {
  rec_.onInit = [](HWND dlg) { ShowWindow(GetDlgItem(dlg, sample::kFirstFaceLabel), SW_HIDE); };
  screen_.Press(Key::Escape);
  Run();
  ASSERT_FALSE(screen_.frames().empty());
  const Grid& g = screen_.frames().front();
  EXPECT_FALSE(FindText(g, Sjis("基準ﾌｫﾝﾄ"))) << g.ToText();
  EXPECT_TRUE(FindText(g, Sjis("指定ﾌｫﾝﾄ"))) << g.ToText();
}

// As Windows (Wine) does it: every visible, enabled control of the group is a step, the
// group's frame too (it carries WS_GROUP and begins the group); a radio button reached is
// clicked, the frame is not, so the choice stays while the focus is on it.
TEST_F(DialogManagerTest, ArrowsMoveWithinTheRadioGroupAndClickTheButtonReached) {
  rec_.onInit = [](HWND dlg) { CheckRadioButton(dlg, sample::kRadio1, sample::kRadio3, sample::kRadio1); };
  std::vector<int> ids;
  std::vector<int> checked;
  auto noteChecked = [&] {
    for (int id : {sample::kRadio1, sample::kRadio2, sample::kRadio3}) {
      if (IsDlgButtonChecked(rec_.dlg, static_cast<int16_t>(id))) checked.push_back(id);
    }
  };
  for (int i = 0; i < 5; ++i) screen_.Press(Key::Tab);  // to 自動判別
  screen_.Then([&] { rec_.messages.clear(); });
  screen_.Press(Key::Down).Then(NoteFocus(ids)).Then(noteChecked);
  screen_.Press(Key::Right).Then(NoteFocus(ids)).Then(noteChecked);
  screen_.Press(Key::Down).Then(NoteFocus(ids)).Then(noteChecked);  // wraps to the frame
  screen_.Press(Key::Down).Then(NoteFocus(ids)).Then(noteChecked);
  screen_.Press(Key::Up).Then(NoteFocus(ids)).Then(noteChecked);
  screen_.Press(Key::Up).Then(NoteFocus(ids)).Then(noteChecked);
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kRadio2, sample::kRadio3, -1, sample::kRadio1, -1,
                                   sample::kRadio3}));
  EXPECT_EQ(checked, (std::vector<int>{sample::kRadio2, sample::kRadio3, sample::kRadio3,
                                       sample::kRadio1, sample::kRadio1, sample::kRadio3}));
  const auto commands = Commands();
  ASSERT_GE(commands.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(commands[static_cast<std::size_t>(i)].second, BN_CLICKED) << "click " << i;
  }
}

TEST_F(DialogManagerTest, TabIntoARadioGroupLandsOnItsCheckedButton) {
  rec_.onInit = [](HWND dlg) { CheckRadioButton(dlg, sample::kRadio1, sample::kRadio3, sample::kRadio3); };
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) screen_.Press(Key::Tab);
  screen_.Then(NoteFocus(ids));
  screen_.Press(Key::Tab).Press(Key::Tab, true).Then(NoteFocus(ids));  // back from OK
  bool englishStays = false;
  screen_.Press(Key::Space).Then([&] {  // confirms the choice, changes nothing
    englishStays = IsDlgButtonChecked(rec_.dlg, sample::kRadio3) != 0;
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kRadio3, sample::kRadio3}));
  EXPECT_TRUE(englishStays);
}

TEST_F(DialogManagerTest, ArrowsStayInTheirGroupAndAComboBoxKeepsThem) {
  std::vector<int> ids;
  // The check box's group begins at the caption "ﾌｫﾝﾄ設定" and holds its frame: Down steps
  // onto both, as on Windows, and comes back.
  screen_.Press(Key::Down).Then(NoteFocus(ids));
  screen_.Press(Key::Down).Then(NoteFocus(ids));
  screen_.Press(Key::Down).Then(NoteFocus(ids));
  screen_.Press(Key::Tab).Press(Key::Down).Then(NoteFocus(ids));  // the face list takes it
  screen_.Press(Key::Tab, true).Press(Key::Tab, true).Press(Key::Tab, true);  // to OK
  screen_.Press(Key::Right).Then(NoteFocus(ids));
  screen_.Press(Key::Right).Then(NoteFocus(ids));  // OK, Cancel: the group of the help line
  screen_.Press(Key::Right).Then(NoteFocus(ids));
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{-1, -1, sample::kCheckBox, sample::kFirstFace, IDCANCEL,
                                   sample::kHelpLine, IDOK}));
}

TEST_F(DialogManagerTest, SpaceTogglesTheCheckBoxOnceAndNotifies) {
  std::vector<UINT> checks;
  screen_.Press(Key::Space).Then([&] { checks.push_back(IsDlgButtonChecked(rec_.dlg, sample::kCheckBox)); });
  screen_.Press(Key::Space).Then([&] { checks.push_back(IsDlgButtonChecked(rec_.dlg, sample::kCheckBox)); });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(checks, (std::vector<UINT>{1, 0}));
  const auto commands = Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::pair<int, int>{sample::kCheckBox, BN_CLICKED}), 2);
}

TEST_F(DialogManagerTest, EnterPressesTheDefaultButtonOrTheFocusedOne) {
  struct Case {
    const char* name;
    int tabs;  // from the check box
    int result;
  } cases[] = {
      {"on the check box", 0, 100 + IDOK},
      {"on a size field", 2, 100 + IDOK},
      {"on Cancel", 7, 100 + IDCANCEL},
      {"on OK", 6, 100 + IDOK},
  };
  for (const Case& c : cases) {
    Recorder rec;
    g_rec = &rec;
    ScriptedScreen screen;
    for (int i = 0; i < c.tabs; ++i) screen.Press(Key::Tab);
    screen.Press(Key::Enter);
    EXPECT_EQ(RunSampleDialog(RecordingProc), c.result) << c.name;
    ResetWindowsForTesting();
  }
  g_rec = &rec_;
}

TEST_F(DialogManagerTest, TheFocusedPushButtonTakesTheDefaultLook) {
  struct Look {
    bool okDefault;
    bool cancelDefault;
  };
  std::vector<Look> looks;
  auto note = [&] {
    looks.push_back({(GetWindowStyle(GetDlgItem(rec_.dlg, IDOK)) & 0x0F) == BS_DEFPUSHBUTTON,
                     (GetWindowStyle(GetDlgItem(rec_.dlg, IDCANCEL)) & 0x0F) == BS_DEFPUSHBUTTON});
  };
  screen_.Then(note).Press(Key::Tab, true).Then(note).Press(Key::Tab).Then(note);
  screen_.Press(Key::Escape);
  Run();
  ASSERT_EQ(looks.size(), 3u);
  EXPECT_TRUE(looks[0].okDefault && !looks[0].cancelDefault) << "focus on the check box";
  EXPECT_TRUE(!looks[1].okDefault && looks[1].cancelDefault) << "focus on Cancel";
  EXPECT_TRUE(looks[2].okDefault && !looks[2].cancelDefault) << "focus back on the check box";
}

TEST_F(DialogManagerTest, EscAltF4CloseEventAndTheCloseBoxAreCancel) {
  struct Case {
    const char* name;
    std::function<void(ScriptedScreen&)> script;
  } cases[] = {
      {"Esc", [](ScriptedScreen& s) { s.Press(Key::Escape); }},
      {"Alt+F4", [](ScriptedScreen& s) { s.Press(Key::F4, false, true); }},
      {"Close", [](ScriptedScreen& s) { s.Send(InputEvent::CloseRequest()); }},
      {"close box double-clicked", [](ScriptedScreen& s) {
         s.Click({2, 1}).Send(InputEvent::Mouse(MouseAction::DoubleClick, {2, 1}));
       }},
  };
  for (const Case& c : cases) {
    Recorder rec;
    g_rec = &rec;
    ScriptedScreen screen;
    c.script(screen);
    EXPECT_EQ(RunSampleDialog(RecordingProc), 100 + IDCANCEL) << c.name;
    EXPECT_EQ(screen.closesAfterEnd(), 0) << c.name << ": the dialog stayed open after it";
    bool sawCancel = false;
    for (const Received& m : rec.messages) {
      if (m.msg == WM_COMMAND && m.wParam == IDCANCEL) {
        sawCancel = true;
        EXPECT_EQ(m.hi, BN_CLICKED) << c.name;
        EXPECT_NE(m.lo, 0) << c.name << ": the Cancel button's window";
      }
    }
    EXPECT_TRUE(sawCancel) << c.name;
    ResetWindowsForTesting();
  }
  g_rec = &rec_;
}

TEST_F(DialogManagerTest, ADialogThatIgnoresCancelEndsWhenInputHasEnded) {
  rec_.endOnOkCancel = false;
  EXPECT_EQ(Run(), -1);
  EXPECT_GE(screen_.closesAfterEnd(), 1);
}

TEST_F(DialogManagerTest, AccessKeysMoveToTheFirstTabStopAfterTheirCaption) {
  std::vector<int> ids;
  screen_.Press(Key::Tab);  // the base face list: wants characters
  screen_.Send(InputEvent::Char("l", true)).Then(NoteFocus(ids));
  screen_.Send(InputEvent::Char("F", true)).Then(NoteFocus(ids));
  screen_.Type("l").Then(NoteFocus(ids));  // the check box takes no characters
  screen_.Send(InputEvent::Char("z", true)).Then(NoteFocus(ids));  // no such key
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kRadio1, sample::kCheckBox, sample::kRadio1, sample::kRadio1}));
}

// A radio button's check carries the group's tab stop: Tab and the caption's access key
// both enter the group at its checked button, and a group with none checked has no tab stop.
TEST_F(DialogManagerTest, TabAndTheAccessKeyEnterARadioGroupAtItsCheckedButton) {
  struct Case {
    const char* name;
    int16_t checked;  // 0: none
    int16_t entered;  // where Tab from the second size field, and Alt+L, lead
  } cases[] = {
      {"the third checked", sample::kRadio3, sample::kRadio3},
      {"the first checked", sample::kRadio1, sample::kRadio1},
      {"none checked", 0, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    g_rec = &rec;
    static int16_t checked;
    checked = c.checked;
    rec.onInit = [](HWND dlg) {
      CheckRadioButton(dlg, sample::kRadio1, sample::kRadio3, checked);
      ShowWindow(GetDlgItem(dlg, sample::kSecondFace), SW_HIDE);
    };
    ScriptedScreen screen;
    std::vector<int> focus;
    for (int i = 0; i < 4; ++i) screen.Press(Key::Tab);  // the second face hidden
    screen.Then([&] { focus.push_back(FocusId()); });
    screen.Press(Key::Tab, true).Then([&] { focus.push_back(FocusId()); });
    screen.Send(InputEvent::Char("l", true)).Then([&] { focus.push_back(FocusId()); });
    screen.Press(Key::Escape);
    RunSampleDialog(RecordingProc);
    EXPECT_EQ(focus, (std::vector<int>{c.entered, sample::kSecondSize, c.entered}));
    ResetWindowsForTesting();
  }
  g_rec = &rec_;
}

TEST_F(DialogManagerTest, ACharacterTypedIntoAComboBoxIsNotAnAccessKey) {
  std::vector<int> ids;
  screen_.Press(Key::Tab).Press(Key::Tab).Type("l").Then(NoteFocus(ids)).Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kFirstSize}));
}

// A key's Shift, Ctrl and Alt are held (GetKeyState) while the key is handled, and only then;
// with Shift, the caret keys stretch an edit field's selection, as on Windows.
TEST_F(DialogManagerTest, ShiftHeldWithACaretKeyStretchesTheSelection) {
  std::vector<int16_t> held;
  auto note = [&held] {
    for (int16_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) held.push_back(GetKeyState(vk));
  };
  std::vector<LRESULT> selections;
  auto selection = [&selections] {
    selections.push_back(SendMessage(GetFocus(), EM_GETSEL, 0, 0));
  };
  screen_.Press(Key::Tab).Press(Key::Tab).Type("123").Then(note);
  screen_.Press(Key::Left, true).Press(Key::Left, true).Then(selection);
  screen_.Press(Key::Home, true).Then(selection);
  screen_.Press(Key::End).Press(Key::Home).Press(Key::End, true).Then(selection);
  screen_.Press(Key::Right, true).Then(selection);
  screen_.Press(Key::Left).Then(selection);
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(held, (std::vector<int16_t>{0, 0, 0})) << "nothing held between keys";
  EXPECT_EQ(selections, (std::vector<LRESULT>{MAKELONG(1, 3), MAKELONG(0, 3), MAKELONG(0, 3),
                                              MAKELONG(0, 3), MAKELONG(2, 2)}));
}

// The editing keys of Windows 3.x in an edit field: Shift+Delete cuts (or, with nothing
// selected, deletes the character before the caret), Ctrl+Insert copies, Shift+Insert pastes.
TEST_F(DialogManagerTest, ShiftDeleteCtrlInsertAndShiftInsertCutCopyAndPaste) {
  std::vector<std::string> texts;
  auto note = [&texts] {
    char text[16];
    GetWindowText(GetFocus(), text, sizeof text);
    texts.emplace_back(text);
  };
  screen_.Press(Key::Tab).Press(Key::Tab).Type("12").Press(Key::Home).Press(Key::End, true);
  screen_.Send(InputEvent::Press(Key::Insert, false, false, true));  // Ctrl+Insert
  screen_.Press(Key::End).Press(Key::Insert, true).Then(note);
  screen_.Press(Key::Delete, true).Then(note);
  screen_.Press(Key::Home).Press(Key::Right, true).Press(Key::Delete, true).Then(note);
  screen_.Press(Key::End).Press(Key::Insert, true).Then(note);
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(texts, (std::vector<std::string>{"1212", "121", "21", "211"}));
}

// A combo box whose list is open asks the dialog for Enter and Esc (WM_GETDLGCODE), which
// close the list and leave the dialog open; Tab still moves on, and closes the list. Closed,
// the list leaves Enter to the dialog.
TEST_F(DialogManagerTest, AnOpenListTakesEnterAndEscButNotTab) {
  struct Case {
    const char* name;
    int tabs;  // from the check box
    int16_t id;
  } cases[] = {{"a face list", 1, sample::kFirstFace}, {"a size field", 2, sample::kFirstSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    g_rec = &rec;
    ScriptedScreen screen;
    std::vector<int> focus;
    std::vector<LRESULT> dropped;
    auto note = [&] {
      focus.push_back(FocusId());
      dropped.push_back(SendDlgItemMessage(rec.dlg, c.id, CB_GETDROPPEDSTATE, 0, 0));
    };
    for (int i = 0; i < c.tabs; ++i) screen.Press(Key::Tab);
    screen.Press(Key::F4).Then(note).Press(Key::Enter).Then(note);
    screen.Press(Key::F4).Press(Key::Escape).Then(note);
    screen.Press(Key::F4).Press(Key::Tab).Then(note);
    screen.Press(Key::Tab, true).Press(Key::Enter);
    EXPECT_EQ(RunSampleDialog(RecordingProc), 100 + IDOK);
    EXPECT_EQ(focus, (std::vector<int>{c.id, c.id, c.id, c.id + 1}));
    EXPECT_EQ(dropped, (std::vector<LRESULT>{TRUE, FALSE, FALSE, FALSE}));
    ResetWindowsForTesting();
  }
  g_rec = &rec_;
}

TEST_F(DialogManagerTest, CaptionControlBytesAreNotDrawnAndTheKeyIsUnderlined) {
  screen_.Press(Key::Escape);
  Run();
  const Grid& g = screen_.frames().front();
  const auto at = FindText(g, Sjis("ﾌｫﾝﾄ設定(Fﾌ)"));
  ASSERT_TRUE(at) << g.ToText();
  const Cell& key = g.at(at->x + 9, at->y);
  EXPECT_EQ(key.text[0], 'F');
  EXPECT_TRUE(key.underline);
  EXPECT_TRUE(FindText(g, Sjis("ﾎﾞﾀﾝ言語(Lﾗ)"))) << g.ToText();
  for (int y = 0; y < g.height(); ++y) {
    for (int x = 0; x < g.width(); ++x) {
      EXPECT_NE(g.at(x, y).role, Role::Replacement) << "a stand-in at " << x << "," << y;
    }
  }
}

TEST_F(DialogManagerTest, TheProcedureSeesCtlColorAfterEveryEvent) {
  // After each event the frame is painted, and painting sends WM_CTLCOLOR.
  std::vector<std::size_t> counts;
  auto note = [&] { counts.push_back(rec_.messages.size()); };
  screen_.Then(note).Press(Key::Tab).Then(note).Press(Key::Tab).Then(note).Press(Key::Escape);
  Run();
  ASSERT_EQ(counts.size(), 3u);
  for (std::size_t i = 1; i < counts.size(); ++i) {
    bool ctlColor = false;
    for (std::size_t k = counts[i - 1]; k < counts[i]; ++k) {
      ctlColor |= rec_.messages[k].msg == WM_CTLCOLOR;
    }
    EXPECT_TRUE(ctlColor) << "no WM_CTLCOLOR after event " << i;
  }
}

TEST_F(DialogManagerTest, LeavingAComboBoxSendsKillFocusToTheDialog) {
  screen_.Press(Key::Tab).Press(Key::Tab).Then([&] { rec_.messages.clear(); }).Press(Key::Tab);
  screen_.Press(Key::Escape);
  Run();
  const auto commands = Commands();
  ASSERT_GE(commands.size(), 2u);
  // The choice given up first, as Windows 3.1 tells it.
  EXPECT_EQ(commands[0], (std::pair<int, int>{sample::kFirstSize, CBN_SELENDCANCEL}));
  EXPECT_EQ(commands[1], (std::pair<int, int>{sample::kFirstSize, CBN_KILLFOCUS}));
}

TEST_F(DialogManagerTest, ValuesSetByCodeSendNoNotification) {
  rec_.onInit = [](HWND dlg) {
    SendDlgItemMessage(dlg, sample::kFirstFace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Arial"));
    SendDlgItemMessage(dlg, sample::kFirstFace, CB_SETCURSEL, 0, 0);
    SendDlgItemMessage(dlg, sample::kCheckBox, BM_SETCHECK, 1, 0);
    CheckRadioButton(dlg, sample::kRadio1, sample::kRadio3, sample::kRadio3);
    SetDlgItemText(dlg, sample::kFirstSize, "12");
  };
  screen_.Press(Key::Escape);
  Run();
  for (const auto& [id, code] : Commands()) {
    EXPECT_TRUE(id == IDCANCEL || code == CBN_SETFOCUS || code == CBN_KILLFOCUS)
        << "notification " << code << " from " << id;
  }
}

TEST_F(DialogManagerTest, CheckRadioButtonChecksOneAndClearsTheRange) {
  rec_.onInit = [](HWND dlg) {
    CheckRadioButton(dlg, sample::kRadio1, sample::kRadio3, sample::kRadio2);
  };
  std::vector<UINT> states;
  screen_.Then([&] {
    for (int id : {sample::kRadio1, sample::kRadio2, sample::kRadio3}) {
      states.push_back(IsDlgButtonChecked(rec_.dlg, static_cast<int16_t>(id)));
    }
    CheckRadioButton(rec_.dlg, sample::kRadio1, sample::kRadio3, 0);  // none of them
    for (int id : {sample::kRadio1, sample::kRadio2, sample::kRadio3}) {
      states.push_back(IsDlgButtonChecked(rec_.dlg, static_cast<int16_t>(id)));
    }
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(states, (std::vector<UINT>{0, 1, 0, 0, 0, 0}));
}

// ---- Mouse -----------------------------------------------------------------------------------

TEST_F(DialogManagerTest, AClickFocusesAndOperatesAButton) {
  std::vector<int> ids;
  std::vector<UINT> checked;
  screen_.Then([&] {
    const auto at = FindText(screen_.last(), Sjis("英語"));
    ASSERT_TRUE(at);
    screen_.Click(*at);  // appended: runs next
    screen_.Then(NoteFocus(ids)).Then([&] {
      checked.push_back(IsDlgButtonChecked(rec_.dlg, sample::kRadio3));
      const auto ok = FindText(screen_.last(), Sjis("取消"));
      ASSERT_TRUE(ok);
      screen_.Click(*ok);
    });
  });
  EXPECT_EQ(Run(), 100 + IDCANCEL);
  EXPECT_EQ(ids, (std::vector<int>{sample::kRadio3}));
  EXPECT_EQ(checked, (std::vector<UINT>{1}));
}

// A static lets the mouse through to the control under it, as on Windows: here a frame that
// comes after the check box inside it, and so lies over it. A click on the frame's empty
// inside does nothing.
TEST_F(DialogManagerTest, AClickOnAStaticReachesTheControlUnderIt) {
  using testing::kButtonAtom;
  using testing::kStaticAtom;
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr int16_t kCheck = 10, kFrame = 11;
  static const testing::ScopedModule framed(
      0x5B, testing::ResBuilder()
                .Entry(testing::ResBuilder::Ord(kRtDialog), testing::ResBuilder::Ord(1),
                       testing::DialogTemplateBytes(
                           WS_POPUP | WS_CAPTION, 0, 0, 120, 60, u"x",
                           {{kButtonAtom, kCheck, u"ﾁｪｯｸ", 8, 8, 60, 10,
                             kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
                            {kStaticAtom, kFrame, u"", 4, 4, 100, 30, kChild | SS_BLACKFRAME},
                            {kButtonAtom, IDOK, u"OK", 8, 40, 30, 14,
                             kChild | BS_DEFPUSHBUTTON | WS_TABSTOP}}))
                .bytes());
  std::vector<UINT> checked;
  std::vector<int> focus;
  screen_.Press(Key::Tab);  // the focus on OK
  screen_.Then([&] {
    const auto at = FindText(screen_.last(), Sjis("ﾁｪｯｸ"));
    ASSERT_TRUE(at) << screen_.last().ToText();
    const Rect frame = GetWindowRect(GetDlgItem(rec_.dlg, kFrame));
    screen_.Click({frame.right() - 2, frame.bottom() - 2});  // inside the frame, on nothing
    screen_.Then(NoteFocus(focus)).Click(*at).Then(NoteFocus(focus)).Then([&] {
      checked.push_back(IsDlgButtonChecked(rec_.dlg, kCheck));
    });
    screen_.Press(Key::Escape);
  });
  DialogBoxParam(framed.instance(), MAKEINTRESOURCE(1), 0, RecordingProc, 0);
  EXPECT_EQ(focus, (std::vector<int>{IDOK, kCheck}));
  EXPECT_EQ(checked, (std::vector<UINT>{1}));
}

// Enter with no push button focused presses the default one; a disabled default button does
// nothing, as on Windows.
TEST_F(DialogManagerTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
  rec_.onInit = [](HWND dlg) { EnableWindow(GetDlgItem(dlg, IDOK), FALSE); };
  std::vector<int> focus;
  screen_.Press(Key::Enter).Then(NoteFocus(focus)).Press(Key::Escape);
  EXPECT_EQ(Run(), 100 + IDCANCEL);
  EXPECT_EQ(focus, (std::vector<int>{sample::kCheckBox}));
  for (const auto& [id, code] : Commands()) EXPECT_NE(id, IDOK) << "code " << code;
}

TEST_F(DialogManagerTest, AClickOnTheListPicksAnItemAndAClickElsewhereOnlyClosesIt) {
  rec_.onInit = [](HWND dlg) {
    for (const char* face : {"Arial", "Courier", "Helv"}) {
      SendDlgItemMessage(dlg, sample::kFirstFace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face));
    }
    SendDlgItemMessage(dlg, sample::kFirstFace, CB_SETCURSEL, 0, 0);
  };
  std::string picked;
  bool openAfterOutsideClick = true;
  int focusAfterOutsideClick = 0;
  screen_.Press(Key::Tab).Press(Key::F4).Then([&] {
    const auto item = FindText(screen_.last(), "Courier");
    ASSERT_TRUE(item) << screen_.last().ToText();
    screen_.Click(*item);
    screen_.Then([&] {
      char text[64];
      GetDlgItemText(rec_.dlg, sample::kFirstFace, text, sizeof text);
      picked = text;
    });
    screen_.Press(Key::F4).Then([&] {
      const auto check = FindText(screen_.last(), Sjis("ﾌｫﾝﾄ自動選択"));
      ASSERT_TRUE(check);
      screen_.Click(*check);
      screen_.Then([&] {
        openAfterOutsideClick =
            SendDlgItemMessage(rec_.dlg, sample::kFirstFace, CB_GETDROPPEDSTATE, 0, 0) != 0;
        focusAfterOutsideClick = FocusId();
      });
      screen_.Press(Key::Escape);
    });
  });
  Run();
  EXPECT_EQ(picked, "Courier");
  EXPECT_FALSE(openAfterOutsideClick);
  EXPECT_EQ(focusAfterOutsideClick, sample::kFirstFace) << "the click that closes does nothing else";
  const auto commands = Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(),
                      std::pair<int, int>{sample::kFirstFace, CBN_SELCHANGE}),
            commands.end());
}

TEST_F(DialogManagerTest, TheFrameHasABorderACaptionBarAndTheCloseBox) {
  screen_.Press(Key::Escape);
  Run();
  const Grid& g = screen_.frames().front();
  EXPECT_LE(g.width(), 80);
  EXPECT_LE(g.height(), 24);
  EXPECT_EQ(g.at(0, 0).glyph, Glyph::TopLeft);
  EXPECT_EQ(g.at(g.width() - 1, g.height() - 1).glyph, Glyph::BottomRight);
  EXPECT_EQ(g.at(0, 2).glyph, Glyph::TeeLeft);
  EXPECT_EQ(FindText(g, "[-]"), (Point{1, 1}));
  const auto caption = FindText(g, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->y, 1);
  EXPECT_EQ(g.at(caption->x, 1).role, Role::Caption);
}


InputEvent CtrlChar(const char* letter) {
  InputEvent e = InputEvent::Char(letter);
  e.ctrl = true;
  return e;
}

// Ctrl and a letter type a control character, which no control of the dialog takes and which
// is no access key: the field's text, the focus and the check stay.
TEST_F(DialogManagerTest, CtrlAndALetterTypeNothingAndAreNoAccessKey) {
  std::vector<int> ids;
  bool checkedBefore = false, checkedAfter = true;
  screen_.Then([&] { checkedBefore = IsDlgButtonChecked(rec_.dlg, sample::kCheckBox) != 0; });
  screen_.Send(CtrlChar("l")).Then(NoteFocus(ids));
  screen_.Then([&] { checkedAfter = IsDlgButtonChecked(rec_.dlg, sample::kCheckBox) != 0; });
  screen_.Send(InputEvent::Char("l", true)).Then(NoteFocus(ids));  // Alt+L is the access key
  std::string sizeText = "unset";
  screen_.Then([&] { SetDlgItemText(rec_.dlg, sample::kFirstSize, "12"); SetFocus(GetDlgItem(rec_.dlg, sample::kFirstSize)); });
  screen_.Press(Key::End).Send(CtrlChar("a")).Then([&] {
    char buffer[16] = {};
    GetDlgItemText(rec_.dlg, sample::kFirstSize, buffer, sizeof buffer);
    sizeText = buffer;
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kCheckBox, sample::kRadio1}));
  EXPECT_EQ(checkedBefore, checkedAfter);
  EXPECT_EQ(sizeText, "12");
}

// The tab and group rules, each in one function, asked directly: from each control, the next
// and the previous. Hidden and disabled controls are skipped; the group of a control runs from
// a WS_GROUP control up to the next one, statics included, wrapping within it.
// The groups run round the controls as a ring: controls before the first WS_GROUP belong to
// the last group, as under Windows (Wine).
TEST_F(DialogManagerTest, AGroupRunsOnPastTheLastControlIntoAFirstOneWithoutItsMark) {
  rec_.onInit = [](HWND dlg) {
    const HWND first = GetChildWindows(dlg).front();
    SetWindowStyle(first, GetWindowStyle(first) & ~WS_GROUP);
  };
  std::vector<HWND> got;
  HWND first = 0, checkBox = 0, helpLine = 0, cancel = 0;
  screen_.Then([&] {
    const std::vector<HWND> children = GetChildWindows(rec_.dlg);
    first = children.front();
    checkBox = GetDlgItem(rec_.dlg, sample::kCheckBox);
    helpLine = GetDlgItem(rec_.dlg, sample::kHelpLine);
    cancel = GetDlgItem(rec_.dlg, IDCANCEL);
    got = {GetNextDlgGroupItem(rec_.dlg, cancel, FALSE), GetNextDlgGroupItem(rec_.dlg, first, TRUE),
           GetNextDlgGroupItem(rec_.dlg, checkBox, FALSE)};
  });
  screen_.Press(Key::Escape);
  Run();
  // The check box's group: the help line (a WS_GROUP label), OK, Cancel, the first caption,
  // its frame and the check box.
  EXPECT_EQ(got, (std::vector<HWND>{first, cancel, helpLine}));
}

// With no tab stop the first control takes the focus after WM_INITDIALOG; WM_NEXTDLGCTL moves
// it to the next or previous tab stop or to a window given, and the dialog passes its own
// focus (SetFocus, WM_SETFOCUS) on to its first tab stop.
TEST_F(DialogManagerTest, WmNextDlgCtlAndTheDialogsOwnFocusMoveItAsWindowsDoes) {
  std::vector<int> ids;
  screen_.Then(NoteFocus(ids));
  screen_.Then([&] { SendMessage(rec_.dlg, WM_NEXTDLGCTL, 0, 0); }).Then(NoteFocus(ids));
  screen_.Then([&] { SendMessage(rec_.dlg, WM_NEXTDLGCTL, 1, 0); }).Then(NoteFocus(ids));
  screen_.Then([&] { SendMessage(rec_.dlg, WM_NEXTDLGCTL, GetDlgItem(rec_.dlg, sample::kRadio3), 1); });
  screen_.Then(NoteFocus(ids)).Then([&] { SetFocus(rec_.dlg); }).Then(NoteFocus(ids));
  screen_.Then([&] { SetFocus(GetDlgItem(rec_.dlg, IDCANCEL)); });
  screen_.Then([&] { SendMessage(rec_.dlg, WM_SETFOCUS, 0, 0); }).Then(NoteFocus(ids));
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(ids, (std::vector<int>{sample::kCheckBox, sample::kFirstFace, sample::kCheckBox, sample::kRadio3,
                                   sample::kCheckBox, sample::kCheckBox}));

  rec_ = Recorder{};
  rec_.onInit = [](HWND dlg) {
    for (HWND child : GetChildWindows(dlg)) SetWindowStyle(child, GetWindowStyle(child) & ~WS_TABSTOP);
  };
  ScriptedScreen screen;
  HWND focus = 0, firstControl = 0;
  screen.Then([&] {
    focus = GetFocus();
    firstControl = GetChildWindows(rec_.dlg).front();
  });
  screen.Press(Key::Escape);
  ResetWindowsForTesting();
  Run();
  EXPECT_NE(focus, 0);
  EXPECT_EQ(focus, firstControl) << "no tab stop: the first control";
}

// DM_GETDEFID gives the template's default button; DM_SETDEFID moves it, and its look, at
// once; Enter then presses it, unless a push button that the keys reached has the focus.
TEST_F(DialogManagerTest, TheDefaultIdIsTheTemplatesAndDmSetDefIdMovesIt) {
  std::vector<LRESULT> ids;
  std::vector<bool> looks;  // OK's default look, Cancel's
  auto note = [&] {
    ids.push_back(SendMessage(rec_.dlg, DM_GETDEFID, 0, 0));
    for (int16_t id : {IDOK, IDCANCEL}) {
      looks.push_back((SendDlgItemMessage(rec_.dlg, id, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0);
    }
  };
  screen_.Then(note).Then([&] { SendMessage(rec_.dlg, DM_SETDEFID, IDCANCEL, 0); }).Then(note);
  screen_.Press(Key::Enter);  // on the check box: Cancel, the default now
  EXPECT_EQ(Run(), 100 + IDCANCEL);
  EXPECT_EQ(ids, (std::vector<LRESULT>{MAKELONG(IDOK, DC_HASDEFID), MAKELONG(IDCANCEL, DC_HASDEFID)}));
  EXPECT_EQ(looks, (std::vector<bool>{true, false, false, true}));
}

TEST_F(DialogManagerTest, GetNextDlgTabItemAndGetNextDlgGroupItem) {
  struct Case {
    int16_t from;  // 0: no control
    int16_t nextTab, previousTab, nextInGroup, previousInGroup;
  };
  // The sample dialog as it opens here: the second row hidden, the second face disabled.
  rec_.onInit = [](HWND dlg) {
    for (int16_t id : {sample::kSecondFaceLabel, sample::kSecondFace, sample::kSecondSize,
                       sample::kSecondPointLabel}) {
      ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    }
    EnableWindow(GetDlgItem(dlg, sample::kRadio2), FALSE);
  };
  const Case cases[] = {
      {sample::kCheckBox, sample::kFirstFace, IDCANCEL, -1, -1},
      {sample::kFirstFace, sample::kFirstSize, sample::kCheckBox, sample::kFirstSize, sample::kFirstFaceLabel},
      {sample::kFirstSize, sample::kRadio1, sample::kFirstFace, sample::kFirstFaceLabel, sample::kFirstFace},
      {sample::kRadio1, IDOK, sample::kFirstSize, sample::kRadio3, -1},  // past the disabled one
      {sample::kRadio3, IDOK, sample::kRadio1, -1, sample::kRadio1},
      {IDCANCEL, sample::kCheckBox, IDOK, sample::kHelpLine, IDOK},
  };
  std::vector<std::string> failures;
  screen_.Then([&] {
    const HWND dlg = rec_.dlg;
    const auto id = [](HWND w) { return static_cast<int16_t>(GetDlgCtrlID(w)); };
    for (const Case& c : cases) {
      const HWND from = GetDlgItem(dlg, c.from);
      const int16_t got[] = {id(GetNextDlgTabItem(dlg, from, FALSE)), id(GetNextDlgTabItem(dlg, from, TRUE)),
                             id(GetNextDlgGroupItem(dlg, from, FALSE)), id(GetNextDlgGroupItem(dlg, from, TRUE))};
      const int16_t want[] = {c.nextTab, c.previousTab, c.nextInGroup, c.previousInGroup};
      for (int k = 0; k < 4; ++k) {
        if (got[k] != want[k]) {
          failures.push_back("from " + std::to_string(c.from) + ", call " + std::to_string(k) + ": " +
                             std::to_string(got[k]) + " instead of " + std::to_string(want[k]));
        }
      }
    }
    // No control, or the dialog itself, as under Windows (Wine): forward, the first tab stop and
    // the first control; backward, none.
    for (const HWND none : {HWND{0}, dlg}) {
      if (id(GetNextDlgTabItem(dlg, none, FALSE)) != sample::kCheckBox)
        failures.push_back("tab from none, forward");
      if (GetNextDlgTabItem(dlg, none, TRUE) != 0) failures.push_back("tab from none, backward");
      if (GetNextDlgGroupItem(dlg, none, FALSE) != GetChildWindows(dlg).front())
        failures.push_back("group from none");
      if (GetNextDlgGroupItem(dlg, none, TRUE) != 0)
        failures.push_back("group from none, backward");
    }
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace qelt::user
