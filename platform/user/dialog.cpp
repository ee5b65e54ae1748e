// The dialog manager: DialogBoxParam and its modal loop, EndDialog.
//
// A dialog is a window of the class "#32770" whose children are made from the template. Its
// procedure sees every message first; what it leaves (returns FALSE for) gets the default
// handling of Windows' dialog manager. The loop paints a whole frame after every event and
// turns the screen's input into the messages a Windows 3.x dialog gets (dialog_input.cpp).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_internal.h"
#include "platform/user/layout.h"
#include "platform/user/resources.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

// A dialog whose input has ended (the screen keeps answering Close) but which stays open
// would wait for ever: after this many Close events in a row it ends with -1.
constexpr int kClosesBeforeGivingUp = 3;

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

HWND FirstTabStop(HWND dlg) {
  for (HWND child : GetChildWindows(dlg)) {
    if (IsTabStop(child)) return child;
  }
  return 0;
}

void SetPushStyle(HWND button, bool isDefault) {
  if (button == 0 || !IsPushButton(button)) return;
  if (((DialogCode(button) & DLGC_DEFPUSHBUTTON) != 0) == isDefault) return;
  SendMessage(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// DM_SETDEFID: the old default button loses its look and the new one takes it at once.
void SetDefaultId(HWND dlg, DialogState& state, int16_t id) {
  if (state.defaultId != 0 && state.defaultId != id)
    SetPushStyle(GetDlgItem(dlg, state.defaultId), false);
  state.defaultId = id;
  if (id != 0) SetPushStyle(GetDlgItem(dlg, id), true);
}

// WM_NEXTDLGCTL: with lParam's low word set, wParam is the window to go to; otherwise the
// next tab stop, or the previous one for a wParam other than 0. As under Windows (Wine), the
// dialog itself passes the focus on (WM_SETFOCUS), and no window leaves it where it is.
void NextDialogControl(HWND dlg, WPARAM wParam, LPARAM lParam) {
  const HWND target = LOWORD(lParam) != 0 ? static_cast<HWND>(wParam)
                                          : GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
  if (target == dlg) {
    SetFocus(dlg);
    return;
  }
  if (target == 0 || ControlOf(dlg, target) == 0) return;
  MoveFocus(dlg, target);
}

// ---- Painting --------------------------------------------------------------------------------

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
  if (const DialogState* state = StateOf(dlg)) PaintSystemMenu(grid, state->systemMenu);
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
    case WM_SETFOCUS:
      // The dialog passes the focus on to a control of its own.
      if (const HWND first = FirstFocus(hwnd)) SetFocus(first);
      return 0;
    case WM_NEXTDLGCTL: NextDialogControl(hwnd, wParam, lParam); return 0;
    case DM_GETDEFID:
      return state != nullptr && state->defaultId != 0 ? MAKELONG(state->defaultId, DC_HASDEFID)
                                                       : 0;
    case DM_SETDEFID:
      if (state != nullptr) SetDefaultId(hwnd, *state, static_cast<int16_t>(wParam));
      return TRUE;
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
    items.push_back(LayoutItemFor(item, control));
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

HWND FirstFocus(HWND dlg) {
  if (const HWND tabStop = GetNextDlgTabItem(dlg, 0, FALSE)) return tabStop;
  const std::vector<HWND> children = GetChildWindows(dlg);
  return children.empty() ? 0 : children.front();
}

void MoveFocus(HWND dlg, HWND control) {
  SetFocus(control);
  // The control is asked, not the window that took the focus: a combo box passes the focus to
  // its edit field but selects the field's text itself (the first time only), as on Windows.
  if (GetFocus() != 0 && (DialogCode(control) & DLGC_HASSETSEL) != 0) {
    SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, -1));
  }
  ShowDefaultLook(dlg);
}

void ShowDefaultLook(HWND dlg) {
  const DialogState* state = StateOf(dlg);
  if (state == nullptr) return;
  const HWND focus = FocusedChild(dlg);
  const bool focusOnPush = focus != 0 && IsPushButton(focus);
  for (HWND child : GetChildWindows(dlg)) {
    SetPushStyle(child, focusOnPush ? child == focus : GetDlgCtrlID(child) == state->defaultId);
  }
}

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
    if (const HWND now = u::FirstFocus(dlg)) SetFocus(now);
  }
  int closes = 0;
  while (!state->ended && IsWindow(dlg)) {
    screen->Present(u::Paint(dlg));
    if (state->ended) break;  // ended while painting
    const u::InputEvent e = screen->WaitInput();
    switch (e.kind) {
      case u::InputEvent::Kind::Key:
        closes = 0;
        if (!u::SystemMenuKey(dlg, state->systemMenu, e)) u::HandleKey(dlg, e);
        break;
      case u::InputEvent::Kind::Mouse:
        closes = 0;
        if (!u::SystemMenuMouse(dlg, state->systemMenu, e)) u::HandleMouse(dlg, *state, e);
        break;
      case u::InputEvent::Kind::Close:
        state->systemMenu = {};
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


}  // extern "C"
