// The tests' scripted screen: a script that the dialog does not use up fails the test, since
// the checks in what is left never ran; one written for more than one outcome may say so.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/user/testing/sample_dialog_tests.h"

namespace qelt::user {
namespace {

int16_t RunSample() {
  const int16_t result = RunSampleDialog([](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; });
  ResetWindowsForTesting();
  return result;
}

TEST(ScriptedScreenTest, AScriptThatTheDialogDoesNotUseUpFails) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedScreen screen;
        // The sample's procedure leaves Esc to the dialog manager, which sends IDCANCEL to the
        // procedure; it ends nothing, so the script's Close events end the dialog.
        screen.Press(Key::Tab).Then([] {});
        RunSample();
        screen.Press(Key::Escape);  // after the end: never played
      },
      "1 steps of the script were never played");
}

TEST(ScriptedScreenTest, AScriptUsedUpOrAllowedToEndEarlyPasses) {
  {
    ScriptedScreen screen;
    screen.Press(Key::Tab).Then([] {});
    RunSample();
    EXPECT_TRUE(screen.finished());
  }
  ScriptedScreen screen;
  screen.MayEndEarly();
  RunSample();
  screen.Press(Key::Escape);
}

}  // namespace
}  // namespace qelt::user
