// Judging one case: where the stand-in's results differ from Windows', and which listed
// difference (tests/wine/differences.txt, area "profile") explains each.
#ifndef QELTCFG_TESTS_WINE_COMPARE_PROFILE_DIFFERENCES_H
#define QELTCFG_TESTS_WINE_COMPARE_PROFILE_DIFFERENCES_H

#include <set>
#include <string>
#include <vector>

#include "profile_cases.h"

namespace qelt::compare {

struct CaseVerdict {
  int calls = 0;                     // calls compared
  std::set<std::string> differences;  // names of the listed differences that explain results
  std::string unexplained;           // a report of the first result nothing explains
  std::string report;                // the case, call by call
};

CaseVerdict CompareCase(const ProfileCase& c, const std::vector<std::string>& windows,
                        const std::vector<std::string>& standIn);

}  // namespace qelt::compare

#endif
