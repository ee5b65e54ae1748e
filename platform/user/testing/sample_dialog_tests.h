// What the tests that run the sample dialog (sample_dialog.h) on a scripted screen share: the
// headers they need, the short names they use in the user module's namespace, and running it.
#ifndef QELTCFG_PLATFORM_USER_TESTING_SAMPLE_DIALOG_TESTS_H
#define QELTCFG_PLATFORM_USER_TESTING_SAMPLE_DIALOG_TESTS_H

#include "platform/user/testing/sample_dialog.h"
#include "platform/user/testing/scripted_screen.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "platform/user/window.h"

namespace qelt::user {

namespace sample = testing::sample;
using testing::FindText;
using testing::ScriptedScreen;
using testing_internal::Sjis;

// Runs the sample dialog modally on the current screen with `proc` as its procedure, handing
// it `param` with WM_INITDIALOG; DialogBoxParam's result.
inline int16_t RunSampleDialog(DLGPROC proc, LPARAM param = 0) {
  return DialogBoxParam(sample::Module(), MAKEINTRESOURCE(sample::kDialog), 0, proc, param);
}

}  // namespace qelt::user

#endif
