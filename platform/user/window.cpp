// The window core: handles, classes, per-window data, messages, the focus.
#include "platform/user/window.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "platform/text/text.h"
#include "platform/user/controls.h"

namespace qelt::user {
namespace {

struct Window {
  WNDPROC proc = nullptr;
  DWORD style = 0;
  int16_t id = 0;
  HWND parent = 0;
  Rect rect;
  std::string text;  // kept by DefWindowProc
  void* extra = nullptr;
  std::vector<HWND> children;
};

struct Core {
  Core() {
    classes[text::FoldCase(kStaticClass)] = StaticWndProc;
    classes[text::FoldCase(kButtonClass)] = ButtonWndProc;
    classes[text::FoldCase(kComboBoxClass)] = ComboBoxWndProc;
    classes[text::FoldCase(kEditClass)] = EditWndProc;
  }
  std::map<std::string, WNDPROC> classes;  // by folded name
  // Windows are held by pointer so that a procedure that creates or destroys windows while
  // another one's data is in use moves nothing.
  std::map<HWND, std::unique_ptr<Window>> windows;
  HWND focus = 0;
  HWND lastHandle = 0;
};

Core& TheCore() {
  static Core core;
  return core;
}

Window* Find(HWND hwnd) {
  auto& windows = TheCore().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// Handles keep counting after a window is destroyed, so a stale handle does not reach the
// next window for a long while; 0 is never a handle.
HWND NewHandle() {
  Core& core = TheCore();
  for (;;) {
    core.lastHandle = static_cast<HWND>(core.lastHandle + 1);
    if (core.lastHandle != 0 && !core.windows.contains(core.lastHandle)) return core.lastHandle;
  }
}

}  // namespace

void RegisterWindowClass(std::string_view name, WNDPROC proc) {
  TheCore().classes[text::FoldCase(name)] = proc;
}

HWND CreateWindowFrom(const CreateParams& params) {
  Core& core = TheCore();
  auto cls = core.classes.find(text::FoldCase(params.className));
  if (cls == core.classes.end() || cls->second == nullptr) return 0;
  if (params.parent != 0 && Find(params.parent) == nullptr) return 0;
  if (core.windows.size() >= 0xFFFF) return 0;  // every handle is taken

  auto window = std::make_unique<Window>();
  window->proc = cls->second;
  window->style = params.style;
  window->id = params.id;
  window->parent = params.parent;
  window->rect = params.rect;
  window->text = std::string(params.text);  // what WM_NCCREATE does on Windows
  const HWND hwnd = NewHandle();
  core.windows.emplace(hwnd, std::move(window));
  if (Window* parent = Find(params.parent)) parent->children.push_back(hwnd);

  if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&params)) == -1) {
    DestroyWindow(hwnd);
    return 0;
  }
  return IsWindow(hwnd) ? hwnd : 0;
}

void DestroyWindow(HWND hwnd) {
  Window* window = Find(hwnd);
  if (window == nullptr) return;
  // Children first; copied, since each one takes itself off the list.
  const std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyWindow(child);
  Core& core = TheCore();
  if (core.focus == hwnd) core.focus = 0;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  window = Find(hwnd);
  if (window == nullptr) return;  // destroyed by its own WM_DESTROY
  if (Window* parent = Find(window->parent)) std::erase(parent->children, hwnd);
  core.windows.erase(hwnd);
}

DWORD GetWindowStyle(HWND hwnd) {
  const Window* window = Find(hwnd);
  return window ? window->style : 0;
}

void SetWindowStyle(HWND hwnd, DWORD style) {
  if (Window* window = Find(hwnd)) window->style = style;
}

Rect GetWindowRect(HWND hwnd) {
  const Window* window = Find(hwnd);
  return window ? window->rect : Rect{};
}

// As on Windows, a window that moves is told WM_MOVE, and one whose size changes WM_SIZE.
void SetWindowRect(HWND hwnd, Rect rect) {
  Window* window = Find(hwnd);
  if (window == nullptr) return;
  const Rect old = window->rect;
  window->rect = rect;
  if (old.x != rect.x || old.y != rect.y) {
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y)));
  }
  if (old.width != rect.width || old.height != rect.height) {
    SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(rect.width, rect.height));
  }
}

std::vector<HWND> GetChildWindows(HWND parent) {
  const Window* window = Find(parent);
  return window ? window->children : std::vector<HWND>{};
}

void* GetWindowExtra(HWND hwnd) {
  const Window* window = Find(hwnd);
  return window ? window->extra : nullptr;
}

void SetWindowExtra(HWND hwnd, void* extra) {
  if (Window* window = Find(hwnd)) window->extra = extra;
}

int16_t GetWindowId(HWND hwnd) {
  const Window* window = Find(hwnd);
  return window ? window->id : 0;
}

void ResetWindowsForTesting() {
  Core& core = TheCore();
  core.focus = 0;
  while (!core.windows.empty()) {
    // Destroy from the top, so that every procedure sees its WM_DESTROY and frees its state.
    HWND top = core.windows.begin()->first;
    for (HWND up = top; up != 0; up = Find(up) ? Find(up)->parent : 0) top = up;
    DestroyWindow(top);
  }
  core.focus = 0;
}

std::string WindowTextOf(HWND hwnd) {
  const LRESULT length = SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  const auto size = static_cast<WPARAM>(std::min<LRESULT>(length + 1, 0xFFFF));
  std::string text(size, '\0');
  const LRESULT got = SendMessage(hwnd, WM_GETTEXT, size, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, size - 1)));
  return text;
}

std::string TypedCharacter(WPARAM wParam) {
  const auto lead = static_cast<unsigned char>(LOBYTE(wParam));
  const auto trail = static_cast<unsigned char>(HIBYTE(wParam));
  if (text::IsLeadByte(lead)) {
    if (!text::IsTrailByte(trail)) return {};
    return {static_cast<char>(lead), static_cast<char>(trail)};
  }
  if (trail != 0) return {};
  if ((lead >= 0x20 && lead < 0x7F) || text::IsHalfWidthKana(lead)) {
    return std::string(1, static_cast<char>(lead));
  }
  return {};
}

void SendCtlColor(HWND hwnd, UINT type) {
  SendMessage(GetParent(hwnd), WM_CTLCOLOR, 0, MAKELPARAM(hwnd, type));
}

void NotifyParent(HWND hwnd, int code) {
  SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetWindowId(hwnd)),
              MAKELPARAM(hwnd, code));
}

}  // namespace qelt::user

using qelt::user::Find;
using qelt::user::TheCore;

extern "C" {

LRESULT WINAPI SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const qelt::user::Window* window = Find(hwnd);
  if (window == nullptr || window->proc == nullptr) return 0;
  return window->proc(hwnd, uMsg, wParam, lParam);
}

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  qelt::user::Window* window = Find(hwnd);
  if (window == nullptr) return 0;
  switch (uMsg) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      window->text = text ? text : "";
      return TRUE;
    }
    case WM_GETTEXT:
      // wParam is the buffer's size, the NUL included.
      return static_cast<LRESULT>(
          qelt::text::CopyToBuffer(window->text, reinterpret_cast<char*>(lParam), wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    default:
      return 0;
  }
}

HWND WINAPI GetFocus(void) { return TheCore().focus; }

// Windows moves the focus first and then tells the windows, so that a window losing it
// already sees the new owner in GetFocus; a handler that moves the focus again wins.
HWND WINAPI SetFocus(HWND hwnd) {
  qelt::user::Core& core = TheCore();
  const HWND old = core.focus;
  if (hwnd != 0 && Find(hwnd) == nullptr) return 0;
  if (hwnd == old) return old;
  core.focus = hwnd;
  if (old != 0) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  if (hwnd != 0 && core.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, old, 0);
  return old;
}

HWND WINAPI GetParent(HWND hwnd) {
  const qelt::user::Window* window = Find(hwnd);
  return window ? window->parent : 0;
}

BOOL WINAPI IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

// Hiding the focused window leaves the focus where it is, as Windows does.
BOOL WINAPI ShowWindow(HWND hwnd, int16_t nCmdShow) {
  qelt::user::Window* window = Find(hwnd);
  if (window == nullptr) return FALSE;
  const bool wasVisible = (window->style & WS_VISIBLE) != 0;
  const bool show = nCmdShow != SW_HIDE;
  if (show != wasVisible) {
    if (show) window->style |= WS_VISIBLE;
    else window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
  }
  return wasVisible;
}

// As on Windows, a window is visible only when it and every window above it have WS_VISIBLE.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  const qelt::user::Window* window = Find(hwnd);
  if (window == nullptr) return FALSE;
  for (; window != nullptr; window = Find(window->parent)) {
    if ((window->style & WS_VISIBLE) == 0) return FALSE;
  }
  return TRUE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  const qelt::user::Window* window = Find(hwnd);
  return window != nullptr && (window->style & WS_DISABLED) == 0;
}

// Returns whether the window was disabled before. A disabled window cannot keep the focus, nor
// can a window inside it: Windows takes it away.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL fEnable) {
  qelt::user::Window* window = Find(hwnd);
  if (window == nullptr) return FALSE;
  const bool wasDisabled = (window->style & WS_DISABLED) != 0;
  const bool enable = fEnable != FALSE;
  if (enable == !wasDisabled) return wasDisabled;
  if (enable) window->style &= ~static_cast<DWORD>(WS_DISABLED);
  else window->style |= WS_DISABLED;
  if (!enable) {
    for (HWND w = TheCore().focus; w != 0; w = GetParent(w)) {
      if (w == hwnd) {
        SetFocus(0);
        break;
      }
    }
  }
  SendMessage(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

}  // extern "C"
