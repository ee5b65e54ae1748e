// Under CI (CI=true) every test runs: a test that cannot start what it needs (Wine, a screen,
// a locale, a font) fails there, and elsewhere is skipped with the reason.
#ifndef QELTCFG_TESTS_SUPPORT_CI_H
#define QELTCFG_TESTS_SUPPORT_CI_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace qelt::testing {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  std::string v = ci != nullptr ? ci : "";
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
