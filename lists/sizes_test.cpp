/*
 * Tests the size lists against combo boxes created in a parent window: filling a list, inserting a
 * size, clamping a number and rewriting the dialog's two size fields. The list tests share a
 * fixture and compare the whole item list, so a misplaced or extra item fails too. The other two
 * run tables of input and expected result, and a failure message names the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/resource.h"
#include "lists/lists.h"
#include "tests/support/windows_fixture.h"

namespace {

using qelt::testing::ParentWindow;
using Items = std::vector<std::string>;

// The indexes in InsertCase count into this table: it has 14 entries, so index 14 means after
// "26".
const Items kStandardSizes = {"6",  "7",  "8",  "9",  "10", "11", "12",
                              "14", "16", "18", "20", "22", "24", "26"};

class SizeListTest : public ::testing::Test {
 protected:
  // Must stay declared before `list`, whose initializer calls it; members are initialized in
  // declaration order.
  ParentWindow parent;
  HWND list = parent.AddCombo(IDC_BASE_SIZE, CBS_DROPDOWN);
};

TEST_F(SizeListTest, AFreshListHoldsTheStandardSizesInTableOrder) {
  FillSizeList(list);
  EXPECT_EQ(ParentWindow::Items(list), kStandardSizes);
}

struct InsertCase {
  int size;
  int index;  // where the size's text stands afterwards; -1: the list is unchanged
};

TEST_F(SizeListTest, InsertSizeInOrderPlacesASizeAtItsNumericPlace) {
  const InsertCase cases[] = {
      {0, -1},  {8, -1},  {26, -1},
      {13, 7},  // in front of 14
      {5, 0},   // in front of 6
      {30, 14}, // at the end
      {1, -1},  // the search finds "10", whose text begins with 1
      {2, -1},  // and "20" for 2
      {-5, 14}, // taken unsigned, greater than every item: at the end
      {200, 14},
  };
  for (const auto& c : cases) {
    // The previous case may have added an item, so each case starts again from the standard table.
    SendMessage(list, CB_RESETCONTENT, 0, 0);
    FillSizeList(list);
    InsertSizeInOrder(list, static_cast<int16_t>(c.size));
    Items expected = kStandardSizes;
    // The text is expected signed even where the place is not: -5 sorts as 65531 but must read
    // "-5".
    if (c.index >= 0) expected.insert(expected.begin() + c.index, std::to_string(c.size));
    EXPECT_EQ(ParentWindow::Items(list), expected) << "size " << c.size;
  }
}

TEST(ClampPointSize, LimitsToFourThrough127AsASignedNumber) {
  const int cases[][2] = {{3, 4},     {4, 4},     {5, 5},   {127, 127},
                          {128, 127}, {0, 4},     {-1, 4},  {32767, 127},
                          {-32768, 4}, {40000 - 65536, 4}};  // bit 15 set: negative, so 4
  for (const auto& c : cases)
    EXPECT_EQ(ClampPointSize(static_cast<int16_t>(c[0])), c[1]) << "size " << c[0];
}

struct FieldCase {
  const char* text;
  const char* normalized;
};

TEST(NormalizeSizeFields, RewritesBothFieldsWithClampedValues) {
  const FieldCase cases[] = {
      {"200", "127"}, {"abc", "4"}, {"", ""}, {"70000", "127"},  // low 16 bits: 4464
      {"65533", "4"},                                            // low 16 bits: -3
      {"12", "12"},  {" 9pt", "9"},
  };
  for (const auto& c : cases) {
    // A new parent for each case, so no field text carries over from the case before.
    ParentWindow parent;
    HWND base = parent.AddCombo(IDC_BASE_SIZE, CBS_DROPDOWN);
    HWND other = parent.AddCombo(IDC_NEW_SIZE, CBS_DROPDOWN, {40, 2, 8, 1});
    ASSERT_NE(base, 0);
    ASSERT_NE(other, 0);
    SetDlgItemText(parent.hwnd(), IDC_BASE_SIZE, c.text);
    SetDlgItemText(parent.hwnd(), IDC_NEW_SIZE, c.text);
    NormalizeSizeFields(parent.hwnd());
    char field[64];
    GetDlgItemText(parent.hwnd(), IDC_BASE_SIZE, field, sizeof field);
    EXPECT_STREQ(field, c.normalized) << "base field held \"" << c.text << "\"";
    GetDlgItemText(parent.hwnd(), IDC_NEW_SIZE, field, sizeof field);
    EXPECT_STREQ(field, c.normalized) << "specified field held \"" << c.text << "\"";
    // Checked after the test's own SetDlgItemText calls too, so those must leave no command behind
    // either.
    EXPECT_TRUE(ParentWindow::commands().empty()) << "values set by code notify nobody";
  }
}

}  // namespace
