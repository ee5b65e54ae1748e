// The Wine session of the test program, joined on first use.
#ifndef QELTCFG_TESTS_WINE_COMPARE_SESSION_FOR_TESTS_H
#define QELTCFG_TESTS_WINE_COMPARE_SESSION_FOR_TESTS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/skip_unless_ci.h"
#include "wine_session.h"

namespace qelt::compare {

// Null, with the reason in `whyNot`, when the comparison cannot run here.
inline WineSession* SharedSession(std::string& whyNot) {
  static std::string reason;
  static std::unique_ptr<WineSession> session = [] {
    if (HelperPath().empty()) {
      reason = "the Win32 helper was not built: no x86_64-w64-mingw32-g++ (Debian: g++-mingw-w64-x86-64)";
      return std::unique_ptr<WineSession>();
    }
    return WineSession::Join(reason);
  }();
  whyNot = reason;
  return session.get();
}

// Unsigned from the environment, or the fallback.
inline unsigned long long EnvNumber(const char* name, unsigned long long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

}  // namespace qelt::compare

// The session as `var`; without one the test is skipped, and fails under CI.
#define QELTCFG_WINE_SESSION_OR_SKIP(var)                                          \
  std::string var##WhyNot;                                                         \
  ::qelt::compare::WineSession* var = ::qelt::compare::SharedSession(var##WhyNot); \
  if (var == nullptr) QELT_SKIP_UNLESS_CI("Not compared with Windows: " + var##WhyNot)

#endif
