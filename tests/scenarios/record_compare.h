// A scenario's record, as both runners write it, and the comparison of the stand-in's with
// Wine's, field by field after each step, with the deliberate differences of area "dialog" in
// tests/wine/differences.txt: a name SCENARIO/FIELD (with * and ? as in file names; fields:
// focus, combo ID, items ID, list ID, check, shown, help, steps, exit, ini), or one of the
// comparison's named rules (japanese-faces-in-the-base-list).
#ifndef QELTCFG_TESTS_SCENARIOS_RECORD_COMPARE_H
#define QELTCFG_TESTS_SCENARIOS_RECORD_COMPARE_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine/compare/differences.h"

namespace qelt::scenarios {

// A text as the records hold it: UTF-8, control bytes as \xNN, '|' and '\' after a '\'.
std::string RecordText(std::string_view sjis);
// A file's bytes on one line: printable ASCII as it is, CR and LF as \r and \n, '\' doubled,
// every other byte as \xNN.
std::string RecordBytes(std::string_view bytes);

// The differences of area "dialog", and how often each has explained a difference.
struct DeliberateDifferences {
  DeliberateDifferences();  // from differences.txt; throws on a line of another form
  std::vector<compare::Difference> listed;
  std::map<std::string, int> used;  // by name
};

struct Comparison {
  int steps = 0;                        // compared, the opening among them
  std::vector<std::string> failures;    // differences that no line explains
  std::vector<std::string> deliberate;  // differences that a line explains, with its reason
};

Comparison Compare(const std::string& scenario, const std::vector<std::string>& standIn,
                   const std::vector<std::string>& wine, DeliberateDifferences& listed);

}  // namespace qelt::scenarios

#endif
