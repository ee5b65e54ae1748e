// Real control windows for tests of the system's code: a parent window of a recording class,
// and combo boxes or buttons created in it as the dialog template would create them.
#ifndef QELTCFG_TESTS_SUPPORT_WINDOWS_FIXTURE_H
#define QELTCFG_TESTS_SUPPORT_WINDOWS_FIXTURE_H

#include <string>
#include <vector>

#include "platform/user/user.h"
#include "platform/user/window.h"
#include "platform/windows.h"

namespace qelt::testing {

// A parent that keeps every WM_COMMAND it receives.
class ParentWindow {
 public:
  struct Command {
    WORD id;
    WORD code;
  };

  ParentWindow() {
    qelt::user::ResetWindowsForTesting();
    qelt::user::RegisterWindowClass("QeltTestParent", &Proc);
    qelt::user::CreateParams params;
    params.className = "QeltTestParent";
    params.style = WS_POPUP | WS_VISIBLE;
    params.rect = {0, 0, 80, 24};
    hwnd_ = qelt::user::CreateWindowFrom(params);
    commands().clear();
  }
  ~ParentWindow() { qelt::user::ResetWindowsForTesting(); }

  HWND hwnd() const { return hwnd_; }

  HWND AddCombo(int16_t id, DWORD style, qelt::user::Rect rect = {10, 2, 20, 1}) const {
    qelt::user::CreateParams params;
    params.className = "COMBOBOX";
    params.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
    params.id = id;
    params.parent = hwnd_;
    params.rect = rect;
    params.dropRows = 5;
    return qelt::user::CreateWindowFrom(params);
  }

  static std::vector<Command>& commands() {
    static std::vector<Command> received;
    return received;
  }

  // The items of a combo box, in list order.
  static std::vector<std::string> Items(HWND combo) {
    std::vector<std::string> items;
    LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
      char text[256] = {};
      SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
      commands().push_back({wParam, HIWORD(lParam)});
      return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }

  HWND hwnd_ = 0;
};

}  // namespace qelt::testing

#endif
