// Under CI (CI=true) every test runs: a test that cannot start what it needs (Wine, a screen,
// a locale, a font) fails there, and elsewhere is skipped with the reason.
#ifndef QELTCFG_TESTS_SUPPORT_CI_H
#define QELTCFG_TESTS_SUPPORT_CI_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace qelt::testing {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  const std::string_view v = ci != nullptr ? ci : "";
  return v == "true" || v == "1" || v == "yes";
}

}  // namespace qelt::testing

// Ends the test: skipped with `reason`, or failed under CI.
#define QELTCFG_SKIP_OR_FAIL_UNDER_CI(reason)                                      \
  do {                                                                            \
    if (::qelt::testing::UnderCi()) FAIL() << reason << " (under CI every test runs)"; \
    GTEST_SKIP() << reason;                                                       \
  } while (0)

#endif
