// Runs a batch of combo box calls on a sorted list and a size field, and prints what each
// returned, the same on both platforms.
//
// Input, one call a line (texts in hex, as in batch.h):
//   reset               empties the sorted list (CB_RESETCONTENT)
//   add TEXT            CB_ADDSTRING: the index
//   items               every item in list order: "items N TEXT..."
//   find START TEXT     CB_FINDSTRING: the index
//   exact START TEXT    CB_FINDSTRINGEXACT: the index
//   item INDEX          CB_GETLBTEXTLEN and CB_GETLBTEXT: "LEN RESULT BYTES"
//   int TEXT            the field's text set, then GetDlgItemInt unsigned and signed:
//                       "VALUE TRANSLATED SIGNEDVALUE TRANSLATED"
#ifndef QELTCFG_TESTS_WINE_COMPARE_COMBO_CALLS_H
#define QELTCFG_TESTS_WINE_COMPARE_COMBO_CALLS_H

#include <istream>
#include <ostream>

#include "win_api.h"

namespace qelt::compare {

// The identifiers of the two combo boxes, those of the dialog's base face list and base size.
inline constexpr int kSortedListId = 1102;
inline constexpr int kSizeFieldId = 1103;

struct ComboWindows {
  HWND dialog = 0;
  HWND sortedList = 0;  // CBS_DROPDOWNLIST | CBS_SORT
  int fieldId = 0;      // a CBS_DROPDOWN combo box of `dialog`
};

void RunComboBatch(std::istream& in, std::ostream& out, const ComboWindows& windows);

}  // namespace qelt::compare

#endif
