// The COMBOBOX class, both kinds the dialog uses: CBS_DROPDOWNLIST (a list only; the field
// shows the selected item) and CBS_DROPDOWN (a list with an edit field, which is a child
// window of the class EDIT, identifier 1001, and holds the text, as on Windows).
//
// Conventions of this platform, shared with the dialog manager:
// - WM_CHAR carries one Shift-JIS character (window.h). Keys and characters sent to a combo
//   box with an edit field go on to the field, as on Windows; the field sends the list's keys
//   back (edit.cpp).
// - Mouse messages carry the cell relative to the field's left end (window.h); the open list
//   lies below it, from y = 1 (its frame) down.
// - Notifications, as on Windows: what the user does sends CBN_SELCHANGE, CBN_EDITUPDATE and
//   CBN_EDITCHANGE, CBN_DROPDOWN and CBN_CLOSEUP around the open list, CBN_SELENDOK and
//   CBN_SELENDCANCEL as a choice is taken or given up, CBN_SETFOCUS and CBN_KILLFOCUS; values
//   set by code (CB_SETCURSEL, CB_SELECTSTRING, WM_SETTEXT) send nothing. The order of each is
//   Windows' (Wine's), held against it in tests/wine/compare/dialog_compare_test.cpp.
//   The edit field's EN_ notifications are the combo box's own and reach no one else.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/text/collate.h"
#include "platform/text/text.h"
#include "platform/user/combobox_internal.h"
#include "platform/user/controls.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

// The item buffer of the system's callers is 128 bytes: CB_GETLBTEXT, which has no buffer size,
// copies at most this much (the NUL included), so a long item can never overrun it.
constexpr std::size_t kItemCopyLimit = 128;
// Windows 3.x list boxes count items in 16 bits.
constexpr std::size_t kMaxItems = 0x7FFF;

std::size_t g_sortComparisons = 0;

ComboState* StateOf(HWND hwnd) { return static_cast<ComboState*>(GetWindowExtra(hwnd)); }

bool HasFocus(HWND hwnd, const ComboState& s) {
  const HWND focus = GetFocus();
  return focus != 0 && (focus == hwnd || focus == s.edit);
}

void SelectAllText(const ComboState& s) {
  if (s.edit != 0) SendMessage(s.edit, EM_SETSEL, 0, MAKELPARAM(0, -1));
}

void SetFieldText(ComboState& s, const std::string& text) {
  if (s.edit == 0) {
    s.field = text;
    return;
  }
  SendMessage(s.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The first item after `start` (from the top for -1), wrapping around, that `match` accepts.
template <typename Match>
int Search(const ComboState& s, int start, Match match) {
  const int n = Count(s);
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    if (match(s.items[static_cast<std::size_t>(i)])) return i;
  }
  return CB_ERR;
}

// An empty text, or one ending in a lone lead byte, begins no item, as on Windows.
int FindPrefix(const ComboState& s, int start, std::string_view prefix) {
  if (prefix.empty() || text::EndsInLoneLeadByte(prefix)) return CB_ERR;
  return Search(s, start, [&](const std::string& item) { return text::StartsWithNoCase(item, prefix); });
}

int FindExact(const ComboState& s, int start, std::string_view wanted) {
  return Search(s, start, [&](const std::string& item) { return text::EqualNoCase(item, wanted); });
}

// Places a new item in a sorted list as Windows does, by a binary search that stops at the
// first item it meets that compares equal: the new item goes in front of that one, which among
// several equal items need not be the first of them (a fourth "a" goes in at index 1).
std::size_t SortedPlace(const ComboState& s, const std::string& item) {
  std::ptrdiff_t low = 0, high = static_cast<std::ptrdiff_t>(s.items.size()) - 1;
  while (low <= high) {
    const std::ptrdiff_t middle = (low + high) / 2;
    ++g_sortComparisons;
    // lstrcmpi's order, the lengths known: an item holds no NUL.
    const int order = text::CollateNoCase(s.items[static_cast<std::size_t>(middle)], item);
    if (order == 0) return static_cast<std::size_t>(middle);
    if (order > 0) high = middle - 1;
    else low = middle + 1;
  }
  return static_cast<std::size_t>(low);
}

LRESULT Insert(ComboState& s, std::size_t index, const char* item) {
  if (s.items.size() >= kMaxItems) return CB_ERRSPACE;
  s.items.insert(index, std::string(item));
  if (s.sel >= static_cast<int>(index)) ++s.sel;
  if (s.dropped && s.top > static_cast<int>(index)) ++s.top;
  return static_cast<LRESULT>(index);
}

std::string ItemCopy(const std::string& item) {
  return item.substr(0, text::CutOnCharBoundary(item, kItemCopyLimit - 1));
}

// ---- The focus and the edit field ------------------------------------------------------

// Leaving gives up a choice, open list or not.
void LoseFocus(HWND hwnd, ComboState& s) {
  if (s.dropped) Close(hwnd, s, ListEnd::Cancel);
  else NotifyParent(hwnd, CBN_SELENDCANCEL);
  if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_KILLFOCUS);
}

// What the edit field tells its combo box.
void EditNotification(HWND hwnd, ComboState& s, int code) {
  switch (code) {
    case EN_SETFOCUS: NotifyParent(hwnd, CBN_SETFOCUS); return;
    case EN_KILLFOCUS: LoseFocus(hwnd, s); return;
    case EN_UPDATE: NotifyParent(hwnd, CBN_EDITUPDATE); return;
    case EN_CHANGE:
      // The user changed the field's text: as on Windows, no item is selected any more; while
      // the list is open, the first item that the text begins with is, shown at the list's
      // top, the text staying as typed. The first change after an item chosen in the list
      // leaves the selection on that item, as Windows does.
      if (s.textFromChoice) {
        s.textFromChoice = false;
      } else if (s.dropped) {
        s.sel = FindPrefix(s, -1, FieldText(s));
        s.top = std::max(s.sel, 0);
        KeepSelectionVisible(s);
      } else {
        s.sel = CB_ERR;
      }
      NotifyParent(hwnd, CBN_EDITCHANGE);
      return;
    default: return;
  }
}

// The edit field lies between the field's brackets, left of the drop button.
Rect EditRect(const Rect& combo) { return {combo.x + 1, combo.y, std::max(combo.width - 3, 0), 1}; }

LRESULT Create(HWND hwnd, LPARAM lParam) {
  const auto* params = reinterpret_cast<const CreateParams*>(lParam);
  auto* s = new ComboState;
  SetWindowExtra(hwnd, s);
  if (params != nullptr && params->dropRows > 0) s->dropRows = params->dropRows;
  const DWORD style = GetWindowStyle(hwnd);
  if ((style & 0x3) == CBS_DROPDOWNLIST) return 0;
  CreateParams edit;
  edit.className = kEditClass;
  if (params != nullptr) edit.text = params->text;
  edit.style = WS_CHILD | WS_VISIBLE | kEditInComboBox | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
  edit.id = kComboEditId;
  edit.parent = hwnd;
  edit.rect = EditRect(GetWindowRect(hwnd));
  s->edit = CreateWindowFrom(edit);
  return s->edit != 0 ? 0 : -1;
}

// ---- Keyboard --------------------------------------------------------------------------

int PageSize(const ComboState& s) { return std::max(VisibleRows(s) - 1, 1); }

// A selection made by the user with a key, told as Windows tells it, even when it stays where
// it was: in a closed list CBN_SELENDOK first, the choice being taken at once, then
// CBN_SELCHANGE. An edit field shows the item only after CBN_SELCHANGE.
void ChooseByKey(HWND hwnd, ComboState& s, int index) {
  if (Count(s) == 0) return;
  index = std::clamp(index, 0, Count(s) - 1);
  if (s.edit == 0) {
    SetSelection(hwnd, s, index);
  } else {
    s.sel = index;
    s.textFromChoice = true;
    KeepSelectionVisible(s);
  }
  if (!s.dropped) NotifyParent(hwnd, CBN_SELENDOK);
  if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_SELCHANGE);
  if (IsWindow(hwnd) && s.edit != 0) SetSelection(hwnd, s, s.sel);
}

// The list keys; true when the key is one of them. An edit field keeps Home, End, Left and
// Right for its caret.
bool ListKey(HWND hwnd, ComboState& s, WPARAM vk) {
  const int from = s.sel;
  // With nothing selected, a field's list keys first choose the item that its text begins
  // with, as Windows does; with none, the list's first.
  const int begun = (s.edit != 0 && from < 0) ? FindPrefix(s, -1, FieldText(s)) : CB_ERR;
  auto step = [&](int by) {
    ChooseByKey(hwnd, s, begun != CB_ERR ? begun : from < 0 ? 0 : from + by);
  };
  switch (vk) {
    case VK_UP: step(-1); return true;
    case VK_DOWN: step(1); return true;
    case VK_PRIOR: step(-PageSize(s)); return true;
    case VK_NEXT: step(PageSize(s)); return true;
    default: break;
  }
  if (s.edit != 0) return false;
  switch (vk) {
    case VK_HOME: ChooseByKey(hwnd, s, 0); return true;
    case VK_END: ChooseByKey(hwnd, s, Count(s) - 1); return true;
    // In a list only, Left and Right move like Up and Down, as on Windows.
    case VK_LEFT: step(-1); return true;
    case VK_RIGHT: step(1); return true;
    default: return false;
  }
}

void KeyDown(HWND hwnd, ComboState& s, WPARAM vk, LPARAM lParam) {
  switch (vk) {
    case VK_F4: Toggle(hwnd, s); return;
    // The list's item is already the selection; Esc keeps it too, as on Windows.
    case VK_RETURN: Close(hwnd, s, ListEnd::Ok); return;
    case VK_ESCAPE: Close(hwnd, s, ListEnd::Cancel); return;
    default: break;
  }
  if (ListKey(hwnd, s, vk)) return;
  if (s.edit != 0) SendMessage(s.edit, WM_KEYDOWN, vk, lParam);
}

void Char(HWND hwnd, ComboState& s, WPARAM wParam, LPARAM lParam) {
  if (s.edit != 0) {
    SendMessage(s.edit, WM_CHAR, wParam, lParam);
    return;
  }
  const std::string typed = TypedCharacter(wParam);
  if (typed.empty()) return;
  // The next item that begins with the character, after the selected one; in an open list,
  // Windows then closes the list on it, and tells of the change last.
  const int found = FindPrefix(s, s.sel, typed);
  if (found == CB_ERR) return;
  if (!s.dropped) {
    ChooseByKey(hwnd, s, found);
    return;
  }
  SetSelection(hwnd, s, found);
  Close(hwnd, s, ListEnd::Ok);
  if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_SELCHANGE);
}

// ---- Messages --------------------------------------------------------------------------

LRESULT SetText(HWND hwnd, ComboState& s, const char* text) {
  const std::string value = text ? text : "";
  if (s.edit == 0) {
    // A list only shows items: the text selects the item it names, or changes nothing.
    const int found = FindExact(s, -1, value);
    if (found == CB_ERR) return CB_ERR;
    SetSelection(hwnd, s, found);
    return TRUE;
  }
  // As on Windows, the caret goes to the start and nothing is selected, focus or not; an
  // item chosen (CB_SETCURSEL, the list's keys) is selected whole.
  SetFieldText(s, value);
  return TRUE;
}

LRESULT DeleteItem(ComboState& s, int index) {
  if (index < 0 || index >= Count(s)) return CB_ERR;
  s.items.erase(static_cast<std::size_t>(index));
  if (s.sel == index) {
    s.sel = CB_ERR;
    if (s.edit == 0) s.field.clear();
  } else if (s.sel > index) {
    --s.sel;
  }
  KeepSelectionVisible(s);
  return Count(s);
}

// The list's items. `index` is wParam as a signed index: -1 arrives as 0xFFFF.
std::optional<LRESULT> ItemMessage(HWND hwnd, ComboState& s, UINT msg, int16_t index, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (msg) {
    case CB_ADDSTRING:
      if (text == nullptr) return CB_ERR;
      return Insert(s, (GetWindowStyle(hwnd) & CBS_SORT) ? SortedPlace(s, text) : s.items.size(), text);
    case CB_INSERTSTRING:  // never sorts, in a sorted list too
      if (text == nullptr || index < -1 || index > Count(s)) return CB_ERR;
      return Insert(s, index == -1 ? s.items.size() : static_cast<std::size_t>(index), text);
    case CB_DELETESTRING:
      return DeleteItem(s, index);
    case CB_RESETCONTENT:  // empties the list and the field
      s.items.clear();
      s.sel = CB_ERR;
      SetFieldText(s, "");
      s.top = 0;
      return CB_OKAY;
    case CB_GETCOUNT:
      return Count(s);
    case CB_GETLBTEXT: {
      if (index < 0 || index >= Count(s) || text == nullptr) return CB_ERR;
      const std::string copy = ItemCopy(s.items[static_cast<std::size_t>(index)]);
      std::memcpy(reinterpret_cast<char*>(lParam), copy.c_str(), copy.size() + 1);
      return static_cast<LRESULT>(copy.size());
    }
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= Count(s)) return CB_ERR;
      return static_cast<LRESULT>(ItemCopy(s.items[static_cast<std::size_t>(index)]).size());
    case CB_FINDSTRING:
      return text == nullptr ? CB_ERR : FindPrefix(s, index, text);
    case CB_FINDSTRINGEXACT:
      return text == nullptr ? CB_ERR : FindExact(s, index, text);
    default:
      return std::nullopt;
  }
}

// The selection, the list's open state and the field's text.
std::optional<LRESULT> FieldMessage(HWND hwnd, ComboState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto index = static_cast<int16_t>(wParam);
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (msg) {
    case CB_GETCURSEL:
      return s.sel;
    case CB_SETCURSEL:
      if (index == -1) {
        SetSelection(hwnd, s, CB_ERR);
        return CB_ERR;
      }
      if (index < 0 || index >= Count(s)) return CB_ERR;  // the selection stays
      SetSelection(hwnd, s, index);
      return index;
    case CB_SELECTSTRING: {
      if (text == nullptr) return CB_ERR;
      const int found = FindPrefix(s, index, text);
      if (found != CB_ERR) SetSelection(hwnd, s, found);
      return found;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) Open(hwnd, s);
      else Close(hwnd, s, ListEnd::Cancel);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s.dropped ? TRUE : FALSE;
    case CB_LIMITTEXT:
      if (s.edit == 0) return CB_ERR;
      SendMessage(s.edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      return s.edit == 0 ? CB_ERR : SendMessage(s.edit, EM_GETSEL, 0, 0);
    case CB_SETEDITSEL:
      return s.edit == 0 ? CB_ERR : SendMessage(s.edit, EM_SETSEL, 0, lParam);
    case WM_SETTEXT:
      return SetText(hwnd, s, text);
    case WM_GETTEXT:
      if (s.edit != 0) return SendMessage(s.edit, WM_GETTEXT, wParam, lParam);
      return static_cast<LRESULT>(
          text::CopyToBuffer(s.field, reinterpret_cast<char*>(lParam), wParam));
    case WM_GETTEXTLENGTH:
      if (s.edit != 0) return SendMessage(s.edit, WM_GETTEXTLENGTH, 0, 0);
      return static_cast<LRESULT>(s.field.size());
    default:
      return std::nullopt;
  }
}

// The focus and the keyboard.
std::optional<LRESULT> KeyboardMessage(HWND hwnd, ComboState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETDLGCODE: {
      // An open list takes Enter and Esc itself, to close it; Tab still moves on, and losing
      // the focus closes the list with its item kept.
      const bool closingKey = wParam == VK_RETURN || wParam == VK_ESCAPE;
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (s.dropped && closingKey ? DLGC_WANTMESSAGE : 0);
    }
    case WM_SETFOCUS:
      if (s.edit != 0) {
        // The focus goes on to the edit field, which tells of it (EN_SETFOCUS). Windows selects
        // all of its text the first time only; afterwards the field keeps the selection it
        // had, and a text set since (WM_SETTEXT, CB_SETCURSEL while the focus was elsewhere)
        // has none, the caret at its start.
        if (!s.hadFocus) SelectAllText(s);
        s.hadFocus = true;
        SetFocus(s.edit);
        return 0;
      }
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s.edit == 0) LoseFocus(hwnd, s);  // else the field tells of it (EN_KILLFOCUS)
      return 0;
    case WM_COMMAND:
      if (s.edit != 0 && static_cast<HWND>(LOWORD(lParam)) == s.edit) {
        EditNotification(hwnd, s, static_cast<int16_t>(HIWORD(lParam)));
      }
      return 0;
    case WM_KEYDOWN:
      if (IsWindowEnabled(hwnd)) KeyDown(hwnd, s, wParam, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+Down or Alt+Up opens and closes the list.
      if ((wParam == VK_DOWN || wParam == VK_UP) && IsWindowEnabled(hwnd)) {
        Toggle(hwnd, s);
        return 0;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      if (IsWindowEnabled(hwnd)) Char(hwnd, s, wParam, lParam);
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---- Shared with combobox_list.cpp -------------------------------------------------------

int VisibleRows(const ComboState& s) { return std::max(1, std::min(s.dropRows, Count(s))); }

void KeepSelectionVisible(ComboState& s) {
  const int rows = VisibleRows(s);
  if (s.sel >= 0) {
    if (s.sel < s.top) s.top = s.sel;
    if (s.sel >= s.top + rows) s.top = s.sel - rows + 1;
  }
  s.top = std::clamp(s.top, 0, std::max(0, Count(s) - rows));
}

std::string FieldText(const ComboState& s) { return s.edit != 0 ? WindowTextOf(s.edit) : s.field; }

void SetSelection(HWND hwnd, ComboState& s, int index) {
  s.sel = index;
  SetFieldText(s, index >= 0 ? s.items[static_cast<std::size_t>(index)] : std::string());
  if (HasFocus(hwnd, s)) SelectAllText(s);
  KeepSelectionVisible(s);
}

void Open(HWND hwnd, ComboState& s) {
  if (s.dropped) return;
  NotifyParent(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  s.dropped = true;
  s.textFromChoice = false;
  if (s.edit != 0) {
    // Windows selects the first item that the field's text begins with, and shows it in the
    // field; with none, nothing is selected and the text stays.
    const int found = FindPrefix(s, -1, FieldText(s));
    if (found != CB_ERR) SetSelection(hwnd, s, found);
    else s.sel = CB_ERR;
  }
  // Windows shows the selected item first in the list, as far as the list's end allows, and
  // with nothing selected the list from its top.
  s.top = std::max(s.sel, 0);
  KeepSelectionVisible(s);
  s.selAtOpen = s.sel;
}

void Close(HWND hwnd, ComboState& s, ListEnd end) {
  if (!s.dropped) return;
  NotifyParent(hwnd, end == ListEnd::Ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(hwnd)) return;
  s.dropped = false;
  s.tracking = false;
  s.thumbDrag = false;
  NotifyParent(hwnd, CBN_CLOSEUP);
}

void Toggle(HWND hwnd, ComboState& s) {
  if (s.dropped) Close(hwnd, s, ListEnd::Cancel);
  else Open(hwnd, s);
}

void Choose(HWND hwnd, ComboState& s, int index) {
  if (Count(s) == 0) return;
  index = std::clamp(index, 0, Count(s) - 1);
  if (index == s.sel) return;
  SetSelection(hwnd, s, index);
  s.textFromChoice = s.edit != 0;
  NotifyParent(hwnd, CBN_SELCHANGE);
}

void TakeFocus(HWND hwnd, const ComboState& s) {
  if (!HasFocus(hwnd, s)) SetFocus(hwnd);
}

std::size_t ComboSortComparisonsForTesting() { return g_sortComparisons; }

LRESULT CALLBACK ComboBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return Create(hwnd, lParam);
  ComboState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  ComboState& s = *state;
  switch (msg) {
    case WM_DESTROY:  // the edit field, a child, is gone already
      SetWindowExtra(hwnd, nullptr);
      delete state;
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      if (s.edit != 0) SetWindowRect(s.edit, EditRect(GetWindowRect(hwnd)));
      return 0;
    case WM_CTLCOLOR:  // the edit field's, passed on as Windows does
      return SendMessage(GetParent(hwnd), WM_CTLCOLOR, wParam, lParam);
    default:
      break;
  }
  if (auto r = ItemMessage(hwnd, s, msg, static_cast<int16_t>(wParam), lParam)) return *r;
  if (auto r = FieldMessage(hwnd, s, msg, wParam, lParam)) return *r;
  if (auto r = KeyboardMessage(hwnd, s, msg, wParam, lParam)) return *r;
  if (auto r = ComboListMessage(hwnd, s, msg, wParam, lParam)) return *r;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace qelt::user
