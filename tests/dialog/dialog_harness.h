// The configuration dialog run headless: a fresh window core, the screen's fonts a fixed list
// given by the test, and a Windows directory of the test's own. WinMain then runs the real
// dialog procedure in the platform's modal loop, driven by a ScriptedScreen.
#ifndef QELTCFG_TESTS_DIALOG_DIALOG_HARNESS_H
#define QELTCFG_TESTS_DIALOG_DIALOG_HARNESS_H

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "dialog/config_dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/profile/profile.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "tests/support/temp_windir.h"

namespace qelt::testing {

// The screen's faces in the dialog's tests: ANSI ones, and Shift-JIS ones with their vertical
// "@" forms, which the lists leave out. The base face list ends with Times New Roman.
inline std::vector<qelt::gdi::ScreenFace> DialogFaces() {
  using qelt::user::testing_internal::Sjis;
  return {
      {"Arial", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"Courier New", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"Helv", ANSI_CHARSET, RASTER_FONTTYPE},
      {"Helvetica", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"Times New Roman", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {Sjis("ＭＳ ゴシック"), SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {Sjis("@ＭＳ ゴシック"), SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {Sjis("ＭＳ 明朝"), SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {Sjis("@ＭＳ 明朝"), SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
  };
}

class DialogHarness : public ::testing::Test {
 protected:
  DialogHarness() : DialogHarness(DialogFaces()) {}
  explicit DialogHarness(std::vector<qelt::gdi::ScreenFace> faces) : faces_(std::move(faces)) {}

  void SetUp() override { Reset(); }
  void TearDown() override {
    qelt::gdi::SetFontListForTesting(std::nullopt);
    qelt::user::ResetWindowsForTesting();
  }

  // As at the program's start: no windows, no help shown yet, the faces, nothing cached.
  void Reset() {
    qelt::user::ResetWindowsForTesting();
    g_lastHelpId = 0;
    qelt::gdi::SetFontListForTesting(faces_);
    qelt::profile::ResetProfileCacheForTesting();
  }

  TempWindir windir_;

 private:
  std::vector<qelt::gdi::ScreenFace> faces_;
};

}  // namespace qelt::testing

#endif
