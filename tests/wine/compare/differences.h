// The differences between the stand-in and Windows that are deliberate, as tests/wine/
// differences.txt lists them: one a line, "area<TAB>name<TAB>reason".
#ifndef QELTCFG_TESTS_WINE_COMPARE_DIFFERENCES_H
#define QELTCFG_TESTS_WINE_COMPARE_DIFFERENCES_H

#include <map>
#include <string>

namespace qelt::compare {

struct Difference {
  std::string area;
  std::string name;
  std::string reason;
};

// By "area/name". Throws when the file is missing or a line is not of that form.
std::map<std::string, Difference> ReadDifferences();

}  // namespace qelt::compare

#endif
