// The dialog manager: DialogBoxParam and its modal loop, EndDialog, CheckRadioButton.
//
// A dialog is a window of the class "#32770" whose children are made from the template. Its
// procedure sees every message first; what it leaves (returns FALSE for) gets the default
// handling of Windows' dialog manager. The loop paints a whole frame after every event and
// turns the screen's input into the messages a Windows 3.x dialog gets:
//  1. Tab and Shift+Tab move over the visible, enabled WS_TABSTOP controls in template order,
//     wrapping, unless the focused control wants tabs (WM_GETDLGCODE).
//  2. The arrow keys, unless the control wants them, move within the group (from a WS_GROUP
//     control up to the next one) to the next visible, enabled control that can take the
//     focus, wrapping; an automatic radio button reached so is clicked (checked, BN_CLICKED).
//  3. Enter presses the focused push button, or else the default push button; Esc is Cancel.
//     A control that wants all keys (an open drop-down list) gets them instead.
//  4. Alt+F4, a Close event, and a click on the system-menu box (pressed and released on it)
//     are WM_SYSCOMMAND SC_CLOSE, which ends as WM_COMMAND IDCANCEL.
//  5. Alt and a letter, or the letter alone when the control does not want characters, moves
//     the focus to the first tab-stop control after the static whose access key it is.
//  6. Other keys go to the focused control: WM_KEYDOWN, WM_CHAR for keys that type one,
//     WM_KEYUP (WM_SYSKEYDOWN and WM_SYSCHAR with Alt).
//  7. A press goes to an open drop-down list when it is on the list, closes the list when it is
//     anywhere else but its field, and otherwise goes to the topmost enabled control under it;
//     the release goes to the control that got the press. The wheel goes to an open list, or
//     else the control under the mouse.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/layout.h"
#include "platform/user/resources.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

constexpr DWORD kButtonTypeMask = 0x0F;
// A dialog whose input has ended (the screen keeps answering Close) but which stays open
// would wait for ever: after this many Close events in a row it ends with -1.
constexpr int kClosesBeforeGivingUp = 3;

struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  int16_t result = 0;
  int16_t defaultId = IDOK;  // the template's default push button
  HWND capture = 0;          // the control that got the mouse press
  bool closeBoxPressed = false;
};

DialogState* StateOf(HWND hwnd) { return static_cast<DialogState*>(GetWindowExtra(hwnd)); }

// The dialogs that DialogBoxParam runs, innermost last.
std::vector<HWND>& Running() {
  static std::vector<HWND> running;
  return running;
}

bool IsRunningDialog(HWND hwnd) {
  const auto& r = Running();
  return hwnd != 0 && std::find(r.begin(), r.end(), hwnd) != r.end();
}

LRESULT DialogCode(HWND hwnd, WPARAM vk = 0) {
  return hwnd ? SendMessage(hwnd, WM_GETDLGCODE, vk, 0) : 0;
}

bool IsPushButton(HWND hwnd) {
  return (DialogCode(hwnd) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

bool CanFocus(HWND hwnd) {
  return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && (DialogCode(hwnd) & DLGC_STATIC) == 0;
}

// Whether the control itself is shown: the dialog is not yet while WM_INITDIALOG runs.
bool IsShown(HWND hwnd) { return (GetWindowStyle(hwnd) & WS_VISIBLE) != 0; }

bool IsTabStop(HWND hwnd) {
  return (GetWindowStyle(hwnd) & WS_TABSTOP) != 0 && IsShown(hwnd) && IsWindowEnabled(hwnd);
}

HWND FirstTabStop(HWND dlg) {
  for (HWND child : GetChildWindows(dlg)) {
    if (IsTabStop(child)) return child;
  }
  return 0;
}

// The focused window when it is one of the dialog's controls.
HWND FocusedChild(HWND dlg) {
  const HWND focus = GetFocus();
  return (focus != 0 && GetParent(focus) == dlg) ? focus : 0;
}

void Command(HWND dlg, int16_t id, HWND control, int code) {
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(control, code));
}

void Cancel(HWND dlg) { Command(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL), BN_CLICKED); }

// ---- Keyboard --------------------------------------------------------------------------------

void MoveTab(HWND dlg, bool backward) {
  const std::vector<HWND> children = GetChildWindows(dlg);
  if (children.empty()) return;
  const auto n = static_cast<long>(children.size());
  const auto at = std::find(children.begin(), children.end(), FocusedChild(dlg));
  long start = at == children.end() ? (backward ? 0 : n - 1) : at - children.begin();
  for (long step = 1; step <= n; ++step) {
    const long i = ((start + (backward ? -step : step)) % n + n) % n;
    if (IsTabStop(children[static_cast<std::size_t>(i)])) {
      SetFocus(children[static_cast<std::size_t>(i)]);
      return;
    }
  }
}

// The group of a control: from the nearest WS_GROUP control at or before it up to, not
// including, the next WS_GROUP control.
std::vector<HWND> GroupOf(HWND dlg, HWND control) {
  const std::vector<HWND> children = GetChildWindows(dlg);
  const auto self = std::find(children.begin(), children.end(), control);
  if (self == children.end()) return {};
  auto first = self;
  while (first != children.begin() && (GetWindowStyle(*first) & WS_GROUP) == 0) --first;
  auto last = self + 1;
  while (last != children.end() && (GetWindowStyle(*last) & WS_GROUP) == 0) ++last;
  return {first, last};
}

void MoveInGroup(HWND dlg, HWND focus, bool backward) {
  const std::vector<HWND> group = GroupOf(dlg, focus);
  const auto at = std::find(group.begin(), group.end(), focus);
  if (at == group.end()) return;
  const auto n = static_cast<long>(group.size());
  const long start = at - group.begin();
  for (long step = 1; step < n; ++step) {
    const HWND next = group[static_cast<std::size_t>((((start + (backward ? -step : step)) % n) + n) % n)];
    if (!CanFocus(next)) continue;
    SetFocus(next);
    if ((GetWindowStyle(next) & kButtonTypeMask) == BS_AUTORADIOBUTTON &&
        (DialogCode(next) & DLGC_RADIOBUTTON) != 0 && GetFocus() == next) {
      // As a click does: checks it, clears the others of its group, sends BN_CLICKED.
      SendMessage(next, WM_LBUTTONDOWN, 0, MAKELPARAM(0, 0));
      SendMessage(next, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
    }
    return;
  }
}

void PressDefault(HWND dlg, HWND focus) {
  if (focus != 0 && IsPushButton(focus)) {
    if (IsWindowEnabled(focus)) Command(dlg, GetDlgCtrlID(focus), focus, BN_CLICKED);
    return;
  }
  for (HWND child : GetChildWindows(dlg)) {
    if ((DialogCode(child) & DLGC_DEFPUSHBUTTON) != 0) {
      // A disabled default button does nothing, as on Windows.
      if (IsWindowEnabled(child)) Command(dlg, GetDlgCtrlID(child), child, BN_CLICKED);
      return;
    }
  }
  Command(dlg, IDOK, 0, BN_CLICKED);
}

// The control that the access key `letter` (upper case) leads to: the first tab-stop control
// after the static that has it.
HWND AccessKeyTarget(HWND dlg, WORD letter) {
  const std::vector<HWND> children = GetChildWindows(dlg);
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (!IsWindowVisible(*it) || (DialogCode(*it) & DLGC_STATIC) == 0) continue;
    if (static_cast<WORD>(SendMessage(*it, kMsgGetAccessKey, 0, 0)) != letter) continue;
    for (auto next = it + 1; next != children.end(); ++next) {
      if (IsTabStop(*next)) return *next;
    }
  }
  return 0;
}

WORD UpperLetter(const std::string& text) {
  if (text.size() != 1) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  return (c >= 'a' && c <= 'z') ? static_cast<WORD>(c - 'a' + 'A') : c;
}

WPARAM VirtualKey(Key key) {
  switch (key) {
    case Key::Space: return VK_SPACE;
    case Key::Tab: return VK_TAB;
    case Key::Enter: return VK_RETURN;
    case Key::Escape: return VK_ESCAPE;
    case Key::Backspace: return VK_BACK;
    case Key::Delete: return VK_DELETE;
    case Key::Insert: return 0x2D;  // VK_INSERT
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::F1: return 0x70;  // VK_F1
    case Key::F4: return VK_F4;
    case Key::None:
    case Key::Char: return 0;
  }
  return 0;
}

// The character a key types, as WM_CHAR carries it; 0 for none.
WPARAM TypedChar(const InputEvent& e) {
  switch (e.key) {
    case Key::Char:
      if (e.text.empty()) return 0;
      return static_cast<WPARAM>(static_cast<unsigned char>(e.text[0]) |
                                 (e.text.size() > 1 ? static_cast<unsigned char>(e.text[1]) << 8
                                                    : 0));
    case Key::Space: return ' ';
    case Key::Backspace: return 0x08;
    case Key::Enter: return '\r';
    case Key::Escape: return 0x1B;
    case Key::Tab: return '\t';
    default: return 0;
  }
}

void HandleKey(HWND dlg, const InputEvent& e) {
  const HWND focus = FocusedChild(dlg);
  const WPARAM vk = VirtualKey(e.key);
  const LRESULT code = DialogCode(focus, vk);
  const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;

  if (e.alt && e.key == Key::F4) {
    SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if (!wantsAll && !e.alt) {
    switch (e.key) {
      case Key::Tab:
        if ((code & DLGC_WANTTAB) == 0) {
          MoveTab(dlg, e.shift);
          return;
        }
        break;
      case Key::Left:
      case Key::Right:
      case Key::Up:
      case Key::Down:
        if ((code & DLGC_WANTARROWS) == 0) {
          if (focus != 0) MoveInGroup(dlg, focus, e.key == Key::Left || e.key == Key::Up);
          return;
        }
        break;
      case Key::Enter:
        PressDefault(dlg, focus);
        return;
      case Key::Escape:
        Cancel(dlg);
        return;
      default:
        break;
    }
  }
  if (e.key == Key::Char && (e.alt || ((code & DLGC_WANTCHARS) == 0 && !wantsAll))) {
    if (const HWND target = AccessKeyTarget(dlg, UpperLetter(e.text))) {
      SetFocus(target);
      return;
    }
  }
  if (focus == 0) return;
  if (vk != 0) SendMessage(focus, e.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
  if (const WPARAM ch = TypedChar(e); ch != 0 && IsWindow(focus) && GetFocus() == focus) {
    SendMessage(focus, e.alt ? WM_SYSCHAR : WM_CHAR, ch, 0);
  }
  if (vk != 0 && IsWindow(focus)) SendMessage(focus, WM_KEYUP, vk, 0);
}

// ---- Mouse -----------------------------------------------------------------------------------

LPARAM Relative(HWND hwnd, Point p) {
  const Rect r = GetWindowRect(hwnd);
  return MAKELPARAM(static_cast<int16_t>(p.x - r.x), static_cast<int16_t>(p.y - r.y));
}

// The combo box whose list is open, and the list's rectangle.
HWND OpenList(HWND dlg, Rect* rect) {
  for (HWND child : GetChildWindows(dlg)) {
    Rect r;
    if (IsWindowVisible(child) && SendMessage(child, kMsgGetPopupRect, 0,
                                              reinterpret_cast<LPARAM>(&r)) != 0) {
      if (rect) *rect = r;
      return child;
    }
  }
  return 0;
}

HWND ChildAt(HWND dlg, Point p) {
  const std::vector<HWND> children = GetChildWindows(dlg);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!IsWindowVisible(*it) || !IsWindowEnabled(*it)) continue;
    if ((DialogCode(*it) & DLGC_STATIC) != 0) continue;  // statics let clicks through
    if (GetWindowRect(*it).Contains(p)) return *it;
  }
  return 0;
}

bool OnSystemMenuBox(HWND dlg, Point p) {
  return (GetWindowStyle(dlg) & WS_SYSMENU) != 0 && p.y == 1 && p.x >= 1 && p.x <= 3;
}

void HandleMouse(HWND dlg, DialogState& state, const InputEvent& e) {
  Rect listRect;
  const HWND open = OpenList(dlg, &listRect);
  switch (e.action) {
    case MouseAction::Press:
    case MouseAction::DoubleClick: {
      HWND target = 0;
      if (open != 0 && (listRect.Contains(e.at) || GetWindowRect(open).Contains(e.at))) {
        target = open;
      } else if (open != 0) {
        SendMessage(open, CB_SHOWDROPDOWN, FALSE, 0);  // a click elsewhere only closes it
        return;
      } else if (OnSystemMenuBox(dlg, e.at)) {
        // The close box acts on the release, as a button does.
        state.closeBoxPressed = e.action == MouseAction::Press;
        if (e.action == MouseAction::DoubleClick) SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      } else {
        target = ChildAt(dlg, e.at);
      }
      if (target == 0) return;
      if (e.action == MouseAction::Press) {
        state.capture = target;
        SendMessage(target, WM_LBUTTONDOWN, 0, Relative(target, e.at));
      } else {
        // The terminal reports a double click as one event: the second press and its release.
        SendMessage(target, WM_LBUTTONDBLCLK, 0, Relative(target, e.at));
        if (IsWindow(target)) SendMessage(target, WM_LBUTTONUP, 0, Relative(target, e.at));
        state.capture = 0;
      }
      return;
    }
    case MouseAction::Release: {
      if (state.closeBoxPressed) {
        state.closeBoxPressed = false;
        if (OnSystemMenuBox(dlg, e.at)) SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      const HWND target = state.capture;
      state.capture = 0;
      if (target != 0 && IsWindow(target)) {
        SendMessage(target, WM_LBUTTONUP, 0, Relative(target, e.at));
      }
      return;
    }
    case MouseAction::WheelUp:
    case MouseAction::WheelDown: {
      const HWND target = open != 0 ? open : ChildAt(dlg, e.at);
      if (target == 0) return;
      const auto delta = static_cast<int16_t>(e.action == MouseAction::WheelUp ? kWheelDelta
                                                                              : -kWheelDelta);
      SendMessage(target, WM_MOUSEWHEEL, static_cast<WPARAM>(delta), Relative(target, e.at));
      return;
    }
  }
}

// ---- Painting --------------------------------------------------------------------------------

// Windows gives the default look to a push button while it has the focus, and back to the
// dialog's default button when the focus is on anything else.
void UpdateDefaultButton(HWND dlg, const DialogState& state) {
  const HWND focus = FocusedChild(dlg);
  const bool focusOnPush = focus != 0 && IsPushButton(focus);
  for (HWND child : GetChildWindows(dlg)) {
    if (!IsPushButton(child)) continue;
    const bool shouldBeDefault =
        focusOnPush ? child == focus : GetDlgCtrlID(child) == state.defaultId;
    const bool isDefault = (GetWindowStyle(child) & kButtonTypeMask) == BS_DEFPUSHBUTTON;
    if (shouldBeDefault != isDefault) {
      SendMessage(child, BM_SETSTYLE, shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
  }
}

Grid Paint(HWND dlg) {
  const Rect r = GetWindowRect(dlg);
  Grid grid(r.width, r.height, Role::Face);
  DrawCaptionFrame(grid, Rect{0, 0, r.width, r.height}, WindowTextOf(dlg),
                   (GetWindowStyle(dlg) & WS_SYSMENU) != 0);
  SendMessage(dlg, WM_CTLCOLOR, 0, MAKELPARAM(dlg, CTLCOLOR_DLG));
  for (HWND child : GetChildWindows(dlg)) {
    if (IsWindowVisible(child)) SendMessage(child, WM_PAINT, 0, reinterpret_cast<LPARAM>(&grid));
  }
  if (const HWND open = OpenList(dlg, nullptr)) {
    SendMessage(open, kMsgPaintPopup, 0, reinterpret_cast<LPARAM>(&grid));
  }
  return grid;
}

// ---- The dialog class ------------------------------------------------------------------------

LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState* state = StateOf(hwnd);
  if (state != nullptr && state->proc != nullptr) {
    const BOOL handled = state->proc(hwnd, msg, wParam, lParam);
    if (handled) return handled;
    if (!IsWindow(hwnd)) return 0;
  }
  switch (msg) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // DefDlgProc: closing a dialog is its Cancel button.
      Cancel(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

std::optional<DialogTemplate> LoadTemplate(HINSTANCE instance, LPCSTR name) {
  const auto raw = reinterpret_cast<std::uintptr_t>(name);
  std::optional<std::span<const std::uint8_t>> data;
  if (raw <= 0xFFFF) {
    data = FindResourceData(instance, kRtDialog, static_cast<WORD>(raw));
  } else {
    std::u16string wide;
    for (const char* p = name; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
    data = FindResourceData(instance, kRtDialog, wide);
  }
  if (!data) return std::nullopt;
  return ParseDialogTemplate(*data);
}

// Creates the dialog and its controls; 0 when a control's class is unknown, as Windows fails
// a dialog whose control cannot be created.
HWND CreateDialogFrom(const DialogTemplate& t) {
  RegisterWindowClass(kDialogClass, DialogWndProc);
  std::vector<LayoutItem> items;
  for (const DialogItemTemplate& item : t.items) items.push_back(LayoutItemFor(item));
  const DialogLayout layout = LayOutDialog(t.cx, t.cy, items);

  CreateParams dp;
  dp.className = kDialogClass;
  dp.text = t.caption;
  dp.style = t.style;
  dp.rect = Rect{0, 0, layout.width + kFrameExtraWidth, layout.height + kFrameExtraHeight};
  const HWND dlg = CreateWindowFrom(dp);
  if (dlg == 0) return 0;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const DialogItemTemplate& item = t.items[i];
    CreateParams cp;
    cp.className = item.className;
    cp.text = item.text;
    cp.style = item.style;
    cp.id = item.id;
    cp.parent = dlg;
    Rect r = layout.rects[i];
    r.x += kFrameLeft;
    r.y += kFrameTop;
    cp.rect = r;
    cp.dropRows = layout.dropRows[i];
    if (CreateWindowFrom(cp) == 0) {
      DestroyWindow(dlg);
      return 0;
    }
  }
  return dlg;
}

}  // namespace

void DrawCaptionFrame(Grid& grid, Rect r, std::string_view caption, bool systemMenu) {
  grid.DrawFrame(r, Role::Border);
  if (r.height < 3 || r.width < 2) return;
  const int inner = r.width - 2;
  grid.Fill(Rect{r.x + 1, r.y + 1, inner, 1}, Role::Caption);
  int x = r.x + 1;
  if (systemMenu && inner >= 4) {
    grid.PutText(x, r.y + 1, "[-] ", 4, Role::Caption);
    x += 4;
  }
  grid.PutText(x, r.y + 1, caption, r.x + 1 + inner - x, Role::Caption);
  grid.PutGlyph(r.x, r.y + 2, Glyph::TeeLeft, Role::Border);
  for (int i = 1; i <= inner; ++i) grid.PutGlyph(r.x + i, r.y + 2, Glyph::HLine, Role::Border);
  grid.PutGlyph(r.right() - 1, r.y + 2, Glyph::TeeRight, Role::Border);
}

std::optional<Grid> PaintDialogFrame(HWND hwnd) {
  for (HWND w = hwnd; w != 0; w = GetParent(w)) {
    if (IsRunningDialog(w)) return Paint(w);
  }
  return std::nullopt;
}

}  // namespace qelt::user

using qelt::user::DialogState;

extern "C" {

int16_t WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner,
                              DLGPROC dlgprc, LPARAM lParamInit) {
  (void)hwndOwner;  // the dialog is modal over the whole screen
  namespace u = qelt::user;
  u::Screen* screen = u::GetScreen();
  if (screen == nullptr || lpszTemplate == nullptr) return -1;
  const auto t = u::LoadTemplate(hinst, lpszTemplate);
  if (!t) return -1;
  const HWND dlg = u::CreateDialogFrom(*t);
  if (dlg == 0) return -1;

  auto state = std::make_unique<DialogState>();
  state->proc = dlgprc;
  for (const auto& item : t->items) {
    if (qelt::text::EqualNoCase(item.className, u::kButtonClass) &&
        (item.style & u::kButtonTypeMask) == BS_DEFPUSHBUTTON) {
      state->defaultId = item.id;
      break;
    }
  }
  u::SetWindowExtra(dlg, state.get());
  u::Running().push_back(dlg);
  const HWND previousFocus = GetFocus();

  // As on Windows, the dialog is shown once WM_INITDIALOG has set it up; the first tab stop
  // is the first that is visible then, since the procedure may hide controls.
  const HWND first = u::FirstTabStop(dlg);
  const bool focusFirst = SendMessage(dlg, WM_INITDIALOG, first, lParamInit) != 0;
  ShowWindow(dlg, SW_SHOW);
  if (focusFirst && !state->ended) {
    if (const HWND now = u::FirstTabStop(dlg)) SetFocus(now);
  }
  int closes = 0;
  while (!state->ended && IsWindow(dlg)) {
    u::UpdateDefaultButton(dlg, *state);
    screen->Present(u::Paint(dlg));
    if (state->ended) break;  // ended while painting
    const u::InputEvent e = screen->WaitInput();
    switch (e.kind) {
      case u::InputEvent::Kind::Key:
        closes = 0;
        u::HandleKey(dlg, e);
        break;
      case u::InputEvent::Kind::Mouse:
        closes = 0;
        u::HandleMouse(dlg, *state, e);
        break;
      case u::InputEvent::Kind::Close:
        if (++closes >= u::kClosesBeforeGivingUp) {
          state->ended = true;
          state->result = -1;
        } else {
          SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
    }
  }

  const int16_t result = state->result;
  std::erase(u::Running(), dlg);
  u::SetWindowExtra(dlg, nullptr);
  u::DestroyWindow(dlg);
  if (previousFocus != 0 && IsWindow(previousFocus)) SetFocus(previousFocus);
  return result;
}

void WINAPI EndDialog(HWND hwndDlg, int16_t nResult) {
  if (!qelt::user::IsRunningDialog(hwndDlg)) return;
  DialogState* state = qelt::user::StateOf(hwndDlg);
  if (state == nullptr) return;
  // The dialog ends when the procedure returns to the loop; the last result given wins.
  state->ended = true;
  state->result = nResult;
}

// Checks the button `idCheckButton` and clears every other control whose identifier lies
// from idFirstButton to idLastButton; no notification, as on Windows.
void WINAPI CheckRadioButton(HWND hwndDlg, int16_t idFirstButton, int16_t idLastButton,
                             int16_t idCheckButton) {
  for (HWND child : qelt::user::GetChildWindows(hwndDlg)) {
    const int16_t id = GetDlgCtrlID(child);
    if (id < idFirstButton || id > idLastButton) continue;
    SendMessage(child, BM_SETCHECK, id == idCheckButton ? 1 : 0, 0);
  }
}

}  // extern "C"
