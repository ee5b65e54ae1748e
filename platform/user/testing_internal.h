// Helpers shared by the tests of the window core and the controls.
#ifndef QELTCFG_PLATFORM_USER_TESTING_INTERNAL_H
#define QELTCFG_PLATFORM_USER_TESTING_INTERNAL_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/user/window.h"
#include "platform/windows.h"
#include "tests/support/sjis.h"

namespace qelt::user::testing_internal {

// UTF-8 written in a test, as the Shift-JIS bytes that the program holds.
using ::qelt::testing::Sjis;

// The rows of a grid's text picture.
inline std::vector<std::string> Rows(const std::string& picture) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1) {
    rows.push_back(picture.substr(start, nl - start));
  }
  return rows;
}

// What a parent window of the test class "RECORDER" has been told by its controls.
struct Notification {
  int16_t id;
  int code;  // the notification code (high word of lParam), signed
  friend bool operator==(const Notification&, const Notification&) = default;
};
inline std::vector<Notification>& Notifications() {
  static std::vector<Notification> notes;
  return notes;
}
// WM_CTLCOLOR messages as (control, type).
inline std::vector<std::pair<HWND, UINT>>& CtlColors() {
  static std::vector<std::pair<HWND, UINT>> colors;
  return colors;
}

inline LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    Notifications().push_back({static_cast<int16_t>(wParam), static_cast<int16_t>(HIWORD(lParam))});
    return 0;
  }
  if (msg == WM_CTLCOLOR) {
    CtlColors().emplace_back(static_cast<HWND>(LOWORD(lParam)), static_cast<UINT>(HIWORD(lParam)));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A fresh window core with a recording parent window, for each test.
inline HWND FreshParent() {
  ResetWindowsForTesting();
  Notifications().clear();
  CtlColors().clear();
  RegisterWindowClass("RECORDER", RecorderProc);
  CreateParams params;
  params.className = "RECORDER";
  params.style = WS_VISIBLE;
  params.rect = {0, 0, 40, 12};
  return CreateWindowFrom(params);
}

// A fixture for the tests of controls: a fresh window core and a recording parent per test.
class ParentedTest : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = FreshParent(); }
  void TearDown() override { ResetWindowsForTesting(); }
  HWND parent_ = 0;
};

inline HWND MakeControl(HWND parent, std::string_view className, DWORD style, int16_t id,
                        Rect rect, std::string_view text = "", int dropRows = 0) {
  CreateParams params;
  params.className = className;
  params.text = text;
  params.style = WS_CHILD | WS_VISIBLE | style;
  params.id = id;
  params.parent = parent;
  params.rect = rect;
  params.dropRows = dropRows;
  return CreateWindowFrom(params);
}

// Paints the parent's children in creation order, and then any open list, as the dialog
// manager does.
inline Grid Paint(HWND parent, int width, int height) {
  Grid grid(width, height, Role::Face);
  for (HWND child : GetChildWindows(parent)) SendMessage(child, WM_PAINT, 0, reinterpret_cast<LPARAM>(&grid));
  for (HWND child : GetChildWindows(parent)) SendMessage(child, kMsgPaintPopup, 0, reinterpret_cast<LPARAM>(&grid));
  return grid;
}

inline std::string Text(HWND hwnd) {
  char buffer[1024];
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

}  // namespace qelt::user::testing_internal

#endif
