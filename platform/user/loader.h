// What the loader hands the user module when it starts a program: the compiled resources of
// each module, by its instance handle. LoadString, DialogBoxParam and the other resource calls
// of an instance read that module's resources, and a null instance names the program's own
// module, the first one handed over, as on Windows.
#ifndef QELTCFG_PLATFORM_USER_LOADER_H
#define QELTCFG_PLATFORM_USER_LOADER_H

#include <cstdint>
#include <span>

#include "platform/windows.h"

namespace qelt::user {

// The module `instance` has the resources of this compiled resource file (the 32-bit .res
// that windres writes); handing an instance over again replaces its resources. A malformed
// file counts as a module with no resources. The bytes must outlive the module.
void RegisterModuleResources(HINSTANCE instance, std::span<const std::uint8_t> res);
// The module ends: its instance has no resources any more.
void UnregisterModuleResources(HINSTANCE instance);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_LOADER_H
