/*
 * Drives a combo box through window messages and checks what it answers, what it tells its parent
 * and how it is painted in character cells. The fixture creates the control under a parent window
 * and keeps its handle; the helpers send list messages, keys, characters and clicks to that
 * handle. Results come back on three paths: the message's return value, the log of notification
 * codes and a text picture of the parent. The log piles up until it is read, so a test drains it
 * before the step whose codes it wants to see. Many tables run their rows against one live
 * control, so the order of those rows matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/user/combobox_internal.h"
#include "platform/user/testing_internal.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

using namespace testing_internal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A sorted list without an edit field: the field can only show an item. An index a test expects
// here is the place after sorting, unless the item went in with CB_INSERTSTRING.
constexpr DWORD kFaceList = CBS_DROPDOWNLIST | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
// An unsorted list with an edit field, so the field's text and the selected item can differ.
constexpr DWORD kSizeField = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
constexpr int16_t kId = 1102;

// Test fixture for one control at a time. Combo() has to run before the other helpers, which all
// work on the last handle it stored or on the parent.
class ComboBoxTest : public ParentedTest {
 public:
  // Positions and sizes are in character cells, as x, y, width, height. dropRows is the number of
  // item rows the open list shows, without its frame. A second call replaces combo_ but does not
  // destroy the earlier control; tests that build several in a loop do that themselves.
  HWND Combo(DWORD style, Rect rect = {0, 0, 12, 1}, int dropRows = 4) {
    combo_ = MakeControl(parent_, "COMBOBOX", style, kId, rect, "", dropRows);
    return combo_;
  }
  // A literal 0 as the third argument picks this overload, which is how a test passes a null text.
  // A char buffer meant for output has to be cast to LPARAM, or it would be turned into a
  // temporary string and the other overload chosen.
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessage(combo_, msg, w, l); }
  // The pointer is good only while the call lasts, as the text is often a temporary of the caller.
  LRESULT Send(UINT msg, WPARAM w, const std::string& text) {
    return SendMessage(combo_, msg, w, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The returned indexes are dropped; in a sorted list the items may end up in another order than
  // given here.
  void Add(const std::vector<std::string>& items) {
    for (const std::string& item : items) Send(CB_ADDSTRING, 0, item);
  }
  // Reads the list back through the messages a program would use. The 128 bytes suffice because
  // CB_GETLBTEXT cuts a longer item, which ALongItemIsCopiedCutToTheItemBuffer checks.
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int i = 0; i < Send(CB_GETCOUNT); ++i) {
      char buffer[128];
      Send(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  }
  // Sends the key alone, with no WM_CHAR after it. A test that needs both, as a real Backspace
  // gives, sends the character itself.
  void Key(WPARAM vk) { Send(WM_KEYDOWN, vk); }
  // Sends Shift-JIS text one character per WM_CHAR. A double-byte character travels in one
  // message, lead byte low and trail byte high: 漢, bytes 8A BF, becomes 0xBF8A. Half-width
  // katakana lie between the two lead ranges and go as single bytes.
  void Type(const std::string& sjis) {
    for (std::size_t i = 0; i < sjis.size();) {
      const auto lead = static_cast<unsigned char>(sjis[i]);
      // A lead byte at the very end of the text has no partner and falls through to the
      // single-byte branch, which lets tests type a lone lead byte.
      if (i + 1 < sjis.size() && ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0)) {
        Send(WM_CHAR, static_cast<WPARAM>(lead | (static_cast<unsigned char>(sjis[i + 1]) << 8)));
        i += 2;
      } else {
        Send(WM_CHAR, lead);
        i += 1;
      }
    }
  }
  // The point is relative to the control's own corner: row 0 is the field, row 1 the open list's
  // top frame and row 2 its first item. Negative values are allowed and stand for a click
  // elsewhere.
  void Click(int x, int y) {
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
    Send(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // Returns the codes since the last call and empties the log, so a bare Codes() discards what the
  // setup caused. It also checks that each logged notification carries this control's id.
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Notification& n : Notifications()) {
      EXPECT_EQ(n.id, kId);
      codes.push_back(n.code);
    }
    Notifications().clear();
    return codes;
  }
  // Paints the parent rather than the control, so the open list and whatever it covers are in the
  // picture. Rows count from the parent's top.
  std::vector<std::string> Picture(int width, int height) { return Rows(Paint(parent_, width, height).ToText()); }
  HWND combo_ = 0;
};

// ---- The list's messages -------------------------------------------------------------------

TEST_F(ComboBoxTest, SortedInsertionPlacesEachItemInOrderAndEqualItemsBefore) {
  struct Case {
    const char* name;
    std::vector<std::string> adds;
    std::vector<LRESULT> indexes;
    std::vector<std::string> items;
  };
  // The index shows which items the search met. With two equal items it meets index 0 first, so
  // the third "a" goes to 0; with three it meets index 1, so the fourth goes to 1. For "HELV" the
  // list is Arial, helv, Helv: the middle, index 1, is equal and the new item goes there.
  const std::vector<Case> cases = {
      {"in order, case ignored", {"Times", "arial", "Courier", "MS Sans Serif"}, {0, 0, 1, 2},
       {"arial", "Courier", "MS Sans Serif", "Times"}},
      {"an equal item goes before the one listed", {"Helv", "Arial", "helv", "HELV"}, {0, 0, 1, 1},
       {"Arial", "HELV", "helv", "Helv"}},
      // Windows' binary search stops at the first equal item it meets, the middle one here.
      {"among equal items, in front of the one the search meets", {"a", "a", "a", "a"},
       {0, 0, 0, 1}, {"a", "a", "a", "a"}},
      {"a prefix sorts first", {"Helvetica", "Helv"}, {0, 0}, {"Helv", "Helvetica"}},
      {"kanji faces after ASCII, by their bytes",
       {Sjis("ＭＳ 明朝"), "MS Mincho", Sjis("ＭＳ ゴシック")}, {0, 0, 1},
       {"MS Mincho", Sjis("ＭＳ ゴシック"), Sjis("ＭＳ 明朝")}},
      {"the empty text first", {"b", "", "a"}, {0, 0, 1}, {"", "a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from an empty window system. The new parent has to exist before Combo(),
    // which creates its control under parent_.
    ResetWindowsForTesting();
    parent_ = FreshParent();
    Combo(kFaceList);
    std::vector<LRESULT> indexes;
    for (const std::string& item : c.adds) indexes.push_back(Send(CB_ADDSTRING, 0, item));
    // Both checks are needed: four equal texts read back alike wherever they went, so only the
    // indexes show their places.
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_EQ(Items(), c.items);
  }
}

TEST_F(ComboBoxTest, AnUnsortedListAppends) {
  Combo(kSizeField);
  EXPECT_EQ(Send(CB_ADDSTRING, 0, std::string("8")), 0);
  EXPECT_EQ(Send(CB_ADDSTRING, 0, std::string("10")), 1);
  EXPECT_EQ(Send(CB_ADDSTRING, 0, std::string("6")), 2);
  EXPECT_THAT(Items(), ElementsAre("8", "10", "6"));
  EXPECT_EQ(Send(CB_ADDSTRING, 0, 0), CB_ERR) << "no text";
}

TEST_F(ComboBoxTest, InsertNeverSortsEvenInASortedList) {
  Combo(kFaceList);
  Add({"b", "d"});
  // 0xFFFF is -1 in 16 bits. The list holds b and d, so the appended item gets index 2.
  EXPECT_EQ(Send(CB_INSERTSTRING, 0xFFFF, std::string("?")), 2) << "-1 appends";
  EXPECT_EQ(Send(CB_INSERTSTRING, 0, std::string("z")), 0) << "0 inserts at the top";
  EXPECT_EQ(Send(CB_INSERTSTRING, 2, std::string("a")), 2);
  // Five items are in the list by now, so 6 is out of range while 5, used below, still means the
  // end.
  EXPECT_EQ(Send(CB_INSERTSTRING, 6, std::string("x")), CB_ERR) << "past the end";
  // Of the negative indexes tried, -1 alone has a meaning; -2 is refused rather than taken as an
  // append.
  EXPECT_EQ(Send(CB_INSERTSTRING, static_cast<WPARAM>(-2), std::string("x")), CB_ERR);
  EXPECT_EQ(Send(CB_INSERTSTRING, 5, std::string("end")), 5) << "at the count";
  EXPECT_THAT(Items(), ElementsAre("z", "b", "a", "d", "?", "end"));
}

TEST_F(ComboBoxTest, SortedInsertionIsABinarySearch) {
  Combo(kFaceList);
  constexpr int kItems = 2048;
  std::vector<std::string> names;
  // 10007 is prime and i stays below it, so all the names differ and no search ends early on an
  // equal item. The largest product, 2047 * 7919, still fits an int.
  for (int i = 0; i < kItems; ++i) names.push_back("face" + std::to_string(i * 7919 % 10007));
  // A fixed seed gives the same insertion order on every run, so the comparison count repeats too.
  std::mt19937 rng(12345);
  std::shuffle(names.begin(), names.end(), rng);
  // The counter runs on across tests, so only the difference around Add() counts. It is taken
  // before the list is read back and checked for order.
  const std::size_t before = ComboSortComparisonsForTesting();
  Add(names);
  const std::size_t comparisons = ComboSortComparisonsForTesting() - before;
  // At most ceil(log2(n + 1)) comparisons per item; a linear walk needs n / 2 on average.
  const auto bound = static_cast<std::size_t>(kItems * (std::log2(kItems) + 1));
  EXPECT_LE(comparisons, bound) << comparisons << " comparisons for " << kItems << " items";
  std::vector<std::string> sorted = Items();
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return lstrcmpi(a.c_str(), b.c_str()) < 0;
  }));
}

// Rules of CB_FINDSTRING, as on Windows:
// 1. The first item that begins with the text, case ignored, after the start index (from the
//    top for -1, or for an index outside the list), wrapping around.
// 2. An empty text, or one that ends in a lone Shift-JIS lead byte, finds nothing.
// 3. A prefix never ends inside a double-byte character of the item.
TEST_F(ComboBoxTest, FindStringCases) {
  Combo(kFaceList);
  for (const std::string& item :
       {std::string("10"), std::string("12"), std::string("Helv"), std::string("helvetica"),
        Sjis("漢字"), std::string("MS Sans Serif")}) {
    // Inserting at -1 bypasses the sorting, so the indexes follow the order written above: 10 is
    // 0, 12 is 1, Helv is 2, helvetica is 3, 漢字 is 4 and MS Sans Serif is 5.
    Send(CB_INSERTSTRING, 0xFFFF, item);
  }
  struct Case {
    const char* name;
    std::string text;
    int16_t start;
    LRESULT found;
  };
  // Starting after 3, "h" passes 4, 5, 0 and 1 and finds Helv at 2. The byte BF is the trail byte
  // of 漢, so a match on it would mean that the search had looked inside a character.
  const std::vector<Case> cases = {
      {"from the top", "h", -1, 2},
      {"case ignored", "HELV", -1, 2},
      {"after the start", "h", 2, 3},
      {"wraps around", "h", 3, 2},
      {"the start itself comes last", "10", 0, 0},
      {"a digit finds the longer number", "1", -1, 0},
      {"start past the end is the top", "12", 99, 1},
      {"no match", "Times", -1, CB_ERR},
      {"the whole item", "helvetica", -1, 3},
      {"longer than any item", "helveticaX", -1, CB_ERR},
      {"empty text", "", -1, CB_ERR},
      {"lone lead byte", "\x8A", -1, CB_ERR},
      {"ends in a lone lead byte", Sjis("漢") + "\x8E", -1, CB_ERR},
      {"a whole double-byte character", Sjis("漢"), -1, 4},
      {"trail byte is no letter", "\xBF", -1, CB_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": \"" + c.text + "\" from " + std::to_string(c.start));
    EXPECT_EQ(Send(CB_FINDSTRING, static_cast<WPARAM>(c.start), c.text), c.found);
  }
  EXPECT_EQ(Send(CB_FINDSTRINGEXACT, 0xFFFF, std::string("HELV")), 2);
  EXPECT_EQ(Send(CB_FINDSTRINGEXACT, 0xFFFF, std::string("helvet")), CB_ERR);
  // The search begins at 3, where helvetica only begins with the text; an exact search passes it
  // and comes round to 2.
  EXPECT_EQ(Send(CB_FINDSTRINGEXACT, 2, std::string("helv")), 2) << "wraps to the start";
  EXPECT_THAT(Codes(), IsEmpty());
}

TEST_F(ComboBoxTest, SelectStringSelectsAndShowsOrLeavesEverythingAlone) {
  Combo(kFaceList);
  Add({"Arial", "Courier", "Helv"});
  Send(CB_SETCURSEL, 1);
  struct Case {
    const char* name;
    std::string text;
    LRESULT result;
    LRESULT sel;
    std::string field;
  };
  // The rows share one control. The three failing ones run with item 2 selected and expect both
  // the selection and the field to stay as the first row left them.
  const std::vector<Case> cases = {
      {"found", "he", 2, 2, "Helv"},
      {"not found", "Times", CB_ERR, 2, "Helv"},
      {"empty", "", CB_ERR, 2, "Helv"},
      {"lone lead byte", "\x82", CB_ERR, 2, "Helv"},
      {"case ignored", "ARIAL", 0, 0, "Arial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(CB_SELECTSTRING, 0xFFFF, c.text), c.result);
    EXPECT_EQ(Send(CB_GETCURSEL), c.sel);
    EXPECT_EQ(Text(combo_), c.field);
  }
  EXPECT_THAT(Codes(), IsEmpty()) << "set by code";
}

TEST_F(ComboBoxTest, SetCurSelAndItemTexts) {
  Combo(kSizeField);
  Add({"6", "7", "8"});
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Send(CB_SETCURSEL, 2), 2);
  EXPECT_EQ(Text(combo_), "8");
  // A positive index past the end changes nothing, unlike -1 further down, which clears the
  // selection although both return CB_ERR.
  EXPECT_EQ(Send(CB_SETCURSEL, 3), CB_ERR) << "past the end";
  EXPECT_EQ(Send(CB_GETCURSEL), 2) << "the selection stays";
  EXPECT_EQ(Text(combo_), "8");
  EXPECT_EQ(Send(CB_SETCURSEL, static_cast<WPARAM>(-7)), CB_ERR);
  EXPECT_EQ(Send(CB_GETCURSEL), 2);
  EXPECT_EQ(Send(CB_GETCOUNT), 3);
  char buffer[128] = "unchanged";
  EXPECT_EQ(Send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 1);
  EXPECT_STREQ(buffer, "7");
  // A failed call must not touch the caller's buffer, so the text of the call before is still
  // there.
  EXPECT_EQ(Send(CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
  EXPECT_STREQ(buffer, "7");
  EXPECT_EQ(Send(CB_GETLBTEXTLEN, 0), 1);
  EXPECT_EQ(Send(CB_GETLBTEXTLEN, 0xFFFF), CB_ERR);
  // The return value is CB_ERR even though the clearing works, so the result can only be seen in
  // the selection and the field.
  EXPECT_EQ(Send(CB_SETCURSEL, 0xFFFF), CB_ERR) << "-1 clears the selection";
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Text(combo_), "");
  EXPECT_THAT(Codes(), IsEmpty());
}

TEST_F(ComboBoxTest, DeleteAndResetKeepTheSelectionStraight) {
  Combo(kFaceList);
  Add({"a", "b", "c", "d"});
  Send(CB_SETCURSEL, 2);
  // The return value is the number of items left. The selection follows its item: c was at 2 and
  // is at 1 once a is gone.
  EXPECT_EQ(Send(CB_DELETESTRING, 0), 3);
  EXPECT_EQ(Send(CB_GETCURSEL), 1) << "still on c";
  EXPECT_EQ(Text(combo_), "c");
  // This deletes the selected item itself, which leaves no selection and an empty field rather
  // than moving to a neighbour.
  EXPECT_EQ(Send(CB_DELETESTRING, 1), 2);
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Text(combo_), "");
  EXPECT_EQ(Send(CB_DELETESTRING, 5), CB_ERR);
  EXPECT_EQ(Send(CB_ADDSTRING, 0, std::string("c0")), 1);  // b, c0, d
  Send(CB_SETCURSEL, 1);
  EXPECT_EQ(Send(CB_ADDSTRING, 0, std::string("0")), 0);
  EXPECT_EQ(Send(CB_GETCURSEL), 2) << "an item before the selection moves it down";
  EXPECT_EQ(Send(CB_RESETCONTENT), CB_OKAY);
  EXPECT_EQ(Send(CB_GETCOUNT), 0);
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Text(combo_), "");
}

TEST_F(ComboBoxTest, ALongItemIsCopiedCutToTheItemBuffer) {
  Combo(kFaceList);
  // The double-byte character takes bytes 126 and 127. A 128-byte copy has room for 127 bytes of
  // text and the terminator, so only half of it would fit and the cut moves back to 126.
  const std::string item = std::string(126, 'a') + Sjis("漢") + std::string(200, 'b');
  Send(CB_ADDSTRING, 0, item);
  char buffer[129];
  // buffer[128] lies one byte past what a copy may use; its mark shows an overrun.
  buffer[127] = buffer[128] = 'X';
  EXPECT_EQ(Send(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 126);
  EXPECT_EQ(std::string(buffer), std::string(126, 'a')) << "cut before the double-byte character";
  EXPECT_EQ(buffer[128], 'X');
  EXPECT_EQ(Send(CB_GETLBTEXTLEN, 0), 126);
  Send(CB_SETCURSEL, 0);
  // The cut belongs to the copying message only: the window text has all 126 + 2 + 200 = 328
  // bytes.
  EXPECT_EQ(Send(WM_GETTEXTLENGTH), static_cast<LRESULT>(item.size())) << "the field holds it all";
}

// ---- The window text, and numbers in the field ---------------------------------------------

TEST_F(ComboBoxTest, TheWindowTextIsTheField) {
  Combo(kSizeField);
  Add({"8", "10"});
  Send(CB_SETCURSEL, 1);
  EXPECT_EQ(Text(combo_), "10");
  SetDlgItemText(parent_, kId, "300");
  EXPECT_EQ(Text(combo_), "300");
  EXPECT_EQ(Send(CB_GETCURSEL), 1) << "a text set by code leaves the list alone";
  SetDlgItemInt(parent_, kId, 65535, FALSE);
  EXPECT_EQ(Text(combo_), "65535");
  struct Case {
    const char* text;
    UINT value;
  };
  // Reading skips leading blanks and a plus sign and stops at the first character that is no
  // digit. 65535 is the largest 16-bit value, so 70000 gives 0, the same as no number at all.
  for (const Case& c : std::vector<Case>{{"12abc", 12}, {" +7", 7}, {"abc", 0}, {"70000", 0}, {"", 0}}) {
    SCOPED_TRACE(c.text);
    SetDlgItemText(parent_, kId, c.text);
    EXPECT_EQ(GetDlgItemInt(parent_, kId, nullptr, FALSE), c.value);
  }
  EXPECT_THAT(Codes(), IsEmpty());
}

TEST_F(ComboBoxTest, ADropDownListTakesOnlyTheTextOfAnItem) {
  Combo(kFaceList);
  Add({"Arial", "Helv"});
  // The match ignores case, and the field then shows the item's own spelling, not the text that
  // was sent.
  EXPECT_EQ(Send(WM_SETTEXT, 0, std::string("helv")), TRUE);
  EXPECT_EQ(Send(CB_GETCURSEL), 1);
  EXPECT_EQ(Text(combo_), "Helv");
  EXPECT_EQ(Send(WM_SETTEXT, 0, std::string("Times")), CB_ERR);
  EXPECT_EQ(Text(combo_), "Helv");
  char small[3];
  // Three bytes hold two characters and the terminator.
  EXPECT_EQ(GetDlgItemText(parent_, kId, small, sizeof small), 2);
  EXPECT_STREQ(small, "He");
  EXPECT_THAT(Codes(), IsEmpty());
}

// ---- The user's keys -----------------------------------------------------------------------

TEST_F(ComboBoxTest, ListKeysMoveTheSelectionAndNotify) {
  Combo(kFaceList, {0, 0, 12, 1}, 3);
  Add({"a", "b", "c", "d", "e", "f"});
  SetFocus(combo_);
  EXPECT_THAT(Codes(), ElementsAre(CBN_SETFOCUS));
  struct Case {
    WPARAM vk;
    LRESULT sel;
  };
  // With three rows a page is two items, one row being kept in sight: Page Down goes 0, 2, 4 and
  // Page Up comes back to 2. The first Down has no selection to start from and takes item 0. Right
  // and Left act as Down and Up.
  const std::vector<Case> cases = {
      {VK_DOWN, 0}, {VK_DOWN, 1}, {VK_UP, 0},   {VK_UP, 0},    {VK_END, 5},   {VK_DOWN, 5},
      {VK_HOME, 0}, {VK_NEXT, 2}, {VK_NEXT, 4}, {VK_PRIOR, 2}, {VK_RIGHT, 3}, {VK_LEFT, 2},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ", key " + std::to_string(cases[i].vk));
    Key(cases[i].vk);
    EXPECT_EQ(Send(CB_GETCURSEL), cases[i].sel);
    // As on Windows, a closed list takes the choice at once, and tells it even at its ends.
    EXPECT_THAT(Codes(), ElementsAre(CBN_SELENDOK, CBN_SELCHANGE));
  }
  EXPECT_EQ(Text(combo_), "c");
}

TEST_F(ComboBoxTest, ATypedCharacterSelectsTheNextItemBeginningWithIt) {
  Combo(kFaceList);
  Add({"Arial", "Courier", "courier new", "Helv", Sjis("ﾌｫﾝﾄ"), Sjis("明朝")});
  Send(CB_SETCURSEL, 0);
  struct Case {
    std::string typed;
    LRESULT sel;
  };
  // Sorted as Windows sorts: Arial, Courier, courier new, Helv, ﾌｫﾝﾄ (kana), 明朝 (kanji).
  for (const Case& c : std::vector<Case>{{"c", 1}, {"C", 2}, {"c", 1}, {"x", 1}, {Sjis("ﾌ"), 4},
                                         {Sjis("明"), 5}, {"\x96", 5}, {"h", 3}}) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    Type(c.typed);
    EXPECT_EQ(Send(CB_GETCURSEL), c.sel);
  }
  std::vector<int> told;
  // Six of the eight characters find an item: the three c's, ﾌ, 明 and h.
  for (int i = 0; i < 6; ++i) told.insert(told.end(), {CBN_SELENDOK, CBN_SELCHANGE});
  EXPECT_EQ(Codes(), told) << "each character that finds an item, and only those";
  Send(CB_SHOWDROPDOWN, TRUE);
  Codes();
  Type("c");
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE)) << "an open list closes on the item found";
  // The list is closed before the change is told, so CBN_SELCHANGE comes last here; with Down and
  // Enter it comes first.
  EXPECT_THAT(Codes(), ElementsAre(CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE));
}

TEST_F(ComboBoxTest, TheListOpensAndClosesWithAltDownF4EnterAndEscape) {
  Combo(kFaceList);
  Add({"a", "b", "c"});
  Send(CB_SETCURSEL, 0);
  SetFocus(combo_);
  Codes();
  const LRESULT closedCode = Send(WM_GETDLGCODE);
  EXPECT_EQ(closedCode, DLGC_WANTARROWS | DLGC_WANTCHARS);

  // Alt+Down arrives as WM_SYSKEYDOWN; a plain Down would only move the selection.
  Send(WM_SYSKEYDOWN, VK_DOWN);
  EXPECT_TRUE(Send(CB_GETDROPPEDSTATE));
  // The wParam carries the key being asked about. Without DLGC_WANTMESSAGE the dialog would keep
  // Enter and Esc for its default and cancel buttons, and the open list could not be closed with
  // them.
  EXPECT_EQ(Send(WM_GETDLGCODE, VK_RETURN), closedCode | DLGC_WANTMESSAGE) << "Enter goes to the list";
  EXPECT_EQ(Send(WM_GETDLGCODE, VK_ESCAPE), closedCode | DLGC_WANTMESSAGE) << "Esc goes to the list";
  EXPECT_EQ(Send(WM_GETDLGCODE, VK_TAB), closedCode) << "Tab moves on, closing the list";
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  EXPECT_EQ(Send(CB_GETCURSEL), 1) << "Enter takes the item";
  // In an open list Down tells CBN_SELCHANGE at once, but CBN_SELENDOK waits until Enter accepts
  // the choice.
  EXPECT_THAT(Codes(), ElementsAre(CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP));

  Key(VK_F4);
  EXPECT_TRUE(Send(CB_GETDROPPEDSTATE));
  Key(VK_ESCAPE);
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  // F4 toggles: the first press opens the list and the second closes it. With Esc before and
  // Alt+Up after, that makes three openings and three cancelled closings.
  Key(VK_F4);
  Key(VK_F4);
  Send(WM_SYSKEYDOWN, VK_DOWN);
  Send(WM_SYSKEYDOWN, VK_UP);
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  // Esc, F4 and Alt+Up close it giving up the choice, as on Windows.
  EXPECT_THAT(Codes(), ElementsAre(CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_DROPDOWN,
                                   CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_DROPDOWN, CBN_SELENDCANCEL,
                                   CBN_CLOSEUP));
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  EXPECT_THAT(Codes(), IsEmpty()) << "a closed list leaves Enter and Esc to the dialog";
}

TEST_F(ComboBoxTest, LosingTheFocusClosesTheListFirst) {
  Combo(kFaceList);
  const HWND other = MakeControl(parent_, "BUTTON", BS_PUSHBUTTON, 1, {0, 5, 4, 1});
  SetFocus(combo_);
  Send(CB_SHOWDROPDOWN, TRUE);
  Codes();
  SetFocus(other);
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  // The parent hears that the list closed before it hears that the focus left.
  EXPECT_THAT(Codes(), ElementsAre(CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS));
}

TEST_F(ComboBoxTest, TypingInTheSizeFieldEditsWholeCharacters) {
  Combo(kSizeField);
  SetFocus(combo_);
  Codes();
  Type("12");
  EXPECT_EQ(Text(combo_), "12");
  // A typed character gives two codes, CBN_EDITUPDATE before CBN_EDITCHANGE.
  EXPECT_THAT(Codes(), ElementsAre(CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE));

  // Each step goes on from the text and caret the one before it left, so a step cannot be moved or
  // dropped alone. The caret is counted in bytes: after 12漢 it is at 4, and the one-byte ﾎ takes
  // it to 5.
  struct Step {
    const char* name;
    std::function<void(ComboBoxTest&)> act;
    std::string field;
    WORD caret;
  };
  const std::vector<Step> steps = {
      {"double-byte typed as one character", [](ComboBoxTest& t) { t.Type(Sjis("漢")); },
       "12" + Sjis("漢"), 4},
      {"half-width katakana", [](ComboBoxTest& t) { t.Type(Sjis("ﾎ")); }, "12" + Sjis("漢ﾎ"), 5},
      {"Left over one byte", [](ComboBoxTest& t) { t.Key(VK_LEFT); }, "12" + Sjis("漢ﾎ"), 4},
      {"Left over a whole character", [](ComboBoxTest& t) { t.Key(VK_LEFT); }, "12" + Sjis("漢ﾎ"), 2},
      {"Right over it again", [](ComboBoxTest& t) { t.Key(VK_RIGHT); }, "12" + Sjis("漢ﾎ"), 4},
      {"Backspace removes the whole character", [](ComboBoxTest& t) { t.Key(VK_BACK); }, "12" + Sjis("ﾎ"), 2},
      {"Backspace as key and character acts once",
       [](ComboBoxTest& t) {
         // A real Backspace sends both messages. The key has already removed the 2, so the
         // character after it must do nothing; the next step sends the character alone, and then
         // it does delete.
         t.Key(VK_BACK);
         t.Send(WM_CHAR, VK_BACK);
       },
       "1" + Sjis("ﾎ"), 1},
      {"Backspace as a character alone", [](ComboBoxTest& t) { t.Send(WM_CHAR, VK_BACK); }, Sjis("ﾎ"), 0},
      {"Backspace at the start", [](ComboBoxTest& t) { t.Key(VK_BACK); }, Sjis("ﾎ"), 0},
      {"End", [](ComboBoxTest& t) { t.Key(VK_END); }, Sjis("ﾎ"), 1},
      {"typed at the end", [](ComboBoxTest& t) { t.Type(Sjis("日本")); }, Sjis("ﾎ日本"), 5},
      {"Home", [](ComboBoxTest& t) { t.Key(VK_HOME); }, Sjis("ﾎ日本"), 0},
      {"Right", [](ComboBoxTest& t) { t.Key(VK_RIGHT); }, Sjis("ﾎ日本"), 1},
      {"Delete removes the whole character", [](ComboBoxTest& t) { t.Key(VK_DELETE); }, Sjis("ﾎ本"), 1},
      {"a lone lead byte is not typed", [](ComboBoxTest& t) { t.Send(WM_CHAR, 0x8A); }, Sjis("ﾎ本"), 1},
      {"a lead byte with a bad trail is not typed", [](ComboBoxTest& t) { t.Send(WM_CHAR, 0x7F8A); },
       Sjis("ﾎ本"), 1},
      {"controls are not typed", [](ComboBoxTest& t) { t.Send(WM_CHAR, 0x1B); t.Send(WM_CHAR, VK_RETURN); },
       Sjis("ﾎ本"), 1},
      {"a byte that is not Shift-JIS is not typed", [](ComboBoxTest& t) { t.Send(WM_CHAR, 0x80); },
       Sjis("ﾎ本"), 1},
      {"Delete at the end", [](ComboBoxTest& t) { t.Key(VK_END); t.Key(VK_DELETE); }, Sjis("ﾎ本"), 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(*this);
    EXPECT_EQ(Text(combo_), step.field);
    // Both ends of the selection are compared with the caret, so the step also proves that nothing
    // is left selected.
    EXPECT_EQ(LOWORD(Send(CB_GETEDITSEL)), step.caret);
    EXPECT_EQ(HIWORD(Send(CB_GETEDITSEL)), step.caret);
  }
}

TEST_F(ComboBoxTest, FocusSelectsTheFieldSoTypingReplacesIt) {
  Combo(kSizeField);
  SetDlgItemText(parent_, kId, "10");
  SetFocus(combo_);
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 2));
  Type("9");
  EXPECT_EQ(Text(combo_), "9");
  // An end of 0xFFFF means the end of the text, so the one character 9 is selected as 0 to 1.
  Send(CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF));
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 1));
  Send(CB_LIMITTEXT, 3);
  // The 1 replaces the selected 9, 2 and 3 fill the field to its limit and the 4 is refused.
  Type("1234");
  EXPECT_EQ(Text(combo_), "123") << "the limit stops typing";
  Send(CB_SETEDITSEL, 0, MAKELPARAM(0, 3));
  Key(VK_DELETE);
  EXPECT_EQ(Text(combo_), "");
  // From here on combo_ is a second control without an edit field; the first one stays under the
  // parent.
  Combo(kFaceList);
  EXPECT_EQ(Send(CB_GETEDITSEL), CB_ERR) << "a list has no edit field";
  EXPECT_EQ(Send(CB_LIMITTEXT, 3), CB_ERR);
}

// Windows selects the field's text when the combo box first takes the focus; later the field
// keeps the selection it had, and a text set meanwhile by code has none.
TEST_F(ComboBoxTest, OnlyTheFirstFocusSelectsTheField) {
  Combo(kSizeField);
  Add({"6", "7"});
  SetWindowText(combo_, "10");
  SetFocus(combo_);
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 2));
  SetFocus(parent_);
  SetFocus(combo_);
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 2)) << "kept from before";
  SetFocus(parent_);
  SetWindowText(combo_, "12");
  SetFocus(combo_);
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 0)) << "a text set meanwhile";
  SetFocus(parent_);
  Send(CB_SETCURSEL, 1);
  SetFocus(combo_);
  // The new text 7 has the caret before it and nothing selected, which is why the 9 typed next
  // gives 97 and does not replace it.
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 0)) << "an item set meanwhile";
  Type("9");
  EXPECT_EQ(Text(combo_), "97");
}

// After the user chose an item in the list (with a key or the mouse), Windows leaves the
// selection on it at the first change of the field's text; the next change, or one after
// the list was opened again, selects as any change does.
TEST_F(ComboBoxTest, TheFirstChangeAfterAnItemChosenKeepsTheSelection) {
  struct Case {
    const char* name;
    std::vector<WPARAM> keys;  // before the first character
    const char* typed;
    std::vector<int> sels;  // after each character typed
  };
  // In the first row Down selects 7 at index 1. The first 9 leaves that alone, and the second
  // makes the text 99, which no item begins with. In the open list, 1 keeps index 1 and the full
  // 12 then finds index 4. Backspace is itself a change, so it uses up the exception.
  const std::vector<Case> cases = {
      {"closed, after Down", {VK_DOWN}, "99", {1, CB_ERR}},
      {"closed, nothing chosen", {}, "9", {CB_ERR}},
      {"open, after Down", {VK_F4, VK_DOWN}, "12", {1, 4}},
      {"open again after Down", {VK_DOWN, VK_F4}, "9", {3}},
      {"closed by Enter after Down", {VK_F4, VK_DOWN, VK_RETURN}, "9", {1}},
      {"after Down and Backspace", {VK_DOWN, VK_BACK}, "9", {CB_ERR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Combo(kSizeField);
    Add({"6", "7", "8", "9", "12"});
    Send(CB_SETCURSEL, 0);
    SetFocus(combo_);
    for (WPARAM vk : c.keys) Key(vk);
    std::vector<int> sels;
    for (const char* t = c.typed; *t != '\0'; ++t) {
      Type(std::string(1, *t));
      sels.push_back(static_cast<int>(Send(CB_GETCURSEL)));
    }
    EXPECT_EQ(sels, c.sels);
    // The next row creates a control with the same id, so this one has to go first.
    DestroyWindow(combo_);
  }
  Combo(kSizeField);
  Add({"6", "7", "8"});
  Click(11, 0);  // the drop button
  Click(2, 3);   // the list's second row: 7
  ASSERT_EQ(Send(CB_GETCURSEL), 1);
  Type("8");
  EXPECT_EQ(Send(CB_GETCURSEL), 1) << "after a click on an item too";
}

// Typing while the list is open shows the item the text begins at the list's top, as far as
// its end allows, and with no such item the list from its top.
TEST_F(ComboBoxTest, TypingInAnOpenListShowsItsItemAtTheTop) {
  Combo(kSizeField, {0, 0, 8, 1}, 3);
  Add({"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22"});
  SetFocus(combo_);
  Key(VK_F4);
  Type("1");
  EXPECT_EQ(Send(CB_GETCURSEL), 4);
  // Row 0 is the field and row 1 the frame, so row 2 is the first item shown. The rfind at
  // position 0 tests whether the row begins with the text.
  EXPECT_EQ(Picture(8, 5)[2].rfind("│10 ", 0), 0u);
  Type("6");
  EXPECT_EQ(Picture(8, 5)[2].rfind("│16 ", 0), 0u);
  Key(VK_BACK);
  Key(VK_BACK);
  Type("2");
  EXPECT_EQ(Send(CB_GETCURSEL), 10);
  // Item 20 has index 10, but with twelve items and three rows the first row can be index 9 at
  // most, which is 18.
  EXPECT_EQ(Picture(8, 5)[2].rfind("│18 ", 0), 0u) << "the list's end: 18, 20, 22";
  Type("x");
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Picture(8, 5)[2].rfind("│6 ", 0), 0u);
}

TEST_F(ComboBoxTest, ListKeysInTheSizeFieldFillItWithTheItem) {
  Combo(kSizeField);
  Add({"6", "7", "8"});
  Send(CB_SETCURSEL, 0);
  SetFocus(combo_);
  Codes();
  Key(VK_DOWN);
  EXPECT_EQ(Text(combo_), "7");
  // Choosing with a key selects the whole text, so the next character typed would replace it.
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 1)) << "the item's text is selected";
  Key(VK_HOME);
  EXPECT_EQ(Send(CB_GETCURSEL), 1) << "Home moves the caret, not the selection";
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(0, 0));
  Key(VK_F4);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(Text(combo_), "8");
  EXPECT_THAT(Codes(), ElementsAre(CBN_SELENDOK, CBN_SELCHANGE, CBN_DROPDOWN, CBN_SELCHANGE,
                                   CBN_SELENDOK, CBN_CLOSEUP));
}

// With nothing selected (the field typed in), a list key chooses the item that the field's
// text begins with, not the one after it; with no such item, the first.
TEST_F(ComboBoxTest, AListKeyWithNothingSelectedChoosesTheItemTheTextBegins) {
  struct Case {
    const char* typed;
    WPARAM vk;
    int sel;
  };
  // The 9 with Page Down lands on index 3, the 9 itself, with no page added. Neither 12 nor 14
  // begins with 13, so that row falls back to index 0.
  for (const Case& c : {Case{"1", VK_DOWN, 4}, Case{"2", VK_UP, 10}, Case{"9", VK_NEXT, 3},
                        Case{"13", VK_DOWN, 0}}) {
    SCOPED_TRACE(c.typed);
    Combo(kSizeField);
    Add({"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22"});
    SetFocus(combo_);
    Type(c.typed);
    ASSERT_EQ(Send(CB_GETCURSEL), CB_ERR);
    Key(c.vk);
    EXPECT_EQ(Send(CB_GETCURSEL), c.sel);
    DestroyWindow(combo_);
  }
}

// ---- The mouse -----------------------------------------------------------------------------

TEST_F(ComboBoxTest, AClickOpensTheListAndAClickOnAnItemTakesIt) {
  Combo(kFaceList, {2, 1, 10, 1}, 3);
  Add({"a", "b", "c", "d", "e"});
  Send(CB_SETCURSEL, 0);
  Click(3, 0);
  EXPECT_EQ(GetFocus(), combo_);
  EXPECT_TRUE(Send(CB_GETDROPPEDSTATE));
  Rect popup;
  ASSERT_EQ(Send(kMsgGetPopupRect, 0, reinterpret_cast<LPARAM>(&popup)), 1);
  // The rectangle is in the parent's cells, while clicks are relative to the control at column 2,
  // row 1. Its height of 5 is three rows and two frame lines.
  EXPECT_EQ(popup, (Rect{2, 2, 10, 5})) << "three rows and the frame, under the field";
  Click(4, 1);  // the frame
  EXPECT_TRUE(Send(CB_GETDROPPEDSTATE));
  // Row 1 is the frame and rows 2 to 4 are the items, so this is index 2.
  Click(4, 4);  // the third row
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  EXPECT_EQ(Send(CB_GETCURSEL), 2);
  // A return of 0 says that no list is open.
  EXPECT_EQ(Send(kMsgGetPopupRect, 0, reinterpret_cast<LPARAM>(&popup)), 0);
  EXPECT_THAT(Codes(),
              ElementsAre(CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP));
  Click(3, 0);
  Click(3, -3);  // somewhere else
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  EXPECT_THAT(Codes(), ElementsAre(CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP));
}

TEST_F(ComboBoxTest, TheWheelScrollsTheOpenList) {
  Combo(kFaceList, {0, 0, 8, 1}, 2);
  Add({"a", "b", "c", "d", "e", "f", "g", "h"});
  Send(CB_SETCURSEL, 0);
  Send(CB_SHOWDROPDOWN, TRUE);
  // Two rows: the scroll bar is its two arrows.
  EXPECT_THAT(Picture(8, 5), ElementsAre("[a    ▼]", "┌──────┐", "│a    ▲│", "│b    ▼│", "└──────┘"));
  // One notch down scrolls three lines, from a to d. The selection is not moved.
  Send(WM_MOUSEWHEEL, static_cast<WPARAM>(-kWheelDelta));
  EXPECT_THAT(Picture(8, 5), ElementsAre("[a    ▼]", "┌──────┐", "│d    ▲│", "│e    ▼│", "└──────┘"));
  Send(WM_MOUSEWHEEL, static_cast<WPARAM>(-3 * kWheelDelta));
  // Three notches would go nine lines on, but with eight items in two rows the first row can be
  // index 6 at most, which is g.
  EXPECT_THAT(Picture(8, 5)[2], "│g    ▲│") << "no further than the last row";
  Click(2, 3);
  EXPECT_EQ(Send(CB_GETCURSEL), 7);
  EXPECT_EQ(Send(CB_GETCOUNT), 8);
}

TEST_F(ComboBoxTest, ClicksInTheSizeField) {
  Combo(kSizeField, {0, 0, 8, 1});
  Add({"6", "7"});
  SetDlgItemText(parent_, kId, "1234");
  // Column 0 is the bracket and the text starts in column 1, so column 3 holds the 3 and the caret
  // goes before it, at offset 2.
  Click(3, 0);  // between '2' and '3'
  // The edit field is a child window of its own, and it gets the focus instead of the combo box.
  EXPECT_EQ(GetFocus(), GetDlgItem(combo_, 1001)) << "the edit field took the focus";
  EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
  EXPECT_EQ(Send(CB_GETEDITSEL), MAKELONG(2, 2));
  Click(6, 0);  // the drop button
  EXPECT_TRUE(Send(CB_GETDROPPEDSTATE));
  Click(1, 3);
  EXPECT_EQ(Text(combo_), "7");
}

// ---- Painting ------------------------------------------------------------------------------

TEST_F(ComboBoxTest, TheFieldShowsTheSelectionAndTheFocus) {
  Combo(kFaceList, {0, 0, 12, 1});
  Add({Sjis("ＭＳ 明朝"), "Helv"});
  Send(CB_SETCURSEL, 1);
  Grid grid = Paint(parent_, 12, 1);
  // The name fills all nine text cells: four for ＭＳ, one for the blank and four for 明朝. The arrow
  // is then in column 10.
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("[ＭＳ 明朝▼]"));
  EXPECT_EQ(grid.at(1, 0).role, Role::Field);
  EXPECT_FALSE(grid.cursor.has_value());
  EXPECT_THAT(CtlColors(), ElementsAre(std::pair<HWND, UINT>(combo_, CTLCOLOR_EDIT)));
  SetFocus(combo_);
  grid = Paint(parent_, 12, 1);
  // With the focus the whole text area is highlighted, columns 1 to 9, but not the arrow.
  EXPECT_EQ(grid.at(1, 0).role, Role::Selected);
  EXPECT_EQ(grid.at(9, 0).role, Role::Selected);
  EXPECT_EQ(grid.at(10, 0).glyph, Glyph::DropArrow);
  EXPECT_EQ(grid.at(10, 0).role, Role::Field);
  EXPECT_EQ(grid.cursor, (Point{1, 0}));
}

TEST_F(ComboBoxTest, AWideCharacterCutAtTheFieldsEdgeIsLeftOut) {
  Combo(kFaceList, {0, 0, 8, 1});  // five cells of text
  // The katakana take four of the five cells. 明 needs two, so the last cell stays blank.
  Add({Sjis("ﾌｫﾝﾄ明朝体")});
  Send(CB_SETCURSEL, 0);
  EXPECT_THAT(Picture(8, 1), ElementsAre("[ﾌｫﾝﾄ ▼]"));
}

TEST_F(ComboBoxTest, TheEditFieldScrollsToKeepTheCaretInView) {
  Combo(kSizeField, {0, 0, 7, 1});  // four cells of text
  SetFocus(combo_);
  Type("123456");
  Grid grid = Paint(parent_, 7, 1);
  // The caret after the 6 needs a cell too, so only three of the four cells are left for digits.
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("[456 ▼]"));
  EXPECT_EQ(grid.cursor, (Point{4, 0})) << "after the 6";
  Key(VK_HOME);
  grid = Paint(parent_, 7, 1);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("[1234▼]"));
  EXPECT_EQ(grid.cursor, (Point{1, 0}));
  Send(CB_SETEDITSEL, 0, MAKELPARAM(1, 3));
  grid = Paint(parent_, 7, 1);
  EXPECT_EQ(grid.at(1, 0).role, Role::Field);
  EXPECT_EQ(grid.at(2, 0).role, Role::Selected);
  EXPECT_EQ(grid.at(3, 0).role, Role::Selected);
  EXPECT_EQ(grid.at(4, 0).role, Role::Field);
  // With the caret at the end, 漢字 and the caret cell would need five cells. Scrolling therefore
  // drops 漢 as a whole and leaves 字 with two blanks.
  SetDlgItemText(parent_, kId, ("1" + Sjis("漢字")).c_str());
  Key(VK_END);
  EXPECT_THAT(Picture(7, 1), ElementsAre("[字  ▼]")) << "whole characters only";
  Key(VK_HOME);
  EXPECT_THAT(Picture(7, 1), ElementsAre("[1漢 ▼]"));
}

TEST_F(ComboBoxTest, TheOpenListIsFramedAndScrolledToTheSelection) {
  Combo(kFaceList, {1, 0, 10, 1}, 3);
  // This text lies under the open list's first item row. Its first and last letters stick out at
  // the sides and show that the list covers the rest.
  MakeControl(parent_, "STATIC", SS_LEFT, 7, {0, 2, 12, 1}, "under it all");
  Add({"Arial", "Courier", "Helv", Sjis("ﾌｫﾝﾄ"), Sjis("漢字体")});
  Send(CB_SETCURSEL, 4);
  SetFocus(combo_);
  Key(VK_F4);
  Grid grid = Paint(parent_, 12, 6);
  // Sorted as Windows sorts: kana before kanji. Five items in three rows: a scroll bar with
  // its thumb at the end of the track.
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre(" [漢字体 ▼] ",
                                               " ┌────────┐ ",
                                               "u│Helv   ▲│l",
                                               " │ﾌｫﾝﾄ   █│ ",
                                               " │漢字体 ▼│ ",
                                               " └────────┘ "));
  EXPECT_EQ(grid.at(2, 2).role, Role::List);
  EXPECT_EQ(grid.at(2, 4).role, Role::ListSelected);
  EXPECT_EQ(grid.at(8, 4).role, Role::ListSelected);
  EXPECT_EQ(grid.at(9, 4).role, Role::List) << "the scroll bar keeps its look";
  EXPECT_EQ(grid.cursor, (Point{2, 4})) << "on the selected item";
  EXPECT_THAT(CtlColors(), ::testing::Contains(std::pair<HWND, UINT>(combo_, CTLCOLOR_LISTBOX)));
  Key(VK_HOME);
  EXPECT_THAT(Rows(Paint(parent_, 12, 6).ToText())[2], "u│Arial  ▲│l");
}

// The scroll bar of an open list: its thumb's length and place show the shown part, and the
// mouse scrolls with it, the selection staying where it is. Eight rows of twenty items.
TEST_F(ComboBoxTest, TheScrollBarShowsThePartShownAndTheMouseScrollsWithIt) {
  Combo(kFaceList, {0, 0, 8, 1}, 8);
  std::vector<std::string> items;
  for (char c = 'a'; c < 'a' + 20; ++c) items.emplace_back(1, c);
  Add(items);
  Send(CB_SETCURSEL, 0);
  Send(CB_SHOWDROPDOWN, TRUE);
  // Column 6 of the field is the bar: ▲ on row 2, the track on rows 3..8, ▼ on row 9.
  auto bar = [&] {
    std::string out;
    const Grid grid = Paint(parent_, 8, 11);
    for (int y = 2; y <= 9; ++y) {
      switch (grid.at(6, y).glyph) {
        case Glyph::ScrollUp: out += '^'; break;
        case Glyph::ScrollDown: out += 'v'; break;
        case Glyph::ScrollThumb: out += '#'; break;
        case Glyph::ScrollTrack: out += '.'; break;
        default: out += '?'; break;
      }
    }
    return out;
  };
  // The frame character takes three bytes in UTF-8, so the item's letter is at byte 3.
  auto firstShown = [&] { return Rows(Paint(parent_, 8, 11).ToText())[2].substr(3, 1); };
  struct Step {
    const char* what;
    Point press, release;
    const char* bar;
    const char* first;
  };
  // With eight of twenty items shown, the first row ranges from 0 to 12 and the thumb has four
  // cells to move in. At b that is 1 * 4 / 12, rounded to 0; a page of seven leads to i, 8 * 4 /
  // 12, rounded to 3. Dragging back two cells gives 2 * 12 / 4 = 6, which is g.
  const Step steps[] = {
      {"as opened", {-1, -1}, {-1, -1}, "^##....v", "a"},     // 8 of 20: a thumb of 2 of 6
      {"the down arrow", {6, 9}, {6, 9}, "^##....v", "b"},   // one line; the thumb rounds
      {"the track below the thumb: a page", {6, 7}, {6, 7}, "^...##.v", "i"},
      {"the up arrow", {6, 2}, {6, 2}, "^..##..v", "h"},
      {"the track above the thumb: a page", {6, 3}, {6, 3}, "^##....v", "a"},
      {"the thumb dragged to the end", {6, 3}, {6, 8}, "^....##v", "m"},
      {"dragged back a little", {6, 7}, {6, 5}, "^..##..v", "g"},
  };
  for (const Step& step : steps) {
    if (step.press.x >= 0) {
      Send(WM_LBUTTONDOWN, 0, MAKELPARAM(step.press.x, step.press.y));
      // A drag is a press and a release at different points with no move between them, so the
      // release alone has to bring the list to its final place.
      Send(WM_LBUTTONUP, 0, MAKELPARAM(step.release.x, step.release.y));
    }
    EXPECT_EQ(bar(), step.bar) << step.what;
    EXPECT_EQ(firstShown(), step.first) << step.what;
    EXPECT_TRUE(Send(CB_GETDROPPEDSTATE)) << step.what << ": the list stays open";
    EXPECT_EQ(Send(CB_GETCURSEL), 0) << step.what << ": the selection stays";
  }
  // A list that shows every item has no bar; nor one without WS_VSCROLL.
  Send(CB_SHOWDROPDOWN, FALSE);
  // Deleting from the end keeps the remaining indexes valid. Eight items are left for eight rows,
  // so there is nothing to scroll.
  for (int i = 19; i >= 8; --i) Send(CB_DELETESTRING, static_cast<WPARAM>(i));
  Send(CB_SHOWDROPDOWN, TRUE);
  EXPECT_EQ(Rows(Paint(parent_, 8, 11).ToText())[2], "│a     │");
}

TEST_F(ComboBoxTest, HiddenComboBoxPaintsNothing) {
  Combo(kFaceList, {0, 0, 8, 1});
  Add({"a"});
  // The list is opened first, so the blank picture shows that hiding the control hides its open
  // list as well.
  Send(CB_SHOWDROPDOWN, TRUE);
  ShowWindow(combo_, SW_HIDE);
  EXPECT_THAT(Picture(8, 3), ElementsAre("        ", "        ", "        "));
}

// As on Windows (Wine): the list of an edit field opens on the first item that the field's
// text begins with, and shows that item in the field; with no such item, on no item. Typing
// leaves no item selected.
TEST_F(ComboBoxTest, AnEditFieldsListOpensOnTheItemItsTextBegins) {
  Combo(kSizeField, {0, 0, 8, 1}, 3);
  Add({"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22"});
  Send(CB_SETCURSEL, 4);
  // The text set by code leaves index 4 selected, so the first step proves that opening goes by
  // the field's text and not by the old selection.
  SetWindowText(combo_, "20");
  SetFocus(combo_);
  struct Step {
    const char* typed;  // replaces the field's text first; nullptr: as it stands
    int sel;
    const char* field;
  };
  // Typing 2 selects nothing, but opening the list then finds 20 as the first item beginning with
  // it and completes the field to 20.
  const Step steps[] = {{nullptr, 10, "20"}, {"2", 10, "20"}, {"300", CB_ERR, "300"}, {"", CB_ERR, ""}};
  for (const Step& step : steps) {
    if (step.typed != nullptr) {
      // An end of -1 reaches the end of the text, so Delete empties the field whatever the step
      // before left in it.
      Send(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
      Key(VK_DELETE);
      Type(step.typed);
      if (*step.typed != '\0') {
        EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR) << "typing " << step.typed;
      }
    }
    Key(VK_F4);
    ASSERT_TRUE(Send(CB_GETDROPPEDSTATE));
    EXPECT_EQ(Send(CB_GETCURSEL), step.sel) << (step.typed ? step.typed : "as it stands");
    EXPECT_EQ(Text(combo_), step.field);
    if (step.sel >= 0) {
      // Three rows shown, the selected item first as far as the list's end allows: 18, 20, 22.
      EXPECT_EQ(Picture(8, 5)[3].rfind("│20 ", 0), 0u) << "scrolled to the item";
    }
    // F4 toggles, so the list has to be closed here for the next step's F4 to open it.
    Key(VK_ESCAPE);
  }
}

}  // namespace
}  // namespace qelt::user
