/*
 * Checks how the face lists are filled when both inputs are fixed: a made-up set of screen faces
 * and a WIN.INI written for the test. The fixture installs the faces, then Fill writes the aliases
 * and fills one combo box for ANSI and one for Shift-JIS, and the tests compare the items read
 * back. WIN.INI has to be written before the filling, which reads the aliases. The last test calls
 * the enumeration callback directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dialog/resource.h"
#include "lists/lists.h"
#include "platform/gdi/gdi.h"
#include "settings/buffers.h"
#include "tests/support/temp_windir.h"
#include "tests/support/windows_fixture.h"

namespace {

using qelt::gdi::ScreenFace;
using qelt::testing::ParentWindow;
using qelt::testing::TempWindir;
using Items = std::vector<std::string>;

// "ＭＳ 明朝" and "ＭＳ ゴシック" in Shift-JIS.
const std::string kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";
const std::string kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

class FaceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Of these eight faces, two belong in the ANSI list and two in the Shift-JIS list; the "@"
    // forms, Symbol and Terminal are there to be left out.
    qelt::gdi::SetFontListForTesting(std::vector<ScreenFace>{
        {"Courier", ANSI_CHARSET},
        {"Arial", ANSI_CHARSET},
        {kMincho, SHIFTJIS_CHARSET},
        {"@" + kMincho, SHIFTJIS_CHARSET},
        {kGothic, SHIFTJIS_CHARSET},
        {"@" + kGothic, SHIFTJIS_CHARSET},
        {"Symbol", SYMBOL_CHARSET},
        {"Terminal", OEM_CHARSET},
    });
  }
  // The font list is not a member of the fixture, so it would otherwise outlast the test.
  void TearDown() override { qelt::gdi::SetFontListForTesting(std::nullopt); }

  // Fills both lists as the dialog does, with a WIN.INI of the given [FontSubstitutes] lines.
  void Fill(const std::string& substitutes) {
    // An empty argument writes no WIN.INI, so the section is missing rather than empty.
    if (!substitutes.empty())
      windir.Write("WIN.INI", "[windows]\r\nload=\r\n\r\n[FontSubstitutes]\r\n" + substitutes);
    // Each call walks the aliases again, so every alias is tried against both lists.
    FillFaceList(ANSI_CHARSET, base);
    FillFaceList(SHIFTJIS_CHARSET, specified);
  }

  TempWindir windir;
  ParentWindow parent;
  // The combo boxes are made from parent, so they must be declared after it. CBS_SORT places each
  // added string, whatever the order of adding.
  HWND base = parent.AddCombo(IDC_BASE_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  HWND specified = parent.AddCombo(IDC_NEW_FACE, CBS_DROPDOWNLIST | CBS_SORT);
};

TEST_F(FaceListTest, EachListHoldsTheFacesOfItsCharacterSetSortedWithoutVerticalForms) {
  Fill("");
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier"}));
  // Sorted by bytes: "ＭＳ ゴシック" (0x82 0x6C 0x82 0x72 0x20 0x83) before "ＭＳ 明朝" (... 0x96).
  EXPECT_EQ(ParentWindow::Items(specified), (Items{kGothic, kMincho}));
}

TEST_F(FaceListTest, AnAliasJoinsEveryListThatHoldsAFaceBeginningWithItsTarget) {
  Fill("Helv=Arial\r\nTms Rmn=Times New Roman\r\n\x82\x6c\x82\x72 \x82\x6f\x83\x53=" + kGothic +
       "\r\n");
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier", "Helv"}))
      << "no Times New Roman, so no Tms Rmn";
  Items specifiedItems = ParentWindow::Items(specified);
  EXPECT_EQ(std::count(specifiedItems.begin(), specifiedItems.end(), "Helv"), 0);
  EXPECT_EQ(specifiedItems.size(), 3u);
  EXPECT_NE(std::find(specifiedItems.begin(), specifiedItems.end(),
                      "\x82\x6c\x82\x72 \x82\x6f\x83\x53"),
            specifiedItems.end());
}

TEST_F(FaceListTest, ATargetIsFoundByItsBeginningWithCaseIgnored) {
  // CB_FINDSTRING matches a prefix in any case, so "ARI" finds "Arial".
  Fill("Sans=ARI\r\n");
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier", "Sans"}));
}

TEST_F(FaceListTest, AnAliasNamedLikeAListedFaceIsListedTwice) {
  Fill("Courier=Arial\r\n");
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier", "Courier"}));
}

TEST_F(FaceListTest, AnAliasOfAnAliasAddedEarlierInTheWalkIsAddedToo) {
  // Helv is already listed when the target of Helvetica Narrow is looked up, so the second alias
  // gets in through the first.
  Fill("Helv=Arial\r\nHelvetica Narrow=Helv\r\nLater=Zed\r\nZed=Arial\r\n");
  // "Later" points at "Zed", which is only added after it: the walk goes in file order.
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier", "Helv", "Helvetica Narrow", "Zed"}));
}

TEST_F(FaceListTest, AnEmptyOrMissingSectionAddsNothing) {
  windir.Write("WIN.INI", "[windows]\r\n[FontSubstitutes]\r\n\r\n[Other]\r\nHelv=Arial\r\n");
  FillFaceList(ANSI_CHARSET, base);
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier"}));
}

TEST_F(FaceListTest, AnAliasWithAnEmptyTargetIsNotAdded) {
  // GetProfileString strips the quotes, so the target of Quoted is as empty as that of Blank.
  Fill("Blank=\r\nQuoted=\"\"\r\nHelv=Arial\r\n");
  EXPECT_EQ(ParentWindow::Items(base), (Items{"Arial", "Courier", "Helv"}));
}

TEST_F(FaceListTest, TheNameCutOffAtTheEndOfALongKeyListIsNotAdded) {
  std::string substitutes;
  std::set<std::string> aliases;
  for (int i = 0; i < 60; i++) {
    // Counting from 100 keeps every name at 24 characters, 25 bytes with its NUL: 40 names take
    // 1000 of the 1024 bytes, and the 41st no longer fits whole.
    std::string alias = "Alias number " + std::to_string(100 + i) + " of many";
    aliases.insert(alias);
    substitutes += alias + "=Arial\r\n";
  }
  Fill(substitutes);

  // The names that the 1024-byte key list holds: the last one is cut off.
  GetProfileString("FontSubstitutes", NULL, "", g_workBuffer, WORK_BUFFER_SIZE);
  std::vector<std::string> listed;
  for (const char* name = g_workBuffer; *name != '\0'; name += std::strlen(name) + 1)
    listed.emplace_back(name);
  ASSERT_FALSE(listed.empty());
  // Without a cut-off name at the end, the comparison below would pass without testing the cut.
  ASSERT_EQ(aliases.count(listed.back()), 0u) << "the list should end in a cut-off name";

  Items expected = {"Arial", "Courier"};
  for (const auto& name : listed)
    if (aliases.count(name) != 0) expected.push_back(name);
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) < 0; });
  EXPECT_EQ(ParentWindow::Items(base), expected);
}

TEST_F(FaceListTest, FacesOfOtherCharacterSetsAreInNeitherList) {
  Fill("");
  for (HWND list : {base, specified}) {
    Items items = ParentWindow::Items(list);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Symbol"), 0);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Terminal"), 0);
  }
}

TEST(CheckCharSet, AddsOnlyTheWantedCharacterSetAndNeverAVerticalForm) {
  ParentWindow parent;
  // The callback takes its list from this global, which FillFaceList sets in normal use.
  g_hwndFaceList = parent.AddCombo(IDC_NEW_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  LOGFONT font = {};
  TEXTMETRIC metrics = {};
  struct {
    const char* face;
    BYTE charSet;
    LPARAM wanted;
  } calls[] = {
      {"@Vertical", SHIFTJIS_CHARSET, SHIFTJIS_CHARSET},
      {"Wanted", SHIFTJIS_CHARSET, SHIFTJIS_CHARSET},
      {"Other", ANSI_CHARSET, SHIFTJIS_CHARSET},
      {"HighBytesIgnored", SHIFTJIS_CHARSET, 0x7F00 | SHIFTJIS_CHARSET},  // only the low byte counts
  };
  for (const auto& call : calls) {
    std::strcpy(font.lfFaceName, call.face);
    font.lfCharSet = call.charSet;
    // A refused face also returns 1, because 0 would end the enumeration.
    EXPECT_EQ(CHECKCHARSET(&font, &metrics, TRUETYPE_FONTTYPE, call.wanted), 1) << call.face;
  }
  EXPECT_EQ(ParentWindow::Items(g_hwndFaceList), (Items{"HighBytesIgnored", "Wanted"}));
}

}  // namespace
