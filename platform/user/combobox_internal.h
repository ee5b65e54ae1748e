// Inside the user module: what the combo box's tests may see of it.
#ifndef QELTCFG_PLATFORM_USER_COMBOBOX_INTERNAL_H
#define QELTCFG_PLATFORM_USER_COMBOBOX_INTERNAL_H

#include <cstddef>

namespace qelt::user {

// Item comparisons made so far to place items in sorted lists (CBS_SORT), all combo boxes
// together; a test takes the difference around what it measures.
std::size_t ComboSortComparisonsForTesting();

}  // namespace qelt::user

#endif
