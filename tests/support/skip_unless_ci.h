// What a case needs of the machine that CI always has (root, the packages that ./dev
// installs): where it is missing, a developer's run skips the case with the reason, which
// ctest lists, and CI's run (CI=true) fails it, so that a skip never hides a case CI did not run.
#ifndef QELTCFG_TESTS_SUPPORT_SKIP_UNLESS_CI_H
#define QELTCFG_TESTS_SUPPORT_SKIP_UNLESS_CI_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace qelt::testing {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false" &&
         std::string_view(ci) != "0";
}

}  // namespace qelt::testing

// Ends the test (or its SetUp) here: skipped with `reason`, or failed under CI.
#define QELT_SKIP_UNLESS_CI(reason)                                                \
  do {                                                                             \
    if (::qelt::testing::UnderCi()) {                                              \
      GTEST_FAIL() << (reason) << " (CI provides it, so this is a failure there)"; \
    }                                                                              \
    GTEST_SKIP() << (reason);                                                      \
  } while (0)

#endif  // QELTCFG_TESTS_SUPPORT_SKIP_UNLESS_CI_H
