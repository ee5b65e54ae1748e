// The system's tests run its code without the process entry, so the program's resources are
// handed to the user module here, before any test, as the entry does before WinMain: for the
// instance that the tests start WinMain with, which is also the program's own module (the
// one that a null instance names).
#include "platform/user/loader.h"
#include "qeltcfg_resources.h"
#include "tests/support/program_module.h"

namespace {

[[maybe_unused]] const bool g_registered = [] {
  qelt::user::RegisterModuleResources(qelt::testing::kProgramInstance,
                                      {qeltcfg_resources, qeltcfg_resources_size});
  return true;
}();

}  // namespace
