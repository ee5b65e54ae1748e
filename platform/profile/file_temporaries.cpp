// The temporaries of a save by rename: their names, the lock that tells a live one from one
// that a killed save left, and the removal of such a leftover.
//
// A save's temporary is `.<name>.qeltcfg-<uid>.tmp` beside the file: one name per user and
// file, so that a single look finds what a killed save left, however many entries the
// directory holds. The save holds a flock on its temporary for as long as it lives; one that
// nobody holds was left by a save that no longer runs. Where another save of the same user
// holds the name at that moment, a save takes a name with a random tail instead.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/profile/file_io.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

std::string TemporaryName(const std::string& name, const char* tail) {
  // Appended piece by piece: "." + std::string trips GCC 12's false -Wrestrict at -O2.
  std::string temp = ".";
  temp += name;
  temp += kTempMarker;
  temp += std::to_string(::geteuid());
  temp += tail;
  temp += kTempSuffix;
  return temp;
}

// Another name, for when the user's own is held by a live save.
std::string RandomTemporaryName(const std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(random()));
  return TemporaryName(name, tail);
}

// Removes `temp` in `dir` when it is a temporary of this user that no save holds. 0 when it was
// removed or there is none; EBUSY when a live save holds it, or it is no leftover of ours.
int RemoveIfLeft(SaveSystem& sys, int dir, const std::string& temp) {
  const UniqueFd fd(sys.Openat(dir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (fd.get() < 0) return errno == ENOENT ? 0 : EBUSY;
  struct stat held, named;
  if (sys.Fstatat(fd.get(), "", &held, AT_EMPTY_PATH) != 0 || !S_ISREG(held.st_mode) ||
      held.st_uid != ::geteuid())
    return EBUSY;
  if (sys.Flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return EBUSY;
  // Still the same file under that name, so that a new one made meanwhile is not removed.
  if (sys.Fstatat(dir, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    return EBUSY;
  if (sys.Unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) return EBUSY;
  return 0;
}

// Gives an anonymous temporary the name `name`. ENOENT when this system offers no way.
int LinkAnonymous(SaveSystem& sys, int fd, int dir, const std::string& name) {
  // A kernel that lets the file's opener link it needs no /proc; an older one needs
  // CAP_DAC_READ_SEARCH for this, and /proc/self/fd otherwise.
  if (sys.Linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (sys.Linkat(AT_FDCWD, procPath, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

}  // namespace

void RemoveStaleTemporaries(const ResolvedPath& at) {
  if (at.error) return;
  RemoveIfLeft(CurrentSaveSystem(), at.directory.get(), TemporaryName(at.name, ""));
}

int CreateNamedTemporary(SaveSystem& sys, const ResolvedPath& at, mode_t mode, std::string& temp) {
  const int dir = at.directory.get();
  temp = TemporaryName(at.name, "");
  for (int attempt = 0;; ++attempt) {
    const int fd = sys.Openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      sys.Flock(fd, LOCK_EX | LOCK_NB);  // without locks here, it only cannot be told from a leftover
      return fd;
    }
    if (errno != EEXIST || attempt == 1) return -1;
    if (RemoveIfLeft(sys, dir, temp) != 0) temp = RandomTemporaryName(at.name);
  }
}

int NameTemporary(SaveSystem& sys, const ResolvedPath& at, int fd, std::string& temp) {
  const int dir = at.directory.get();
  temp = TemporaryName(at.name, "");
  for (int attempt = 0;; ++attempt) {
    const int error = LinkAnonymous(sys, fd, dir, temp);
    if (error != EEXIST || attempt == 1) return error;
    if (RemoveIfLeft(sys, dir, temp) != 0) temp = RandomTemporaryName(at.name);
  }
}

int NameAsTheFile(SaveSystem& sys, const ResolvedPath& at, int fd) {
  return LinkAnonymous(sys, fd, at.directory.get(), at.name);
}

}  // namespace qelt::profile
