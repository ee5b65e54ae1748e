// The system calls that saves make, through a table that tests can replace, and the writing
// helpers that both ways of saving use.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/profile/file_io_internal.h"
#include "platform/profile/profile.h"

namespace qelt::profile {

// Each default method hands its arguments straight to the system call of the same kind and returns
// the result with errno untouched. Nothing is retried at this level, so callers deal with EINTR
// and short counts themselves, as WriteAll does. The helpers further down reach files only through
// the table in use, and report failure as an errno value, with 0 for success.
int SaveSystem::Openat(int dir, const char* path, int flags, mode_t mode) {
  return ::openat(dir, path, flags, mode);
}
int SaveSystem::Openat2(int dir, const char* path, const open_how* how) {
  // Made by number through syscall(), which still gives -1 and errno on failure; the size passed
  // tells the kernel which layout of open_how it is reading.
  return static_cast<int>(::syscall(SYS_openat2, dir, path, how, sizeof *how));
}
ssize_t SaveSystem::Read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t SaveSystem::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
ssize_t SaveSystem::Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
ssize_t SaveSystem::Pwritev(int fd, const iovec* pieces, int count, off_t offset) {
  return ::pwritev(fd, pieces, count, offset);
}
off_t SaveSystem::Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int SaveSystem::Fsync(int fd) { return ::fsync(fd); }
int SaveSystem::Close(int fd) { return ::close(fd); }
int SaveSystem::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SaveSystem::Fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int SaveSystem::Ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int SaveSystem::Fallocate(int fd, int mode, off_t offset, off_t size) {
  return ::fallocate(fd, mode, offset, size);
}
int SaveSystem::Fstatat(int dir, const char* path, struct stat* st, int flags) {
  return ::fstatat(dir, path, st, flags);
}
ssize_t SaveSystem::Readlinkat(int dir, const char* path, char* target, std::size_t size) {
  return ::readlinkat(dir, path, target, size);
}
int SaveSystem::Faccessat(int dir, const char* path, int mode, int flags) {
  return ::faccessat(dir, path, mode, flags);
}
ssize_t SaveSystem::Flistxattr(int fd, char* list, std::size_t size) {
  return ::flistxattr(fd, list, size);
}
ssize_t SaveSystem::Fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int SaveSystem::Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int SaveSystem::Fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int SaveSystem::Flock(int fd, int operation) { return ::flock(fd, operation); }
int SaveSystem::Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int SaveSystem::Renameat(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat(fromDir, from, toDir, to);
}
int SaveSystem::Unlinkat(int dir, const char* path, int flags) {
  return ::unlinkat(dir, path, flags);
}

namespace {

SaveSystem g_realSystem;
// Never null: it starts at the real table, and the setter turns nullptr back into that, so
// CurrentSaveSystem can dereference it unchecked.
SaveSystem* g_system = &g_realSystem;

}  // namespace

SaveSystem& CurrentSaveSystem() { return *g_system; }
SaveSystem& RealSaveSystem() { return g_realSystem; }

SaveSystem* SetSaveSystemForTesting(SaveSystem* system) {
  // The real table is reported as nullptr, so handing the returned value back to this function
  // restores whatever was in use.
  SaveSystem* before = g_system == &g_realSystem ? nullptr : g_system;
  g_system = system ? system : &g_realSystem;
  return before;
}

// For a mode already found not to be a regular file; the mode is not checked for that here, and a
// regular one would give EINVAL too.
int NotRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// Keeps errno across the close, so a failure path can release its descriptor and still report the
// error that led there.
void CloseQuietly(int fd) {
  int saved = errno;
  CurrentSaveSystem().Close(fd);
  errno = saved;
}

std::size_t TotalSize(const std::vector<std::string_view>& pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

// Walks both lists at once, comparing the overlap of the two current pieces, so the lists may be
// split differently. {"ab","cd"} against {"abc","x"} compares "ab", then "c", then finds 'd' and
// 'x' differ, and returns 3.
std::size_t CommonPrefix(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b) {
  std::size_t ai = 0, aOff = 0, bi = 0, bOff = 0, same = 0;
  while (ai < a.size() && bi < b.size()) {
    const std::size_t n = std::min(a[ai].size() - aOff, b[bi].size() - bOff);
    const char* x = a[ai].data() + aOff;
    const char* y = b[bi].data() + bOff;
    // Pieces that point at the same memory are equal without reading them.
    if (x != y && std::memcmp(x, y, n) != 0) {
      // Needs no bound: memcmp has just found a difference within these n bytes.
      std::size_t i = 0;
      while (x[i] == y[i]) ++i;
      return same + i;
    }
    same += n;
    aOff += n;
    bOff += n;
    // An empty piece gives n = 0 and is stepped over here, so the loop still advances.
    if (aOff == a[ai].size()) ++ai, aOff = 0;
    if (bOff == b[bi].size()) ++bi, bOff = 0;
  }
  return same;
}

int WriteAll(SaveSystem& sys, int fd, const std::vector<std::string_view>& pieces,
             bool positioned, std::size_t from) {
  std::size_t offset = 0;
  for (std::string_view data : pieces) {
    // Skips what lies before `from`: with pieces of 3 and 4 bytes and `from` 5, the first is
    // passed over whole and the second starts at its byte 2, written at offset 3 + 2 = 5.
    // Unpositioned writes land wherever the descriptor stands.
    std::size_t done = from > offset ? std::min(from - offset, data.size()) : 0;
    while (done < data.size()) {
      ssize_t n = positioned ? sys.Pwrite(fd, data.data() + done, data.size() - done,
                                          static_cast<off_t>(offset + done))
                             : sys.Write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        // `done` has not moved, so the same bytes are tried again.
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;  // no progress and no reason: the device took nothing
      done += static_cast<std::size_t>(n);
    }
    offset += data.size();
  }
  return 0;
}

// Asked before writing, because a write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends
// the process. A size equal to the limit passes, and a limit that cannot be read counts as none.
int CheckSizeLimit(std::size_t size) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return size > limit.rlim_cur ? EFBIG : 0;
}

int CheckResultSize(std::size_t size) {
  // The engine's own ceiling holds even where the process has no limit.
  if (size > static_cast<std::size_t>(kLargestFile)) return EFBIG;
  return CheckSizeLimit(size);
}

}  // namespace qelt::profile
