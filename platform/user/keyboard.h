// Inside the user module: what a key press becomes as window messages. This one step, like
// TranslateMessage on Windows, decides which key types which character; the dialog manager
// and the controls only see the messages.
#ifndef QELTCFG_PLATFORM_USER_KEYBOARD_H
#define QELTCFG_PLATFORM_USER_KEYBOARD_H

#include "platform/user/user.h"
#include "platform/windows.h"

namespace qelt::user {

struct KeyMessages {
  WPARAM vk = 0;     // the virtual key of WM_KEYDOWN and WM_KEYUP; 0 when there is none
  WPARAM ch = 0;     // the character of WM_CHAR, as window.h packs it; 0 when none is typed
  bool sys = false;  // with Alt: WM_SYSKEYDOWN and WM_SYSCHAR instead
};

// As on Windows: a letter or digit has its virtual key ('A'..'Z', '0'..'9') and types itself;
// Ctrl and a letter type the control character (Ctrl+A is 0x01), Ctrl and anything else that
// is typed types nothing; Space, Tab, Enter, Backspace and Esc type their control characters;
// the other keys type nothing.
KeyMessages TranslateKey(const InputEvent& e);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_KEYBOARD_H
