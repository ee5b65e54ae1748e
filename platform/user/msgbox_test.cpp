// MessageBox: drawn over the dialog, text wrapped to fit, one OK button, modal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/testing/sample_dialog_tests.h"

namespace qelt::user {
namespace {

// With no screen set, MessageBox returns 0 before it looks at its texts or parent; IDOK is not 0,
// so a caller can tell the failure from a closed box.
TEST(MessageBoxTest, WithoutAScreenItFailsAtOnce) {
  SetScreen(nullptr);
  EXPECT_EQ(MessageBox(0, "text", "caption", MB_OK), 0);
}

TEST(MessageBoxTest, EachWayOfClosingItReturnsOk) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
  } cases[] = {
      {"Enter", {InputEvent::Press(Key::Enter)}},
      {"Space", {InputEvent::Press(Key::Space)}},
      {"Esc", {InputEvent::Press(Key::Escape)}},
      {"Alt+F4", {InputEvent::Press(Key::F4, false, true)}},
      {"Close", {InputEvent::CloseRequest()}},
  };
  for (const Case& c : cases) {
    ScriptedScreen screen;
    // The box passes over Tab and the letter, each taking one wait, and the event of the case ends
    // it on the third. A wait count of 3 thus shows both that neither key closed the box and that
    // the closing event worked at once.
    screen.Press(Key::Tab).Type("x");  // ignored
    for (const InputEvent& e : c.events) screen.Send(e);
    EXPECT_EQ(MessageBox(0, "Saved.", "Title", MB_OK), IDOK) << c.name;
    EXPECT_EQ(screen.waits(), 3) << c.name;
  }
}

TEST(MessageBoxTest, AClickOnOkEndsItAndAClickElsewhereDoesNot) {
  ScriptedScreen screen;
  int waitsBeforeOk = 0;
  // The corner cell lies outside the button, so neither the press nor the release there ends the
  // loop. They take waits 1 and 2, and the callback runs during wait 3, which then delivers the
  // press it queues; the release on OK is wait 4.
  screen.Click({0, 0}).Then([&] {
    waitsBeforeOk = screen.waits();
    const auto ok = FindText(screen.last(), "[ OK ]");
    ASSERT_TRUE(ok) << screen.last().ToText();
    screen.Click({ok->x + 2, ok->y});
  });
  EXPECT_EQ(MessageBox(0, "Saved.", "Title", MB_OK), IDOK);
  EXPECT_EQ(waitsBeforeOk, 3) << "the click outside left it open";
  EXPECT_EQ(screen.waits(), 4);
}

TEST(MessageBoxTest, ALongPathWrapsOnCharacterBoundariesInsideTheBox) {
  // 14 + 60 + 1 + 4 + 9 = 88 cells with no blank in them, more than the 50 text cells of a box
  // without a dialog, so the path has to be cut between two characters.
  const std::string path = "/var/lib/qelt/" + std::string(60, 'd') + "/" + Sjis("設定") + "/QELT.INI";
  const std::string text = Sjis("設定を保存できませんでした。") + "\n\n" + path + "\nPermission denied";
  ScriptedScreen screen;
  screen.Press(Key::Enter);
  MessageBox(0, text.c_str(), Sjis("QELT 環境設定").c_str(), MB_OK);
  ASSERT_EQ(screen.frames().size(), 1u);
  const Grid& g = screen.frames().front();
  const std::string picture = g.ToText();
  EXPECT_LE(g.width(), 80) << picture;
  EXPECT_LE(g.height(), 24) << picture;
  // Every piece of the path is shown, in order, across the lines; nothing half.
  std::string joined;
  for (int y = 0; y < g.height(); ++y) {
    std::string row;
    for (int x = 1; x + 1 < g.width(); ++x) {
      const Cell& c = g.at(x, y);
      // A double-byte character has both its bytes in its first cell, so its tail cell is passed
      // over and adds nothing.
      if (c.glyph == Glyph::Text) row.append(c.text, c.length);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    while (!row.empty() && row.front() == ' ') row.erase(0, 1);
    // The box's padding is trimmed from each row first, so the pieces of a wrapped path meet again
    // without a gap.
    joined += row;
  }
  EXPECT_NE(joined.find(path), std::string::npos) << picture;
  EXPECT_NE(joined.find("Permission denied"), std::string::npos) << picture;
  EXPECT_TRUE(FindText(g, Sjis("設定を保存できませんでした。"))) << picture;
  EXPECT_TRUE(FindText(g, "[ OK ]")) << picture;
  ASSERT_TRUE(g.cursor);
}

TEST(MessageBoxTest, ControlCharactersAndInvalidBytesAreShownAsStandIns) {
  ScriptedScreen screen;
  screen.Press(Key::Enter);
  MessageBox(0, "a\x1b[2Jb\x7f\x80", "t\tt", MB_OK);
  const std::string picture = screen.frames().front().ToText();
  EXPECT_NE(picture.find("a^[[2Jb^?<80>"), std::string::npos) << picture;
  EXPECT_NE(picture.find("t^It"), std::string::npos) << picture;
  // A raw escape byte in the picture would be obeyed by a terminal instead of shown.
  EXPECT_EQ(picture.find('\x1b'), std::string::npos);
}

// A dialog whose OK shows a message box: the box lies over the dialog's frame, and the
// dialog gets none of the input meanwhile.
BOOL CALLBACK ShowsBoxOnOk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && wParam == IDOK) {
    MessageBox(hwnd, "Could not save.", "QELTCFG", MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
  }
  if (msg == WM_COMMAND && wParam == IDCANCEL) {
    // 7 is neither IDOK nor IDCANCEL, so getting it back proves that the dialog ended here and not
    // with the box's result.
    EndDialog(hwnd, 7);
    return TRUE;
  }
  return FALSE;
}

TEST(MessageBoxTest, OverADialogItIsCentredOnItsFrameAndTheDialogWaits) {
  ResetWindowsForTesting();
  ScriptedScreen screen;
  int focusAfter = 0;
  Grid boxFrame;
  screen.Press(Key::Enter)                 // OK: the box opens
      .Then([&] { boxFrame = screen.last(); })
      .Press(Key::Tab)                     // not for the dialog
      .Press(Key::Space)                   // ends the box
      .Then([&] { focusAfter = GetDlgCtrlID(GetFocus()); })
      .Press(Key::Escape);
  EXPECT_EQ(RunSampleDialog(ShowsBoxOnOk), 7);
  // Had the dialog received the Tab, the focus would have moved on from the check box.
  EXPECT_EQ(focusAfter, sample::kCheckBox) << "the Tab went to the box, not to the dialog";
  // The first frame shown is the dialog alone, before Enter opens the box. Equal sizes mean that
  // the box fitted inside it, since MessageBox enlarges the frame only for a box larger than the
  // dialog.
  const Grid& dialogFrame = screen.frames().front();
  ASSERT_EQ(boxFrame.width(), dialogFrame.width());
  ASSERT_EQ(boxFrame.height(), dialogFrame.height());
  const auto text = FindText(boxFrame, "Could not save.");
  ASSERT_TRUE(text) << boxFrame.ToText();
  EXPECT_NEAR(text->y, boxFrame.height() / 2, 3) << boxFrame.ToText();
  // The dialog shows around the box.
  EXPECT_TRUE(FindText(boxFrame, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"))) << boxFrame.ToText();
  // No double-byte character stands half under the box's edge.
  for (int y = 0; y < boxFrame.height(); ++y) {
    for (int x = 0; x + 1 < boxFrame.width(); ++x) {
      const Cell& c = boxFrame.at(x, y);
      if (c.glyph == Glyph::Text && c.length == 2) {
        // A first half whose tail the box covered must have been blanked, or the terminal would
        // draw it into the border.
        EXPECT_EQ(boxFrame.at(x + 1, y).glyph, Glyph::WideTail) << x << "," << y;
      }
    }
  }
  ResetWindowsForTesting();
}

}  // namespace
}  // namespace qelt::user
