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

namespace qelt::profile {

// The full path the engine uses for a profile file. A bare name lies in the Windows directory:
// $WINDIR, or the current directory when WINDIR is unset or empty. An existing file whose name
// matches with case ignored is used (of several: the name as given, in upper case, in lower
// case, else the first in byte order); otherwise the name in upper case. A name with a '/' is
// used as it stands.
std::filesystem::path ResolveProfilePath(std::string_view fileName);

// Forgets every cached file, its pending changes and its last error, and what saves learnt
// about the system (whether an anonymous temporary can be named).
void ResetProfileCacheForTesting();

// The system calls of the save path. The engine calls them through the table in use, so that
// tests can fail any one of them; each returns what the system call returns and sets errno.
class SaveSystem {
 public:
  virtual ~SaveSystem() = default;
  // The temporary (O_TMPFILE or O_CREAT|O_EXCL), the file itself for a rewrite in place or
  // for the comparing read, and the directory opened for its fsync.
  virtual int Openat(int dir, const char* path, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  virtual int Ftruncate(int fd, off_t size);
  // Reserves the space of a rewrite in place.
  virtual int Fallocate(int fd, int mode, off_t offset, off_t size);
  // fstat (path "" with AT_EMPTY_PATH) and fstatat: the file's owner and stamp.
  virtual int Fstatat(int dir, const char* path, struct stat* st, int flags);
  // Gives an O_TMPFILE temporary its name beside the target.
  virtual int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
  virtual int Renameat(int fromDir, const char* from, int toDir, const char* to);
  // Removes a named temporary that a failed save leaves, or one a killed process left.
  virtual int Unlinkat(int dir, const char* path, int flags);
};

// Makes the engine use `system` for its saves (nullptr: the real system calls) until the next
// call; returns the table used before. The caller keeps `system` alive meanwhile.
SaveSystem* SetSaveSystemForTesting(SaveSystem* system);

// Prefix and suffix of the engine's named temporaries, ".<file name>" + kTempMarker + "<pid>-
// <random>" + kTempSuffix, kept beside the file while it is replaced. One left by a killed
// process is removed at the next flush of that file, whether or not that one writes.
inline constexpr std::string_view kTempMarker = ".qeltcfg-";
inline constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace qelt::profile

#endif
