// Inside the combo box: its state, which its two files share (combobox.cpp: the items, the
// selection, the keyboard and the edit field; combobox_list.cpp: the open list, the mouse and
// the painting), and what its tests may see.
#ifndef QELTCFG_PLATFORM_USER_COMBOBOX_INTERNAL_H
#define QELTCFG_PLATFORM_USER_COMBOBOX_INTERNAL_H

#include <cstddef>
#include <optional>
#include <string>

#include "platform/user/item_list.h"
#include "platform/user/user.h"
#include "platform/windows.h"

namespace qelt::user {

// Item comparisons made so far to place items in sorted lists (CBS_SORT), all combo boxes
// together; a test takes the difference around what it measures.
std::size_t ComboSortComparisonsForTesting();

inline constexpr int kComboDefaultDropRows = 8;
// The edit field of a combo box with CBS_DROPDOWN, as on Windows.
inline constexpr int16_t kComboEditId = 1001;

struct ComboState {
  HWND edit = 0;            // CBS_DROPDOWN: the edit field, which holds the text
  ItemList items;
  int sel = CB_ERR;
  std::string field;        // CBS_DROPDOWNLIST: the text shown, the selected item's
  bool dropped = false;
  int dropRows = kComboDefaultDropRows;
  int top = 0;              // the first item shown in the open list
  int selAtOpen = CB_ERR;   // the selection when the list opened, for a cancelling click
  bool tracking = false;    // the left button went down on the control or its list
  bool thumbDrag = false;   // ... on the scroll bar's thumb, which follows it
  int thumbGrab = 0;        // the row of the thumb where it was taken
  bool hadFocus = false;    // the combo box has had the focus once
  bool textFromChoice = false;  // the field shows an item the user chose (see EN_CHANGE)
};

inline int Count(const ComboState& s) { return static_cast<int>(s.items.size()); }

// Shared by the two files of the combo box (combobox.cpp).
int VisibleRows(const ComboState& s);
void KeepSelectionVisible(ComboState& s);
std::string FieldText(const ComboState& s);
// Shows item `index` (or nothing, for CB_ERR) as the selection and in the field.
void SetSelection(HWND hwnd, ComboState& s, int index);
void Open(HWND hwnd, ComboState& s);
// How the user ends the open list, as Windows 3.1 tells it: CBN_SELENDOK when the item moved
// to is taken (Enter, a click on it), CBN_SELENDCANCEL when it is not (Esc, F4, a click off
// the list, the focus leaving); both before CBN_CLOSEUP.
enum class ListEnd { Ok, Cancel };
void Close(HWND hwnd, ComboState& s, ListEnd end);
void Toggle(HWND hwnd, ComboState& s);
// A selection made by the user with the mouse: shown, and told to the parent when it changed.
void Choose(HWND hwnd, ComboState& s, int index);
// The focus on the combo box, unless it or its edit field has it already.
void TakeFocus(HWND hwnd, const ComboState& s);

// The open list, the mouse and painting (combobox_list.cpp): the result of a message of
// theirs, or nullopt for any other.
std::optional<LRESULT> ComboListMessage(HWND hwnd, ComboState& s, UINT msg, WPARAM wParam,
                                        LPARAM lParam);

}  // namespace qelt::user

#endif
