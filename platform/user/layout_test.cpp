// The layout rule, on the program's own dialog and on small templates that show its parts.
#include "platform/user/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dialog/resource.h"
#include "platform/user/resources.h"
#include "platform/user/testing_internal.h"

namespace qelt::user {
namespace {

std::string Describe(const Rect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height) + ")";
}

bool Intersect(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Strictly inside the frame's edges.
bool Inside(const Rect& inner, const Rect& frame) {
  return inner.x > frame.x && inner.right() < frame.right() && inner.y > frame.y &&
         inner.bottom() < frame.bottom();
}

// Touches one of the frame's edge cells.
bool OnEdge(const Rect& r, const Rect& frame) {
  if (!Intersect(r, frame)) return false;
  return !Inside(r, frame) ||
         r.x == frame.x || r.right() == frame.right() || r.y == frame.y ||
         r.bottom() == frame.bottom();
}

class ConfigDialogLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto data = FindResourceData(kRtDialog, IDD_CONFIG);
    ASSERT_TRUE(data);
    const auto parsed = ParseDialogTemplate(*data);
    ASSERT_TRUE(parsed);
    t_ = *parsed;
    // Each control tells what it draws beside its text, as in the dialog.
    const HWND parent = testing_internal::FreshParent();
    for (const auto& item : t_.items) {
      const HWND control = testing_internal::MakeControl(parent, item.className, item.style, item.id, {});
      items_.push_back(LayoutItemFor(item, static_cast<int>(SendMessage(control, kMsgGetMarkCells, 0, 0))));
    }
    ResetWindowsForTesting();
    layout_ = LayOutDialog(t_.cx, t_.cy, items_);
    ASSERT_EQ(layout_.rects.size(), t_.items.size());
  }
  // The rect of the control of that identifier, or of template item #n (1-based) for -1.
  Rect ById(int16_t id) const {
    for (std::size_t i = 0; i < t_.items.size(); ++i) {
      if (t_.items[i].id == id) return layout_.rects[i];
    }
    ADD_FAILURE() << "no control " << id;
    return {};
  }
  Rect Item(int n) const { return layout_.rects[static_cast<std::size_t>(n - 1)]; }
  std::string Name(std::size_t i) const {
    return "#" + std::to_string(i + 1) + " (id " + std::to_string(t_.items[i].id) + ") " +
           Describe(layout_.rects[i]);
  }

  DialogTemplate t_;
  std::vector<LayoutItem> items_;
  DialogLayout layout_;
};

TEST_F(ConfigDialogLayout, FitsAnEightyByTwentyFourTerminalWithItsFrameAndCaption) {
  // Border left and right; border, caption bar, separator and border below.
  EXPECT_LE(layout_.width + 2, 80);
  EXPECT_LE(layout_.height + 4, 24);
  for (std::size_t i = 0; i < layout_.rects.size(); ++i) {
    const Rect& r = layout_.rects[i];
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.right() <= layout_.width &&
                r.bottom() <= layout_.height)
        << Name(i) << " outside the client area " << layout_.width << "x" << layout_.height;
  }
}

TEST_F(ConfigDialogLayout, NoTwoControlsOverlapAndNothingLiesOnAFrame) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    for (std::size_t j = i + 1; j < items_.size(); ++j) {
      const Rect& a = layout_.rects[i];
      const Rect& b = layout_.rects[j];
      const bool aFrame = items_[i].kind == LayoutKind::Frame;
      const bool bFrame = items_[j].kind == LayoutKind::Frame;
      if (aFrame && bFrame) {
        EXPECT_FALSE(Intersect(a, b)) << Name(i) << " and " << Name(j);
      } else if (aFrame) {
        EXPECT_FALSE(OnEdge(b, a)) << Name(j) << " on the frame " << Name(i);
      } else if (bFrame) {
        EXPECT_FALSE(OnEdge(a, b)) << Name(i) << " on the frame " << Name(j);
      } else {
        EXPECT_FALSE(Intersect(a, b)) << Name(i) << " and " << Name(j);
      }
    }
  }
}

TEST_F(ConfigDialogLayout, EveryTextIsReadWhole) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    EXPECT_GE(layout_.rects[i].width, items_[i].textCells) << Name(i);
  }
}

TEST_F(ConfigDialogLayout, LabelsStandOnTheRowOfTheirComboBoxes) {
  EXPECT_EQ(ById(IDC_BASE_FACE_LABEL).y, ById(IDC_BASE_FACE).y);
  EXPECT_EQ(ById(IDC_BASE_POINT_LABEL).y, ById(IDC_BASE_SIZE).y);
  EXPECT_EQ(ById(IDC_BASE_SIZE).y, ById(IDC_BASE_FACE).y);
  EXPECT_EQ(ById(IDC_NEW_FACE_LABEL).y, ById(IDC_NEW_FACE).y);
  EXPECT_EQ(ById(IDC_NEW_POINT_LABEL).y, ById(IDC_NEW_SIZE).y);
  EXPECT_EQ(ById(IDC_NEW_SIZE).y, ById(IDC_NEW_FACE).y);
  EXPECT_NE(ById(IDC_BASE_FACE).y, ById(IDC_NEW_FACE).y);
  // Label, field, size, label from left to right.
  EXPECT_LE(ById(IDC_BASE_FACE_LABEL).right(), ById(IDC_BASE_FACE).x);
  EXPECT_LE(ById(IDC_BASE_FACE).right(), ById(IDC_BASE_SIZE).x);
  EXPECT_LE(ById(IDC_BASE_SIZE).right(), ById(IDC_BASE_POINT_LABEL).x);
}

TEST_F(ConfigDialogLayout, FontControlsLieInsideTheFontFrame) {
  const Rect frame = Item(2);
  for (int16_t id : {IDC_AUTO_SELECT, IDC_BASE_FACE_LABEL, IDC_BASE_FACE, IDC_BASE_SIZE,
                     IDC_BASE_POINT_LABEL, IDC_NEW_FACE_LABEL, IDC_NEW_FACE, IDC_NEW_SIZE,
                     IDC_NEW_POINT_LABEL}) {
    EXPECT_TRUE(Inside(ById(id), frame)) << "control " << id << " " << Describe(ById(id))
                                         << " not inside " << Describe(frame);
  }
  EXPECT_LT(Item(1).bottom(), frame.y + 1) << "the caption above the frame";
}

TEST_F(ConfigDialogLayout, EachRadioButtonHasARowOfItsOwnInsideItsFrame) {
  const Rect frame = Item(13);
  const Rect a = ById(IDC_LANG_AUTO), j = ById(IDC_LANG_JAPANESE), e = ById(IDC_LANG_ENGLISH);
  for (const Rect& r : {a, j, e}) {
    EXPECT_TRUE(Inside(r, frame)) << Describe(r) << " not inside " << Describe(frame);
  }
  EXPECT_LT(a.y, j.y);
  EXPECT_LT(j.y, e.y);
  EXPECT_LT(Item(12).bottom(), frame.y + 1) << "the caption above the frame";
}

TEST_F(ConfigDialogLayout, HelpLineLiesInsideItsFrameAndTheButtonsBelowIt) {
  const Rect frame = Item(18);
  EXPECT_TRUE(Inside(ById(IDC_HELP_LINE), frame))
      << Describe(ById(IDC_HELP_LINE)) << " not inside " << Describe(frame);
  EXPECT_EQ(frame.height, 3) << "top edge, the line, bottom edge";
  EXPECT_GE(ById(IDOK).y, frame.bottom());
  EXPECT_EQ(ById(IDOK).y, ById(IDCANCEL).y);
  EXPECT_LE(ById(IDOK).right(), ById(IDCANCEL).x);
}

TEST_F(ConfigDialogLayout, ComboListsDropInsideTheDialog) {
  for (int16_t id : {IDC_BASE_FACE, IDC_BASE_SIZE, IDC_NEW_FACE, IDC_NEW_SIZE}) {
    for (std::size_t i = 0; i < t_.items.size(); ++i) {
      if (t_.items[i].id != id) continue;
      EXPECT_GE(layout_.dropRows[i], 3) << "control " << id;
      EXPECT_LE(layout_.rects[i].bottom() + layout_.dropRows[i] + 2, layout_.height)
          << "control " << id;
    }
  }
}

// ---- The rule's parts on small templates -----------------------------------------------------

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
