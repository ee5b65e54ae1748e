// The system menu of a dialog (system_menu.h): its items, its keys and mouse, its painting.
#include "platform/user/system_menu.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/user/dialog_internal.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

struct Item {
  std::string_view before;  // Shift-JIS: the text before the access key
  char accessKey;           // upper case; 0 for a separator
  std::string_view after;
  std::string_view accelerator;
  WPARAM command;  // 0: greyed
};

// As a dialog of Windows 3.1 has them. Moving is greyed: the terminal keeps the dialog centred.
constexpr Item kItems[] = {
    {"\x88\xda\x93\xae(", 'M', ")", "", 0},                   // 移動(M)
    {"", 0, "", "", 0},                                        // a separator
    {"\x95\xc2\x82\xb6\x82\xe9(", 'C', ")", "Alt+F4", SC_CLOSE},  // 閉じる(C)  Alt+F4
};
constexpr int kItemCount = static_cast<int>(std::size(kItems));

// The box "[-]" in the caption bar (DrawCaptionFrame), in the dialog's cells.
constexpr Rect kBox{1, 1, 3, 1};

bool IsSeparator(int i) { return kItems[i].accessKey == 0; }

int TextWidth(const Item& item) { return TextCells(item.before) + 1 + TextCells(item.after); }

// Under the box, over the separator of the caption bar: a frame, a blank column each side of
// the texts, and three cells between a text and its accelerator.
Rect MenuRect() {
  int text = 0, accelerator = 0;
  for (const Item& item : kItems) {
    text = std::max(text, TextWidth(item));
    accelerator = std::max(accelerator, TextCells(item.accelerator));
  }
  const int inner = 1 + text + (accelerator > 0 ? 3 + accelerator : 0) + 1;
  return {kBox.x, kBox.bottom(), inner + 2, kItemCount + 2};
}

Rect ItemRect(int i) {
  const Rect menu = MenuRect();
  return {menu.x + 1, menu.y + 1 + i, menu.width - 2, 1};
}

int ItemAt(Point p) {
  for (int i = 0; i < kItemCount; ++i) {
    if (!IsSeparator(i) && ItemRect(i).Contains(p)) return i;
  }
  return -1;
}

// The next item that is not a separator, wrapping.
int Step(int from, int delta) {
  int i = from;
  do {
    i = (i + delta + kItemCount) % kItemCount;
  } while (IsSeparator(i));
  return i;
}

// An open drop-down list closes first, keeping its item, as when it loses the mouse.
void Open(HWND dlg, SystemMenu& menu) {
  if (const HWND list = OpenList(dlg, nullptr)) SendMessage(list, CB_SHOWDROPDOWN, FALSE, 0);
  menu = SystemMenu{SystemMenu::Mode::Open, 0, menu.boxPressed};
}
void End(SystemMenu& menu) { menu = SystemMenu{SystemMenu::Mode::Closed, 0, menu.boxPressed}; }

// The menu ends; an item that is not greyed sends its command.
void Choose(HWND dlg, SystemMenu& menu, int i) {
  const WPARAM command = kItems[i].command;
  End(menu);
  if (command != 0) SendMessage(dlg, WM_SYSCOMMAND, command, 0);
}

bool IsAltSpace(const InputEvent& e) {
  return e.alt && (e.key == Key::Space || (e.key == Key::Char && e.text == " "));
}

// The item whose access key the typed letter is, Alt or not; -1 for none.
int ItemOfLetter(const InputEvent& e) {
  if (e.key != Key::Char || e.text.size() != 1 || e.ctrl) return -1;
  char c = e.text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < kItemCount; ++i) {
    if (!IsSeparator(i) && kItems[i].accessKey == c) return i;
  }
  return -1;
}

// A press on the box opens the menu, or closes it when it is open; the second of two in quick
// succession closes the dialog. An open drop-down list has the mouse, and gets the press.
bool BoxPressed(HWND dlg, SystemMenu& menu) {
  const auto now = std::chrono::steady_clock::now();
  if (menu.boxPressed && now - *menu.boxPressed <= kDoubleClickTime) {
    menu = SystemMenu{};
    SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (menu.mode == SystemMenu::Mode::Open) {
    End(menu);
  } else if (OpenList(dlg, nullptr) != 0) {
    return false;
  } else {
    Open(dlg, menu);
  }
  menu.boxPressed = now;
  return true;
}

void OpenMenuKey(HWND dlg, SystemMenu& menu, const InputEvent& e) {
  if (IsAltSpace(e)) return;  // the menu stays as it is
  switch (e.key) {
    case Key::Up: menu.highlighted = Step(menu.highlighted, -1); return;
    case Key::Down: menu.highlighted = Step(menu.highlighted, 1); return;
    case Key::Enter:
    case Key::Space: Choose(dlg, menu, menu.highlighted); return;
    case Key::Escape: menu.mode = SystemMenu::Mode::BoxSelected; return;
    default: break;
  }
  if (const int i = ItemOfLetter(e); i >= 0) Choose(dlg, menu, i);
}

}  // namespace

bool HasSystemMenu(HWND dlg) {
  // As DrawCaptionFrame draws the box: where the bar has room for it.
  return (GetWindowStyle(dlg) & WS_SYSMENU) != 0 && GetWindowRect(dlg).width - 2 >= 4;
}

bool SystemMenuKey(HWND dlg, SystemMenu& menu, const InputEvent& e) {
  if (e.kind != InputEvent::Kind::Key || !HasSystemMenu(dlg)) return false;
  if (e.alt && e.key == Key::F4) {
    End(menu);
    return false;  // the dialog's own key: it closes
  }
  switch (menu.mode) {
    case SystemMenu::Mode::Closed:
      if (!IsAltSpace(e)) return false;
      Open(dlg, menu);
      return true;
    case SystemMenu::Mode::BoxSelected:
      if (e.key == Key::Escape) {
        End(menu);
      } else if (IsAltSpace(e) || e.key == Key::Enter || e.key == Key::Up || e.key == Key::Down) {
        Open(dlg, menu);
      }
      return true;
    case SystemMenu::Mode::Open:
      OpenMenuKey(dlg, menu, e);
      return true;
  }
  return false;
}

bool SystemMenuMouse(HWND dlg, SystemMenu& menu, const InputEvent& e) {
  if (e.kind != InputEvent::Kind::Mouse || !HasSystemMenu(dlg)) return false;
  const bool onBox = kBox.Contains(e.at);
  const bool open = menu.mode == SystemMenu::Mode::Open;
  const int item = open ? ItemAt(e.at) : -1;
  switch (e.action) {
    case MouseAction::Press:
      if (onBox) return BoxPressed(dlg, menu);
      if (item >= 0) {
        menu.highlighted = item;
        return true;
      }
      if (open && MenuRect().Contains(e.at)) return true;  // its frame or its separator
      End(menu);
      return false;  // a press outside the menu closes it and acts where it is
    case MouseAction::Release:
      // An item chosen by its release, also after a press on the box dragged onto it; a greyed
      // one keeps the menu open.
      if (item >= 0 && kItems[item].command != 0) Choose(dlg, menu, item);
      return open;
    case MouseAction::DoubleClick:
      if (onBox) {
        menu = SystemMenu{};
        SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
      }
      if (item >= 0) {
        if (kItems[item].command != 0) Choose(dlg, menu, item);
        return true;
      }
      if (open && MenuRect().Contains(e.at)) return true;
      End(menu);
      return false;
    case MouseAction::WheelUp:
    case MouseAction::WheelDown:
      return open;
  }
  return false;
}

void PaintSystemMenu(Grid& grid, const SystemMenu& menu) {
  if (menu.mode == SystemMenu::Mode::Closed) return;
  // The box inverted against the caption bar, as Windows shows it selected.
  grid.PutText(kBox.x, kBox.y, "[-]", kBox.width, Role::List);
  grid.cursor = Point{kBox.x + 1, kBox.y};
  if (menu.mode != SystemMenu::Mode::Open) return;
  const Rect box = MenuRect();
  // The frame first: drawn over half of a double-byte character, it blanks the other half.
  grid.DrawFrame(box, Role::List);
  grid.Fill({box.x + 1, box.y + 1, box.width - 2, box.height - 2}, Role::List);
  for (int i = 0; i < kItemCount; ++i) {
    const Rect r = ItemRect(i);
    if (IsSeparator(i)) {
      grid.PutGlyph(box.x, r.y, Glyph::TeeLeft, Role::List);
      for (int x = r.x; x < r.right(); ++x) grid.PutGlyph(x, r.y, Glyph::HLine, Role::List);
      grid.PutGlyph(box.right() - 1, r.y, Glyph::TeeRight, Role::List);
      continue;
    }
    const Item& item = kItems[i];
    const bool highlighted = i == menu.highlighted;
    const Role role = highlighted ? Role::ListSelected : item.command != 0 ? Role::List : Role::Disabled;
    if (highlighted) grid.Fill(r, role);
    int x = r.x + 1;
    x += grid.PutText(x, r.y, item.before, r.width - 2, role);
    x += grid.PutText(x, r.y, std::string_view(&item.accessKey, 1), 1, role, /*underline=*/true);
    grid.PutText(x, r.y, item.after, r.right() - 1 - x, role);
    const int acceleratorCells = TextCells(item.accelerator);
    grid.PutText(r.right() - 1 - acceleratorCells, r.y, item.accelerator, acceleratorCells, role);
  }
  grid.cursor = Point{ItemRect(menu.highlighted).x + 1, ItemRect(menu.highlighted).y};
}

}  // namespace qelt::user
