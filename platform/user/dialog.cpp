// The dialog manager: DialogBoxParam and its modal loop, EndDialog, CheckRadioButton.
//
// A dialog is a window of the class "#32770" whose children are made from the template. Its
// procedure sees every message first; what it leaves (returns FALSE for) gets the default
// handling of Windows' dialog manager. The loop paints a whole frame after every event and
// turns the screen's input into the messages a Windows 3.x dialog gets. The keyboard step
// (keyboard.h) turns a key into WM_KEYDOWN and the character it types; the focused control is
// asked (WM_GETDLGCODE, with the key) whether it wants it, and only what it does not want is
// the dialog's:
//  1. Tab and Shift+Tab move to GetNextDlgTabItem's control (the visible, enabled WS_TABSTOP
//     controls in template order, wrapping); into a group of radio buttons, to its checked one.
//  2. The arrow keys move to GetNextDlgGroupItem's control (the next visible, enabled one of
//     the group, from a WS_GROUP control up to the next one, wrapping; as on Windows, a static
//     of the group counts); a radio button reached so is clicked (checked, BN_CLICKED).
//  3. Enter presses the focused push button, or else the default push button; Esc is Cancel.
//     An open drop-down list wants both (DLGC_WANTMESSAGE), to close itself; Tab moves on.
//  4. Alt+F4, a Close event, and a click on the system-menu box (pressed and released on it)
//     are WM_SYSCOMMAND SC_CLOSE, which ends as WM_COMMAND IDCANCEL.
//  5. Alt and a letter, or the letter alone when the control does not want characters, moves
//     the focus to the first tab-stop control after the static whose access key it is (Ctrl
//     and a letter type a control character, which is none).
//  6. Other keys go to the focused control: WM_KEYDOWN, WM_CHAR for keys that type one,
//     WM_KEYUP (WM_SYSKEYDOWN and WM_SYSCHAR with Alt).
//  7. A press goes to the combo box whose list is open, wherever it is (the list has the
//     mouse), and otherwise to the topmost enabled control under it; the release goes to the
//     control that got the press. The wheel goes to an open list, or
//     else the control under the mouse.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/keyboard.h"
#include "platform/user/layout.h"
#include "platform/user/resources.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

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

// Tab lands on the next tab stop; in a group of radio buttons, Windows puts the focus on the
// group's checked button instead, so that moving through the dialog never changes the choice.
void MoveTab(HWND dlg, bool backward) {
  const HWND next = GetNextDlgTabItem(dlg, FocusedChild(dlg), backward);
  if (next == 0) return;
  HWND target = next;
  if ((DialogCode(next) & DLGC_RADIOBUTTON) != 0 && SendMessage(next, BM_GETCHECK, 0, 0) == 0) {
    for (HWND w = GetNextDlgGroupItem(dlg, next, FALSE); w != 0 && w != next;
         w = GetNextDlgGroupItem(dlg, w, FALSE)) {
      if ((DialogCode(w) & DLGC_RADIOBUTTON) != 0 && SendMessage(w, BM_GETCHECK, 0, 0) != 0) {
        target = w;
        break;
      }
    }
  }
  SetFocus(target);
}

// An arrow key moves to the next control of the group; a radio button reached so is clicked
// (an automatic one checks itself and clears the others), as Windows does.
void MoveInGroup(HWND dlg, HWND focus, bool backward) {
  const HWND next = GetNextDlgGroupItem(dlg, focus, backward);
  if (next == 0 || next == focus) return;
  SetFocus(next);
  if ((DialogCode(next) & DLGC_RADIOBUTTON) != 0 && GetFocus() == next) {
    SendMessage(next, WM_LBUTTONDOWN, 0, MAKELPARAM(0, 0));
    SendMessage(next, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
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
  if (letter == 0) return 0;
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

// The letter or digit that a typed character is, upper case; 0 for any other character.
WORD AccessLetter(WPARAM ch) {
  if (ch > 0x7F) return 0;
  if (ch >= 'a' && ch <= 'z') return static_cast<WORD>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<WORD>(ch);
  return 0;
}

// The dialog's keys, as IsDialogMessage takes them on Windows: the focused control is asked
// (WM_GETDLGCODE) whether it wants the key; what it does not want and the dialog knows, the
// dialog does; everything else goes to the control as WM_KEYDOWN, WM_CHAR, WM_KEYUP.
void HandleKey(HWND dlg, const InputEvent& e) {
  const KeyMessages m = TranslateKey(e);
  const HWND focus = FocusedChild(dlg);
  const LRESULT code = DialogCode(focus, m.vk);

  if (m.sys && m.vk == VK_F4) {
    SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if ((code & DLGC_WANTMESSAGE) == 0 && !m.sys) {
    switch (m.vk) {
      case VK_TAB:
        if ((code & DLGC_WANTTAB) == 0) {
          MoveTab(dlg, e.shift);
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if ((code & DLGC_WANTARROWS) == 0) {
          if (focus != 0) MoveInGroup(dlg, focus, m.vk == VK_LEFT || m.vk == VK_UP);
          return;
        }
        break;
      case VK_RETURN:
        PressDefault(dlg, focus);
        return;
      case VK_ESCAPE:
        Cancel(dlg);
        return;
      default:
        break;
    }
  }
  // A character that the control does not take (or any with Alt) is an access key.
  if (m.ch != 0 && (m.sys || (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) == 0)) {
    if (const HWND target = AccessKeyTarget(dlg, AccessLetter(m.ch))) {
      SetFocus(target);
      return;
    }
  }
  if (focus == 0) return;
  if (m.vk != 0) SendMessage(focus, m.sys ? WM_SYSKEYDOWN : WM_KEYDOWN, m.vk, 0);
  if (m.ch != 0 && IsWindow(focus) && GetFocus() == focus) {
    SendMessage(focus, m.sys ? WM_SYSCHAR : WM_CHAR, m.ch, 0);
  }
  if (m.vk != 0 && IsWindow(focus)) SendMessage(focus, WM_KEYUP, m.vk, 0);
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
  const HWND open = OpenList(dlg, nullptr);
  switch (e.action) {
    case MouseAction::Press:
    case MouseAction::DoubleClick: {
      HWND target = 0;
      if (open != 0) {
        target = open;  // an open list has the mouse, wherever the click is (SetCapture)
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
    const bool isDefault = (DialogCode(child) & DLGC_DEFPUSHBUTTON) != 0;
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
// a dialog whose control cannot be created. The controls are made first and then placed, so
// that the layout can ask each how much it draws beside its text.
HWND CreateDialogFrom(const DialogTemplate& t) {
  RegisterWindowClass(kDialogClass, DialogWndProc);
  CreateParams dp;
  dp.className = kDialogClass;
  dp.text = t.caption;
  dp.style = t.style;
  const HWND dlg = CreateWindowFrom(dp);
  if (dlg == 0) return 0;
  std::vector<HWND> controls;
  std::vector<LayoutItem> items;
  for (const DialogItemTemplate& item : t.items) {
    CreateParams cp;
    cp.className = item.className;
    cp.text = item.text;
    cp.style = item.style;
    cp.id = item.id;
    cp.parent = dlg;
    const HWND control = CreateWindowFrom(cp);
    if (control == 0) {
      DestroyWindow(dlg);
      return 0;
    }
    controls.push_back(control);
    items.push_back(LayoutItemFor(item, static_cast<int>(SendMessage(control, kMsgGetMarkCells, 0, 0))));
  }
  const DialogLayout layout = LayOutDialog(t.cx, t.cy, items);
  SetWindowRect(dlg, Rect{0, 0, layout.width + kFrameExtraWidth, layout.height + kFrameExtraHeight});
  for (std::size_t i = 0; i < controls.size(); ++i) {
    Rect r = layout.rects[i];
    r.x += kFrameLeft;
    r.y += kFrameTop;
    SetWindowRect(controls[i], r);
    if (layout.dropRows[i] > 0) {
      SendMessage(controls[i], kMsgSetDropRows, static_cast<WPARAM>(layout.dropRows[i]), 0);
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
using qelt::user::GetWindowStyle;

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
  // The template's default push button: the one that says so when asked.
  for (HWND child : u::GetChildWindows(dlg)) {
    if ((u::DialogCode(child) & DLGC_DEFPUSHBUTTON) != 0) {
      state->defaultId = GetDlgCtrlID(child);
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

HWND WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = qelt::user::GetChildWindows(hwndDlg);
  const auto n = static_cast<long>(children.size());
  if (n == 0) return 0;
  const auto at = std::find(children.begin(), children.end(), hwndCtl);
  const long start = at != children.end() ? at - children.begin() : (fPrevious ? 0 : n - 1);
  for (long step = 1; step <= n; ++step) {
    const long i = ((start + (fPrevious ? -step : step)) % n + n) % n;
    if (qelt::user::IsTabStop(children[static_cast<std::size_t>(i)])) {
      return children[static_cast<std::size_t>(i)];
    }
  }
  return at != children.end() ? hwndCtl : 0;
}

// As on Windows, every control of the group counts, statics and frames too: only hidden and
// disabled ones are skipped.
HWND WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> children = qelt::user::GetChildWindows(hwndDlg);
  const auto self = std::find(children.begin(), children.end(), hwndCtl);
  if (self == children.end()) return 0;
  auto first = self;
  while (first != children.begin() && (GetWindowStyle(*first) & WS_GROUP) == 0) --first;
  auto last = self + 1;
  while (last != children.end() && (GetWindowStyle(*last) & WS_GROUP) == 0) ++last;
  const std::vector<HWND> group(first, last);
  const auto n = static_cast<long>(group.size());
  const long start = std::find(group.begin(), group.end(), hwndCtl) - group.begin();
  for (long step = 1; step < n; ++step) {
    const HWND next = group[static_cast<std::size_t>(((start + (fPrevious ? -step : step)) % n + n) % n)];
    if (qelt::user::IsShown(next) && IsWindowEnabled(next)) return next;
  }
  return hwndCtl;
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
