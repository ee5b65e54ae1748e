// The screen that the dialog manager and the message box show their frames on.
#include "platform/user/user.h"

namespace qelt::user {
namespace {

Screen* g_screen = nullptr;

}  // namespace

void SetScreen(Screen* screen) { g_screen = screen; }
Screen* GetScreen() { return g_screen; }

}  // namespace qelt::user
