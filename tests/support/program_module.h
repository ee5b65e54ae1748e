// The instance under which the system's tests have the program's resources
// (tests/support/program_module.cpp, linked into every test of the system).
#ifndef QELTCFG_TESTS_SUPPORT_PROGRAM_MODULE_H
#define QELTCFG_TESTS_SUPPORT_PROGRAM_MODULE_H

#include "platform/windows.h"

namespace qelt::testing {

inline constexpr HINSTANCE kProgramInstance = 1;

}  // namespace qelt::testing

#endif
