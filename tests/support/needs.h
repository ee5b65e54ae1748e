// What a test needs of the machine (a program, a locale, an X server). Where it is missing,
// the test is skipped, saying why; under CI (CI=true), where everything is installed, the
// same test fails instead, so that a missing piece never passes unseen.
#ifndef QELTCFG_TESTS_SUPPORT_NEEDS_H
#define QELTCFG_TESTS_SUPPORT_NEEDS_H

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace qelt::testing {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace qelt::testing

// Ends the test (or its SetUp) when `condition` does not hold: a failure under CI, a skip
// elsewhere; `why` is streamed into the message.
#define QELTCFG_NEEDS(condition, why)                                     \
  do {                                                                    \
    if (!(condition)) {                                                   \
      if (::qelt::testing::UnderCi()) GTEST_FAIL() << "under CI: " << why; \
      GTEST_SKIP() << why;                                                \
    }                                                                     \
  } while (false)

#endif
