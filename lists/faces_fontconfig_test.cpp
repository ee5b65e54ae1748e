// The face lists over real fonts: fontconfig with a font set of the test's own, so that what
// the lists hold is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/resource.h"
#include "lists/lists.h"
#include "platform/gdi/gdi.h"
#include "tests/support/font_set.h"
#include "tests/support/temp_windir.h"
#include "tests/support/windows_fixture.h"

namespace {

using qelt::testing::ParentWindow;
using Items = std::vector<std::string>;

// "IPAゴシック" in code page 932: the face's Japanese family name.
const std::string kIpaGothic = "IPA\x83\x53\x83\x56\x83\x62\x83\x4e";

class FaceListsOverFontconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fonts.missing().empty()) GTEST_SKIP() << fonts.missing() << " is missing";
  }

  qelt::testing::FontSet fonts{qelt::testing::FontPaths({"DejaVuSans", "IPAGothic"})};
  qelt::testing::TempWindir windir;
  ParentWindow parent;
};

TEST_F(FaceListsOverFontconfig, TheJapaneseFaceIsOfferedOnceUnderShiftJisAndDejaVuUnderAnsi) {
  HWND base = parent.AddCombo(IDC_BASE_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  HWND specified = parent.AddCombo(IDC_NEW_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  FillFaceList(ANSI_CHARSET, base);
  FillFaceList(SHIFTJIS_CHARSET, specified);

  // The screen reports the Japanese face twice, the second time as "@" + name for vertical
  // writing; the list offers it once.
  bool reportedVertical = false;
  for (const auto& face : qelt::gdi::ListScreenFaces())
    reportedVertical = reportedVertical || face.name == "@" + kIpaGothic;
  EXPECT_TRUE(reportedVertical);
  EXPECT_EQ(ParentWindow::Items(specified), (Items{kIpaGothic}));
  EXPECT_EQ(ParentWindow::Items(base), (Items{"DejaVu Sans"}));
}

TEST_F(FaceListsOverFontconfig, AnAliasOfTheJapaneseFaceJoinsTheSpecifiedList) {
  // "ＭＳ ゴシック=IPAゴシック", as a Japanese WIN.INI maps it.
  windir.Write("WIN.INI", "[FontSubstitutes]\r\n\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e=" +
                              kIpaGothic + "\r\nHelv=DejaVu Sans\r\n");
  HWND base = parent.AddCombo(IDC_BASE_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  HWND specified = parent.AddCombo(IDC_NEW_FACE, CBS_DROPDOWNLIST | CBS_SORT);
  FillFaceList(ANSI_CHARSET, base);
  FillFaceList(SHIFTJIS_CHARSET, specified);
  EXPECT_EQ(ParentWindow::Items(base), (Items{"DejaVu Sans", "Helv"}));
  EXPECT_EQ(ParentWindow::Items(specified),
            (Items{kIpaGothic, "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"}));
}

}  // namespace
