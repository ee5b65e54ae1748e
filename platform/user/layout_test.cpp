// The layout rule on small templates that show its parts.
#include "platform/user/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt::user {
namespace {

std::string Describe(const Rect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height) + ")";
}

LayoutItem Text(int x, int y, int cx, int cy, int cells = 1) {
  return {LayoutKind::Text, x, y, cx, cy, cells};
}
LayoutItem Frame(int x, int y, int cx, int cy) { return {LayoutKind::Frame, x, y, cx, cy, 0}; }
LayoutItem Combo(int x, int y, int cx, int cy) { return {LayoutKind::ComboBox, x, y, cx, cy, 0}; }

TEST(LayoutRule, EdgesRoundOnTheirOwnSoNeighboursNeverOverlap) {
  // 43..157 and 160..190 units; and two that meet at 10.5 cells.
  const LayoutItem items[] = {Combo(43, 0, 114, 50), Combo(160, 0, 30, 50), Text(0, 40, 42, 8),
                              Text(42, 40, 20, 8)};
  const auto l = LayOutDialog(200, 60, items);
  EXPECT_EQ(l.rects[0], (Rect{11, l.rects[0].y, 28, 1}));
  EXPECT_EQ(l.rects[1], (Rect{40, l.rects[1].y, 8, 1}));
  EXPECT_EQ(l.rects[2].right(), l.rects[3].x);
}

TEST(LayoutRule, AFrameEdgeTooCloseToItsContentIsPushedApart) {
  // round() would put the top edge (74 -> 9.25) and the radio button (80.5 -> 10.06) one row
  // apart, but the caption at 69 (8.6) takes row 9: the edge goes to 10, the button to 11.
  const LayoutItem items[] = {Text(4, 64, 49, 10), Frame(4, 74, 49, 34), Text(7, 76, 45, 9),
                              Text(7, 86, 41, 9), Text(7, 96, 33, 9)};
  const auto l = LayOutDialog(60, 115, items);
  EXPECT_EQ(l.rects[0].y, 9);
  EXPECT_EQ(l.rects[1].y, 10);
  EXPECT_EQ(l.rects[2].y, 11);
  EXPECT_EQ(l.rects[3].y, 12);
  EXPECT_EQ(l.rects[4].y, 13);
  EXPECT_EQ(l.rects[1].bottom() - 1, 14) << "the bottom edge below the last button";
}

TEST(LayoutRule, AFrameUnderTwoRowsHighStillHoldsItsLine) {
  const LayoutItem items[] = {Frame(58, 74, 160, 14), Text(62, 77, 152, 8)};
  const auto l = LayOutDialog(221, 115, items);
  EXPECT_EQ(l.rects[0].y + 1, l.rects[1].y);
  EXPECT_EQ(l.rects[0].bottom() - 2, l.rects[1].y);
}

TEST(LayoutRule, ALabelWithinFourUnitsKeepsTheRowOfTheComboBeside) {
  // Label centre 34 (4.25), field centre 33 (4.1); a label at 38 would be 4.75 -> 5.
  const LayoutItem near[] = {Combo(43, 27, 114, 50), Text(8, 30, 35, 8)};
  const LayoutItem far[] = {Combo(43, 27, 114, 50), Text(8, 34, 35, 8)};
  const auto a = LayOutDialog(221, 115, near);
  const auto b = LayOutDialog(221, 115, far);
  EXPECT_EQ(a.rects[1].y, a.rects[0].y);
  EXPECT_EQ(b.rects[1].y, 5);
}

TEST(LayoutRule, TextGrowsUpToItsNeighbourAndNoFurther) {
  // 20 units = 5 cells, but 9 cells of text: room up to the control at 48 units (12 cells).
  const LayoutItem items[] = {Text(0, 0, 20, 8, 9), Text(48, 0, 20, 8, 3), Text(0, 16, 20, 8, 9)};
  const auto l = LayOutDialog(100, 30, items);
  EXPECT_EQ(l.rects[0].width, 9);
  EXPECT_EQ(l.rects[2].width, 9) << "alone on its row";
  const LayoutItem tight[] = {Text(0, 0, 20, 8, 9), Text(28, 0, 20, 8, 3)};
  const auto t = LayOutDialog(100, 30, tight);
  EXPECT_EQ(t.rects[0].width, 7) << "cut where the neighbour begins";
  EXPECT_LE(t.rects[0].right(), t.rects[1].x);
}

TEST(LayoutRule, AFrameGrowsToKeepAGrownTextInside) {
  // The text needs 11 cells from column 2; the frame's right edge (13 units -> col 13) moves
  // to col 13 so that the text ends before it.
  const LayoutItem items[] = {Frame(4, 0, 49, 34), Text(7, 2, 45, 9, 11)};
  const auto l = LayOutDialog(100, 40, items);
  EXPECT_GE(l.rects[1].width, 11);
  EXPECT_LT(l.rects[1].right(), l.rects[0].right());
}

TEST(LayoutRule, TheDialogGrowsToHoldWhatThePushingMoved) {
  const LayoutItem items[] = {Text(0, 0, 20, 8), Text(0, 4, 20, 8), Text(0, 8, 20, 8)};
  const auto l = LayOutDialog(20, 8, items);  // one row in the template
  // Centres at 4, 8 and 12 units: rows 1 (0.5 rounds up), 2, and 3 for the third, which
  // overlaps the second.
  EXPECT_EQ(l.rects[0].y, 1);
  EXPECT_EQ(l.rects[2].y, 3);
  EXPECT_EQ(l.height, 4);
}

TEST(LayoutRule, EmptyAndDegenerateTemplates) {
  const auto empty = LayOutDialog(0, 0, {});
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 0);
  const LayoutItem odd[] = {Text(-8, -8, 0, 0), Frame(10, 10, -5, -5), Combo(0, 0, 0, 0)};
  const auto l = LayOutDialog(10, 10, odd);
  for (const Rect& r : l.rects) {
    EXPECT_GE(r.width, 1) << Describe(r);
    EXPECT_GE(r.height, 1) << Describe(r);
  }
  EXPECT_GE(l.dropRows[2], 1);
}

}  // namespace
}  // namespace qelt::user
