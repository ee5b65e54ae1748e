/*
 * Builds STATIC controls under a parent window, paints the parent into a Grid and compares the
 * grid's rows as text, so layout, clipping and blanks are checked together. Rectangles are {x, y,
 * width, height} in cells; a kanji takes two columns and a half-width katakana one. What a picture
 * can't show, the access key and the dialog code, is asked of the control by message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/testing_internal.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

using namespace testing_internal;
using ::testing::ElementsAre;

using StaticTest = ParentedTest;

// The group caption of the font settings: "ﾌｫﾝﾄ設定(", 0x1E, 'F', 0x1F, "ﾌ)".
const std::string kFontCaption = Sjis("ﾌｫﾝﾄ設定(") + "\x1E" "F" "\x1F" + Sjis("ﾌ)");

// The start column is the free width, halved for SS_CENTER: four cells in ten start at (10 - 4) /
// 2 = 3, and five cells with SS_RIGHT at 10 - 5 = 5.
TEST_F(StaticTest, TextAlignedOnItsFirstRow) {
  MakeControl(parent_, "STATIC", SS_LEFT, 1, {0, 0, 10, 2}, Sjis("基準ﾌｫﾝﾄ"));
  MakeControl(parent_, "STATIC", SS_CENTER, 2, {0, 2, 10, 1}, Sjis("ﾍﾙﾌﾟ"));
  MakeControl(parent_, "STATIC", SS_RIGHT, 3, {0, 3, 10, 1}, Sjis("ﾎﾟｲﾝﾄ"));
  MakeControl(parent_, "STATIC", SS_CENTER, 4, {0, 4, 10, 1}, Sjis("日本語"));
  const Grid grid = Paint(parent_, 12, 5);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("基準ﾌｫﾝﾄ    ",
                                               "            ",
                                               "   ﾍﾙﾌﾟ     ",
                                               "     ﾎﾟｲﾝﾄ  ",
                                               "  日本語    "));
  EXPECT_EQ(grid.at(0, 0).role, Role::Face);
  EXPECT_FALSE(grid.cursor.has_value()) << "a static never takes the cursor";
}

TEST_F(StaticTest, AccessKeyIsUnderlinedAndItsMarksAreNotDrawn) {
  const HWND label = MakeControl(parent_, "STATIC", SS_LEFT, -1, {0, 0, 14, 1}, kFontCaption);
  const Grid grid = Paint(parent_, 14, 1);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("ﾌｫﾝﾄ設定(Fﾌ)  "));
  for (int x = 0; x < 14; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    // Four katakana, two kanji and the bracket fill columns 0..8, so F stands in column 9 only if
    // the 0x1E before it takes no cell.
    EXPECT_EQ(grid.at(x, 0).underline, x == 9);
    EXPECT_NE(grid.at(x, 0).role, Role::Replacement);
  }
  EXPECT_EQ(SendMessage(label, kMsgGetAccessKey, 0, 0), 'F');
}

TEST_F(StaticTest, AccessKeyCases) {
  struct Case {
    const char* name;
    std::string text;
    LRESULT key;
  };
  // Empty marks give a key run without text, which is skipped, and the x after them is in a plain
  // run. An unclosed mark makes the rest of the text the key run, whose first character counts.
  const std::vector<Case> cases = {
      {"lower case is upper-cased", "a\x1E" "l\x1F" "b", 'L'},
      {"digit", "\x1E" "3\x1F", '3'},
      {"none", Sjis("ﾍﾙﾌﾟ"), 0},
      {"empty marks", "\x1E\x1F" "x", 0},
      {"unclosed mark", "ab\x1E" "c", 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND label = MakeControl(parent_, "STATIC", SS_LEFT, -1, {0, 0, 8, 1}, c.text);
    EXPECT_EQ(SendMessage(label, kMsgGetAccessKey, 0, 0), c.key);
  }
}

// After "ab漢" one of the five columns is left, too few for 字, so it stays blank. Text wider than
// its control isn't centred but starts at the left edge.
TEST_F(StaticTest, AWideCharacterCutAtTheEdgeIsLeftOut) {
  MakeControl(parent_, "STATIC", SS_LEFT, 1, {1, 0, 5, 1}, "ab" + Sjis("漢字"));
  MakeControl(parent_, "STATIC", SS_CENTER, 2, {1, 1, 5, 1}, Sjis("自動判別"));
  const Grid grid = Paint(parent_, 8, 2);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre(" ab漢   ", " 自動   "));
}

TEST_F(StaticTest, ControlBytesInTheTextAreShownAsStandIns) {
  MakeControl(parent_, "STATIC", SS_LEFT, 1, {0, 0, 8, 1}, "a\rb\x1b");
  const Grid grid = Paint(parent_, 8, 1);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("a^Mb^[  "));
  EXPECT_EQ(grid.at(1, 0).role, Role::Replacement);
}

TEST_F(StaticTest, BlackFrameDrawsABoxOverItsRect) {
  MakeControl(parent_, "STATIC", SS_LEFT, 1, {1, 1, 3, 1}, "abc");
  MakeControl(parent_, "STATIC", SS_BLACKFRAME, -1, {0, 0, 6, 3});
  const Grid grid = Paint(parent_, 6, 3);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("┌────┐", "│abc │", "└────┘"));
}

// Visibility is tested before the parent is asked for colours, so a hidden static sends no message
// either.
TEST_F(StaticTest, HiddenStaticPaintsNothing) {
  const HWND label = MakeControl(parent_, "STATIC", SS_LEFT, 1, {0, 0, 4, 1}, "text");
  ShowWindow(label, SW_HIDE);
  const Grid grid = Paint(parent_, 4, 1);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("    "));
  EXPECT_TRUE(CtlColors().empty());
}

TEST_F(StaticTest, AsksItsParentForColoursAndIsAStaticToTheDialog) {
  const HWND label = MakeControl(parent_, "STATIC", SS_LEFT, 1, {0, 0, 4, 1}, "text");
  Paint(parent_, 4, 1);
  // Checked before the second paint, which sends the colour message again.
  EXPECT_THAT(CtlColors(), ElementsAre(std::pair<HWND, UINT>(label, CTLCOLOR_STATIC)));
  EXPECT_EQ(SendMessage(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  SetWindowText(label, "new");
  const Grid grid = Paint(parent_, 4, 1);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("new "));
}

}  // namespace
}  // namespace qelt::user
