// Links qeltcfg::core from outside: the system's interface and the Windows one are what it
// sees, the platform's inner headers and the tests are not. It hands the program's resources to
// the user module as the process entry does, and reads a help text and QELT.INI through them.
#include "dialog/config_dialog.h"
#include "dialog/resource.h"
#include "lists/lists.h"
#include "platform/user/loader.h"
#include "platform/windows.h"
#include "qeltcfg_resources.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>

#if __has_include("platform/user/window.h") || __has_include("platform/profile/profile.h") || \
    __has_include("platform/main/main.h")
#error "the platform's inner headers are private"
#endif
#if __has_include("settings/buffers.h") || __has_include("dialog/winmain.cpp")
#error "the system's inner files are private"
#endif
#if __has_include("tests/support/sjis.h") || __has_include("qeltcfg_module.h")
#error "the tests and the program's own headers are private"
#endif

int main() {
  qelt::user::RegisterModuleResources(7, {qeltcfg_resources, qeltcfg_resources_size});
  char text[64];
  if (LoadString(7, IDOK, text, sizeof text) == 0) {
    std::puts("no help text for OK");
    return 1;
  }
  ReadSettings();  // QELT.INI in $WINDIR
  std::printf("BaseFont=%s,%d\n", g_settings.baseFont.face, g_settings.baseFont.size);
  return 0;
}
