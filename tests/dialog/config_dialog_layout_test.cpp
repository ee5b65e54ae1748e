// The program's dialog as the platform lays it out in the terminal's cells: it fits, nothing
// overlaps, and the rows and frames keep the template's shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/resource.h"
#include "platform/user/layout.h"
#include "platform/user/resources.h"
#include "platform/user/testing_internal.h"
#include "tests/support/program_module.h"

namespace qelt::user {
namespace {

std::string Describe(const Rect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height) + ")";
}

// right() and bottom() count as the first cell past the rect, so neighbours that merely touch,
// one's right() equal to the other's x, do not intersect.
bool Intersect(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Strictly inside the frame's edges.
bool Inside(const Rect& inner, const Rect& frame) {
  // With a frame from x = 0 to right() = 10 the edges are columns 0 and 9; an inner rect must
  // start at 1 or later and have right() at most 9.
  return inner.x > frame.x && inner.right() < frame.right() && inner.y > frame.y &&
         inner.bottom() < frame.bottom();
}

// Touches one of the frame's edge cells.
bool OnEdge(const Rect& r, const Rect& frame) {
  // A rect clear of the frame cannot touch it; one that meets it without lying strictly inside
  // does.
  if (!Intersect(r, frame)) return false;
  return !Inside(r, frame) ||
         r.x == frame.x || r.right() == frame.right() || r.y == frame.y ||
         r.bottom() == frame.bottom();
}

class ConfigDialogLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto data = FindResourceData(qelt::testing::kProgramInstance, kRtDialog, IDD_CONFIG);
    ASSERT_TRUE(data);
    const auto parsed = ParseDialogTemplate(*data);
    ASSERT_TRUE(parsed);
    t_ = *parsed;
    // Each control tells what it draws beside its text, as in the dialog.
    const HWND parent = testing_internal::FreshParent();
    for (const auto& item : t_.items) {
      const HWND control = testing_internal::MakeControl(parent, item.className, item.style, item.id, {});
      items_.push_back(LayoutItemFor(item, control));
    }
    ResetWindowsForTesting();
    layout_ = LayOutDialog(t_.cx, t_.cy, items_);
    ASSERT_EQ(layout_.rects.size(), t_.items.size());
  }
  // The rect of the control of that identifier, or of template item #n (1-based) for -1.
  Rect ById(int16_t id) const {
    // The first match wins, so items that share an identifier have to be fetched by position with
    // Item.
    for (std::size_t i = 0; i < t_.items.size(); ++i) {
      if (t_.items[i].id == id) return layout_.rects[i];
    }
    // ASSERT macros cannot be used in a function that returns a value; the failure is recorded and
    // an empty rect lets the test go on.
    ADD_FAILURE() << "no control " << id;
    return {};
  }
  // Positions are those of the template, so inserting an item shifts the numbers that the tests
  // use. n must lie between 1 and the item count.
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
  // The client area may thus be at most 78 cells wide and 20 high.
  EXPECT_LE(layout_.height + 4, 24);
  for (std::size_t i = 0; i < layout_.rects.size(); ++i) {
    const Rect& r = layout_.rects[i];
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.right() <= layout_.width &&
                r.bottom() <= layout_.height)
        << Name(i) << " outside the client area " << layout_.width << "x" << layout_.height;
  }
}

// Each pair is taken once. A frame may enclose a control, so for such a pair only the frame's edge
// is forbidden; two frames, or two other controls, may not share a single cell.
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
  // The equalities above chain, so each font's four controls share one row; this keeps the two
  // rows apart.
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
  // The same as bottom() <= frame.y: with the frame at row 3, the caption may reach row 2 at most.
  EXPECT_LT(Item(1).bottom(), frame.y + 1) << "the caption above the frame";
}

// Three different rows strictly inside the frame need a frame at least 5 rows high, edges
// included.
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
  // Starting at bottom() is allowed, as that is the first row below the frame; the next check
  // extends this to Cancel.
  EXPECT_GE(ById(IDOK).y, frame.bottom());
  EXPECT_EQ(ById(IDOK).y, ById(IDCANCEL).y);
  EXPECT_LE(ById(IDOK).right(), ById(IDCANCEL).x);
}

TEST_F(ConfigDialogLayout, ComboListsDropInsideTheDialog) {
  for (int16_t id : {IDC_BASE_FACE, IDC_BASE_SIZE, IDC_NEW_FACE, IDC_NEW_SIZE}) {
    for (std::size_t i = 0; i < t_.items.size(); ++i) {
      if (t_.items[i].id != id) continue;
      EXPECT_GE(layout_.dropRows[i], 3) << "control " << id;
      // The list is reckoned from the row after the field, with two rows beyond dropRows: a field
      // with bottom() 5 and 3 drop rows needs a dialog 10 rows high.
      EXPECT_LE(layout_.rects[i].bottom() + layout_.dropRows[i] + 2, layout_.height)
          << "control " << id;
    }
  }
}

}  // namespace
}  // namespace qelt::user
