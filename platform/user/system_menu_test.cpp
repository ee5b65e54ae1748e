// The system menu of the caption bar's box "[-]" on the sample dialog (testing/sample_dialog.h),
// by its keys and the mouse, as system_menu.h lists the rules: what ends the dialog through
// WM_SYSCOMMAND SC_CLOSE, what only opens, moves in or closes the menu, and how it is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/system_menu.h"
#include "platform/user/testing/sample_dialog_tests.h"
#include "tests/support/focused_control.h"

namespace qelt::user {
namespace {

// The box in the caption bar, and the menu's two items under it.
const Point kBox{2, 1};
const Point kMoveItem{3, 3};
const Point kCloseItem{3, 5};

struct Log {
  HWND dlg = 0;
  std::vector<WPARAM> sysCommands;
  bool cancelled = false;
};
Log* g_log = nullptr;

BOOL CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_log->dlg = hwnd;
    for (const char* face : {"Alpha", "Beta", "Gamma"}) {
      SendDlgItemMessage(hwnd, sample::kFirstFace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face));
    }
    SendDlgItemMessage(hwnd, sample::kFirstFace, CB_SETCURSEL, 0, 0);
    return TRUE;
  }
  if (msg == WM_SYSCOMMAND) g_log->sysCommands.push_back(wParam);
  if (msg == WM_COMMAND && wParam == IDCANCEL) {
    g_log->cancelled = true;
    EndDialog(hwnd, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

InputEvent AltSpace() { return InputEvent::Press(Key::Space, false, true); }
InputEvent Mouse(MouseAction action, Point at) { return InputEvent::Mouse(action, at); }

// Runs the sample dialog on the screen's script, on a fresh window core, its procedure logging
// into `log`; the dialog's result.
int16_t RunDialog(Log& log) {
  ResetWindowsForTesting();
  g_log = &log;
  const int16_t result = RunSampleDialog(LoggingProc);
  g_log = nullptr;
  ResetWindowsForTesting();
  return result;
}

bool MenuShown(const ScriptedScreen& screen) { return FindText(screen.last(), Sjis("閉じる(C)")).has_value(); }
int FocusId() { return GetDlgCtrlID(qelt::testing::FocusedControl()); }

// Every way to 閉じる ends the dialog as Windows does: WM_SYSCOMMAND SC_CLOSE, then Cancel.
TEST(SystemMenu, EachWayToCloseIsSysCommandCloseAndCancel) {
  const struct {
    const char* name;
    std::function<void(ScriptedScreen&)> script;
  } cases[] = {
      {"Alt+Space, C", [](ScriptedScreen& s) { s.Send(AltSpace()).Type("c"); }},
      {"Alt+Space, Alt+C", [](ScriptedScreen& s) { s.Send(AltSpace()).Send(InputEvent::Char("C", true)); }},
      {"Alt+Space, Down, Enter", [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Down).Press(Key::Enter); }},
      {"Alt+Space, Up, Space", [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Up).Press(Key::Space); }},
      {"Alt+Space, Esc, Down, Down, Enter",
       [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Escape).Press(Key::Down).Press(Key::Down).Press(Key::Enter); }},
      {"Alt+Space, Alt+F4", [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::F4, false, true); }},
      {"a click on the box, a click on 閉じる", [](ScriptedScreen& s) { s.Click(kBox).Click(kCloseItem); }},
      {"the box pressed, released on 閉じる",
       [](ScriptedScreen& s) {
         s.Send(Mouse(MouseAction::Press, kBox)).Send(Mouse(MouseAction::Release, kCloseItem));
       }},
      {"a double click on 閉じる",
       [](ScriptedScreen& s) { s.Click(kBox).Send(Mouse(MouseAction::DoubleClick, kCloseItem)); }},
      {"two clicks on the box in quick succession",
       [](ScriptedScreen& s) { s.Click(kBox).Send(Mouse(MouseAction::Press, kBox)); }},
      {"a double click on the box, as a screen may report it",
       [](ScriptedScreen& s) { s.Click(kBox).Send(Mouse(MouseAction::DoubleClick, kBox)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    ScriptedScreen screen;
    c.script(screen);
    EXPECT_EQ(RunDialog(log), IDCANCEL);
    EXPECT_EQ(screen.closesAfterEnd(), 0) << "the script ended the dialog";
    EXPECT_EQ(log.sysCommands, std::vector<WPARAM>{SC_CLOSE});
    EXPECT_TRUE(log.cancelled);
  }
}

// What only opens the menu, moves in it or closes it, and leaves the dialog as it was: a Tab
// afterwards moves the focus on from the check box, or the menu still holds the key.
TEST(SystemMenu, WhatLeavesTheDialogOpen) {
  const struct {
    const char* name;
    std::function<void(ScriptedScreen&)> script;
    bool menuShownAfter;
    int focusAfterTab;  // sample::kCheckBox: the menu took the Tab
  } cases[] = {
      {"one click on the box opens the menu", [](ScriptedScreen& s) { s.Click(kBox); }, true,
       sample::kCheckBox},
      {"Alt+Space opens it", [](ScriptedScreen& s) { s.Send(AltSpace()); }, true, sample::kCheckBox},
      {"Alt+Space twice keeps it open", [](ScriptedScreen& s) { s.Send(AltSpace()).Send(AltSpace()); }, true,
       sample::kCheckBox},
      {"Enter on the greyed 移動 closes it", [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Enter); },
       false, sample::kFirstFace},
      {"M, the greyed item's letter, closes it", [](ScriptedScreen& s) { s.Send(AltSpace()).Type("m"); }, false,
       sample::kFirstFace},
      {"a letter of no item does nothing", [](ScriptedScreen& s) { s.Send(AltSpace()).Type("z"); }, true,
       sample::kCheckBox},
      {"Esc leaves the box selected", [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Escape); }, false,
       sample::kCheckBox},
      {"a second Esc ends the menu",
       [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Escape).Press(Key::Escape); }, false,
       sample::kFirstFace},
      {"Enter opens it again from the box",
       [](ScriptedScreen& s) { s.Send(AltSpace()).Press(Key::Escape).Press(Key::Enter); }, true,
       sample::kCheckBox},
      {"a click on the box closes it",
       [](ScriptedScreen& s) {
         s.Click(kBox).Then([] { std::this_thread::sleep_for(kDoubleClickTime + std::chrono::milliseconds(100)); });
         s.Click(kBox);
       },
       false, sample::kFirstFace},
      {"a click on the greyed item keeps it open", [](ScriptedScreen& s) { s.Click(kBox).Click(kMoveItem); },
       true, sample::kCheckBox},
      {"the wheel does nothing to it",
       [](ScriptedScreen& s) { s.Send(AltSpace()).Send(Mouse(MouseAction::WheelDown, {10, 10})); }, true,
       sample::kCheckBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    ScriptedScreen screen;
    c.script(screen);
    std::optional<bool> shown;
    int focus = 0;
    screen.Then([&] { shown = MenuShown(screen); }).Press(Key::Tab).Then([&] { focus = FocusId(); });
    // As many Escs as the menu's state needs to reach Cancel.
    screen.Press(Key::Escape).Press(Key::Escape).Press(Key::Escape).MayEndEarly();
    RunDialog(log);
    EXPECT_EQ(shown, c.menuShownAfter);
    EXPECT_EQ(focus, c.focusAfterTab);
    EXPECT_TRUE(log.sysCommands.empty()) << "no command was chosen";
  }
}

// A press outside the open menu closes it and then acts where it is, as on Windows.
TEST(SystemMenu, AClickOutsideClosesTheMenuAndActs) {
  Log log;
  ScriptedScreen screen;
  bool shown = true;
  int focus = 0;
  screen.Send(AltSpace()).Then([&] {
    const auto cancel = FindText(screen.last(), Sjis("取消"));
    ASSERT_TRUE(cancel);
    screen.Send(Mouse(MouseAction::Press, *cancel)).Then([&] {
      shown = MenuShown(screen);
      focus = FocusId();
    });
    screen.Send(Mouse(MouseAction::Release, *cancel));
  });
  EXPECT_EQ(RunDialog(log), IDCANCEL);
  EXPECT_FALSE(shown);
  EXPECT_EQ(focus, IDCANCEL) << "the press went to the button under it";
  EXPECT_TRUE(log.cancelled);
  EXPECT_TRUE(log.sysCommands.empty()) << "Cancel pressed, not the menu's 閉じる";
}

// An open drop-down list closes, keeping its item, when the menu opens.
TEST(SystemMenu, AnOpenListClosesWhenTheMenuOpens) {
  Log log;
  ScriptedScreen screen;
  bool listOpen = false, listOpenAfter = true, shown = false;
  LRESULT selection = -1;
  screen.Press(Key::Tab).Press(Key::F4).Press(Key::Down).Then([&] {
    listOpen = SendDlgItemMessage(log.dlg, sample::kFirstFace, CB_GETDROPPEDSTATE, 0, 0) != 0;
  });
  screen.Send(AltSpace()).Then([&] {
    listOpenAfter = SendDlgItemMessage(log.dlg, sample::kFirstFace, CB_GETDROPPEDSTATE, 0, 0) != 0;
    selection = SendDlgItemMessage(log.dlg, sample::kFirstFace, CB_GETCURSEL, 0, 0);
    shown = MenuShown(screen);
  });
  screen.Press(Key::Escape).Press(Key::Escape).Press(Key::Escape);
  RunDialog(log);
  EXPECT_TRUE(listOpen);
  EXPECT_FALSE(listOpenAfter);
  EXPECT_EQ(selection, 1);
  EXPECT_TRUE(shown);
}

// The open menu under the box, over the dialog: its items with their access keys underlined,
// the greyed one greyed, the highlighted one selected, and the cursor on it.
TEST(SystemMenu, TheOpenMenuAsDrawn) {
  Log log;
  ScriptedScreen screen;
  std::optional<Grid> open, moved, boxOnly;
  screen.Send(AltSpace()).Then([&] { open = screen.last(); });
  screen.Press(Key::Down).Then([&] { moved = screen.last(); });
  screen.Press(Key::Escape).Then([&] { boxOnly = screen.last(); });
  screen.Press(Key::Escape).Press(Key::Escape);
  RunDialog(log);
  ASSERT_TRUE(open && moved && boxOnly);
  const std::string rows = open->ToText();
  std::vector<std::string> lines;
  for (std::size_t at = 0; lines.size() < 7;) {
    const std::size_t end = rows.find('\n', at);
    lines.push_back(rows.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines[1].substr(0, lines[1].find("QELT")), "│[-] ");
  EXPECT_TRUE(lines[2].starts_with("├┌────────────────────┐───")) << rows;
  EXPECT_TRUE(lines[3].starts_with("││ 移動(M)            │   ")) << rows;
  EXPECT_TRUE(lines[4].starts_with("│├────────────────────┤   ")) << rows;
  EXPECT_TRUE(lines[5].starts_with("││ 閉じる(C)   Alt+F4 │───")) << rows;
  EXPECT_TRUE(lines[6].starts_with("│└────────────────────┘   ")) << rows;

  const Point move = *FindText(*open, Sjis("移動(M)"));
  const Point close = *FindText(*open, Sjis("閉じる(C)"));
  EXPECT_EQ(open->at(kBox.x, kBox.y).role, Role::List) << "the box inverted against the bar";
  EXPECT_EQ(open->at(move.x, move.y).role, Role::ListSelected) << "the first item is highlighted";
  EXPECT_EQ(open->at(close.x, close.y).role, Role::List);
  EXPECT_TRUE(open->at(move.x + 5, move.y).underline) << "M";
  EXPECT_TRUE(open->at(close.x + 7, close.y).underline) << "C";
  EXPECT_EQ(open->cursor, (Point{move.x, move.y}));
  EXPECT_EQ(moved->at(move.x, move.y).role, Role::Disabled) << "greyed once not highlighted";
  EXPECT_EQ(moved->at(close.x, close.y).role, Role::ListSelected);
  EXPECT_EQ(moved->cursor, (Point{close.x, close.y}));
  EXPECT_FALSE(FindText(*boxOnly, Sjis("閉じる(C)")));
  EXPECT_EQ(boxOnly->at(kBox.x, kBox.y).role, Role::List) << "Esc leaves the box selected";
  EXPECT_EQ(boxOnly->cursor, kBox);
}

}  // namespace
}  // namespace qelt::user
