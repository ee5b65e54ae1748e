// The one Wine session of the test program, started on first use and stopped at its end.
#ifndef QELTCFG_TESTS_WINE_COMPARE_SESSION_FOR_TESTS_H
#define QELTCFG_TESTS_WINE_COMPARE_SESSION_FOR_TESTS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    std::unique_ptr<WineSession> started = WineSession::Start(reason);
    // The screen first: Wine takes its display driver at its first start in the session, and
    // windows can be made only if there was a screen then.
    if (started && !started->StartScreen(reason)) started.reset();
    return started;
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

#define QELTCFG_WINE_SESSION_OR_SKIP(var)                                          \
  std::string var##WhyNot;                                                         \
  ::qelt::compare::WineSession* var = ::qelt::compare::SharedSession(var##WhyNot); \
  if (var == nullptr) GTEST_SKIP() << "Not compared with Windows: " << var##WhyNot

#endif
