// The profile-file engine behind GetProfileString, GetPrivateProfileString and
// WritePrivateProfileString: what the other platform modules and the tests may use.
//
// Files are read as Windows reads them and cached as their bytes; writes are pending changes to
// the cached copy, and WritePrivateProfileString(NULL, NULL, NULL, file) saves it, editing only
// the lines asked for and replacing the file atomically.
#ifndef QELTCFG_PLATFORM_PROFILE_PROFILE_H
#define QELTCFG_PLATFORM_PROFILE_PROFILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/profile/save_system.h"  // the table of system calls that tests replace

namespace qelt::profile {

// The full path the engine uses for a profile file. A bare name lies in the Windows directory:
// $WINDIR, or the current directory when WINDIR is unset or empty. An existing file whose name
// matches with case ignored is used (of several: the name as given, in upper case, in lower
// case, else the first in byte order); otherwise the name in upper case. A name with a '/' is
// used as it stands.
std::filesystem::path ResolveProfilePath(std::string_view fileName);

// Starts reading the profile file `fileName` (a bare name, in the Windows directory) on a thread
// of its own, as a program starts, and looking for its `section` there: the first profile call
// on that file then waits for that read instead of making its own, and takes what it found
// unless the file has changed since. A name that must be looked for in another case is looked
// for there too, and the directory's listing is kept for the other calls. The thread takes the
// caller's signal mask, and reads under a C locale of its own: it may start before the process
// sets its locale.
void StartReadingProfile(std::string_view fileName, std::string_view section);

// Forgets every cached file, its pending changes and its last error, a file read ahead, and
// what saves learnt about the system (whether an anonymous temporary can be named).
void ResetProfileCacheForTesting();

// The parts of the name of a save's temporary, ".<file name>" + kTempMarker + "<uid>" +
// kTempSuffix beside the file (a random tail before the suffix where another save of the same
// user holds that name). One left by a killed save is removed at the next flush of that file.
inline constexpr std::string_view kTempMarker = ".qeltcfg-";
inline constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace qelt::profile

#endif
