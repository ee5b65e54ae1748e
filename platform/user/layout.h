// Inside the user module: where a dialog's controls stand in the cell grid.
//
// A dialog template is drawn in dialog units; the grid has cells of the Japanese system font
// that the template was drawn for, 4 horizontal and 8 vertical units to a cell. One rule maps
// every template to cells, so that nothing is placed by hand:
//  1. Columns: each control's left and right edges are rounded to cells on their own, so
//     controls that do not overlap in units do not overlap in cells.
//  2. Rows: a one-row control (a text, a check box, a radio button, a push button, a combo
//     box's closed field) stands at its vertical centre; a frame has a top edge at y and a
//     bottom edge at y + h. All these are placed in the order of their value in units, each on
//     the row nearest to value / 8, but at least one row below every earlier-placed one that it
//     overlaps horizontally, and on no row above an earlier one within 4 units of it (so a
//     label stays on the row of the combo box beside it). A tight template, where round()
//     would put a frame's edge on the row of what it holds, is pushed apart instead.
//  3. A text that its cells cannot hold grows to the right up to the next control on its row
//     or the dialog's edge; then a frame grows to keep what it holds inside its edges.
//  4. The dialog is large enough for all of it.
#ifndef QELTCFG_PLATFORM_USER_LAYOUT_H
#define QELTCFG_PLATFORM_USER_LAYOUT_H

#include <span>
#include <vector>

#include "platform/user/resources.h"
#include "platform/user/user.h"
#include "platform/user/window.h"

namespace qelt::user {

inline constexpr int kUnitsPerColumn = 4;
inline constexpr int kUnitsPerRow = 8;
// A combo box's closed field in dialog units; the rest of its template height is its list.
inline constexpr int kComboFieldUnits = 12;

// What a control is to the layout, as it tells when asked (kMsgGetLayoutKind, window.h).
enum class LayoutKind { Text = kLayoutText, Frame = kLayoutFrame, ComboBox = kLayoutComboBox };

struct LayoutItem {
  LayoutKind kind = LayoutKind::Text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int textCells = 0;                 // cells the control needs to show its text whole
};

struct DialogLayout {
  int width = 0;   // the client area in cells
  int height = 0;
  std::vector<Rect> rects;    // per item, in client cells; a combo box's is its field
  std::vector<int> dropRows;  // per item: the item rows a combo box's open list may show
};

DialogLayout LayOutDialog(int cx, int cy, std::span<const LayoutItem> items);

// What the layout needs to know of a template's control, made as `control`: its kind and, for
// a text, the cells of its text (the access-key bytes 0x1E and 0x1F not counted) with the
// cells that the control draws beside it. The control itself tells both (kMsgGetLayoutKind,
// kMsgGetMarkCells).
LayoutItem LayoutItemFor(const DialogItemTemplate& item, HWND control);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_LAYOUT_H
