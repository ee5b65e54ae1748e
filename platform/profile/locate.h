// Where a profile file lies: the Windows directory, and a name matched in any case there.
#ifndef QELTCFG_PLATFORM_PROFILE_LOCATE_H
#define QELTCFG_PLATFORM_PROFILE_LOCATE_H

#include <filesystem>
#include <string_view>

namespace qelt::profile {

struct Location {
  std::filesystem::path path;
  int directoryError = 0;  // the directory is missing or no directory
};

// The full path of a profile file (see ResolveProfilePath in profile.h).
Location Locate(std::string_view fileName);

// WINDIR; else the Windows directory of the Wine prefix (WINEPREFIX, which Wine takes only as
// an absolute path, or ~/.wine), drive_c/windows found in any case as Wine finds it, when it
// exists; else the current directory.
std::filesystem::path WindowsDirectory();

// Forgets what scans of directories found.
void ForgetDirectoryScans();

}  // namespace qelt::profile

#endif
