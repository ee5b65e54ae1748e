#include "platform/profile/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <set>
#include <string>

#include "platform/profile/profile.h"

namespace qelt::profile {

int SaveSystem::Openat(int dir, const char* path, int flags, mode_t mode) {
  return ::openat(dir, path, flags, mode);
}
ssize_t SaveSystem::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
ssize_t SaveSystem::Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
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
int SaveSystem::Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int SaveSystem::Renameat(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat(fromDir, from, toDir, to);
}
int SaveSystem::Unlinkat(int dir, const char* path, int flags) {
  return ::unlinkat(dir, path, flags);
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

SaveSystem g_realSystem;
SaveSystem* g_system = &g_realSystem;

// Whether an O_TMPFILE temporary can be given a name here (AT_EMPTY_PATH, or /proc). Once
// neither worked, saves take a named temporary from the start.
bool g_anonymousTemporaries = true;

// How often a save makes its content again because the file changed during the save.
constexpr int kMaxRemerges = 16;

// Returned inside the save path when the replacement cannot keep the file's owner, group,
// mode or extended attributes: the file is then rewritten in place instead.
constexpr int kKeepsTooLittle = -1;

constexpr int kMaxLinks = 40;  // as the kernel counts

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}


// Makes the pages of a fresh buffer present before it is filled: one call instead of a page
// fault for every 4 KB page, which took most of the time of reading a large file. Huge pages
// where the system offers them. Only a hint: without it the pages fault in as they are touched.
void PrepareBuffer(char* data, std::size_t size) {
  constexpr std::size_t kWorthIt = 1 << 20;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (size < kWorthIt || pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  void* const start = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  ::madvise(start, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}

// A later write gives the file another change time. Time stamps come from the kernel's coarse
// clock and are rounded to the file system's grain: a file system that keeps nanoseconds gets
// a margin of a few ticks, one that keeps whole seconds (FAT keeps two) one of two seconds.
bool IsSettled(const struct stat& st) {
  timespec now;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  const long long margin = st.st_ctim.tv_nsec != 0 ? 20'000'000LL : 2'000'000'000LL;
  const long long changed = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return changed + margin < now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

int NotRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// The closing fd of a path that already failed: its own error would hide the first one.
void CloseQuietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// ---- Resolving a path ------------------------------------------------------------------

// The kernel's rule of fs.protected_symlinks: in a sticky, world-writable directory only the
// user's own links and those of the directory's owner are followed.
bool MayFollow(const struct stat& dir, const struct stat& link) {
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// The components of a path, last first, so that a link's target can be pushed in front.
void PushComponents(std::string_view path, std::vector<std::string>& stack) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  stack.insert(stack.end(), parts.rbegin(), parts.rend());
}

int OpenRoot(std::string_view path, UniqueFd& dir) {
  dir.reset(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return dir.get() < 0 ? errno : 0;
}

// The directory of `path` when no link lies on the way to it: one call to the kernel, which
// refuses every link. ELOOP: a link is on the way, to be walked one component at a time.
int OpenDirectoryWithoutLinks(const std::filesystem::path& dir, UniqueFd& out) {
  static bool available = true;
  if (!available) return ELOOP;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
  if (fd >= 0) {
    out.reset(static_cast<int>(fd));
    return 0;
  }
  if (errno == ENOSYS) available = false;  // a kernel before 5.6
  // ELOOP: a link on the way. ENOSYS, EINVAL, E2BIG, EPERM (a seccomp filter): the walk.
  if (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM) return ELOOP;
  return errno;
}

int ReadLink(int dir, const char* name, std::string& target) {
  target.assign(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (target.size() >= 65536) return ENAMETOOLONG;
    target.assign(target.size() * 4, '\0');
  }
}

}  // namespace

FileStamp StampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

ResolvedPath ResolvePath(const std::filesystem::path& path) {
  ResolvedPath result;
  std::vector<std::string> rest;  // what is left of the path, last component first
  UniqueFd& dir = result.directory;
  const std::string text = path.string();
  const std::filesystem::path parent = path.parent_path();
  const std::string leaf = path.filename().string();
  int error = parent.empty() || leaf.empty() || leaf == "." || leaf == ".." ? ELOOP
                                                                             : OpenDirectoryWithoutLinks(parent, dir);
  if (error == 0) {
    rest.push_back(leaf);
  } else if (error == ELOOP) {
    if ((error = OpenRoot(text, dir)) != 0) {
      result.error = error;
      return result;
    }
    PushComponents(text, rest);
  } else {
    result.error = error;
    return result;
  }

  int links = 0;
  struct stat dirStat {};
  bool dirStatKnown = false;
  while (!rest.empty()) {
    const std::string name = std::move(rest.back());
    rest.pop_back();
    if (name == ".") continue;
    const bool last = rest.empty();
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (last && errno == ENOENT && name != "..") {
        result.name = name;
        return result;
      }
      result.error = errno;
      return result;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        result.error = ELOOP;
        return result;
      }
      if (!dirStatKnown && ::fstat(dir.get(), &dirStat) != 0) {
        result.error = errno;
        return result;
      }
      dirStatKnown = true;
      // The owner and the target are taken from one opened link, so that a link swapped in
      // between cannot lend another's target.
      UniqueFd link(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat linkStat;
      if (link.get() < 0 || ::fstat(link.get(), &linkStat) != 0) {
        result.error = errno;
        return result;
      }
      if (!S_ISLNK(linkStat.st_mode)) {  // replaced meanwhile: look again
        rest.push_back(name);
        continue;
      }
      if (!MayFollow(dirStat, linkStat)) {
        result.error = EACCES;
        return result;
      }
      std::string target;
      if (int e = ReadLink(link.get(), "", target)) {
        result.error = e;
        return result;
      }
      if (target.empty()) {
        result.error = ENOENT;
        return result;
      }
      if (target.starts_with('/')) {
        if (int e = OpenRoot(target, dir)) {
          result.error = e;
          return result;
        }
        dirStatKnown = false;
      }
      PushComponents(target, rest);
      if (rest.empty()) rest.emplace_back(".");  // a link to "/"
      continue;
    }
    if (last && name != "..") {
      result.name = name;
      result.stamp = StampFrom(st);
      result.type = st.st_mode & S_IFMT;
      return result;
    }
    if (!S_ISDIR(st.st_mode)) {
      result.error = ENOTDIR;
      return result;
    }
    UniqueFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      if (errno == ENOTDIR || errno == ELOOP) {  // replaced by a link meanwhile: look again
        rest.push_back(name);
        continue;
      }
      result.error = errno;
      return result;
    }
    dir = std::move(next);
    dirStatKnown = false;
    if (last) {  // the path ends in "..": a directory, not a file
      result.error = EISDIR;
      return result;
    }
  }
  result.error = EISDIR;  // the path ended at a directory ("/", or a link to one)
  return result;
}

bool FileStamp::operator==(const FileStamp& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

namespace {

// Opens the file of `at` for reading, never through a link and never waiting on a FIFO, and
// checks that it is a regular file that fits in memory. The descriptor, or -1 with `error`.
int OpenForReading(SaveSystem& sys, const ResolvedPath& at, struct stat& st, int& error) {
  if (at.error) {
    error = at.error;
    return -1;
  }
  int fd = sys.Openat(at.directory.get(), at.name.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (sys.Fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = NotRegularError(st.st_mode);
  } else if (st.st_size > kLargestFile) {
    error = EFBIG;
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

namespace {

// Reads the next bytes of `fd` in chunks that stay in the processor's cache (no second copy of
// a large file in memory) and compares them with `known`: `same` when they are `known`. 0, or
// the errno of the read.
int CompareWith(int fd, std::string_view known, bool& same) {
  char chunk[64 * 1024];
  std::size_t done = 0;
  same = false;
  while (done < known.size()) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, known.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 || std::memcmp(chunk, known.data() + done, static_cast<std::size_t>(n)) != 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  same = true;
  return 0;
}

// Reads the opened file `fd` whole into `result.bytes`.
void ReadAll(int fd, const struct stat& st, FileRead& result) {
  std::string& bytes = result.bytes;
  // The size is a hint: the file may grow or shrink while it is read.
  const std::size_t expected = static_cast<std::size_t>(st.st_size) + 1;
  bytes.reserve(expected);
  PrepareBuffer(bytes.data(), bytes.capacity());
  bytes.resize(expected);
  std::size_t done = 0;
  for (;;) {
    if (done > static_cast<std::size_t>(kLargestFile)) {  // grew beyond it while being read
      result.error = EFBIG;
      break;
    }
    if (done == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(result.error ? 0 : done);
}

}  // namespace

FileRead ReadWholeFile(const ResolvedPath& at) {
  FileRead result;
  struct stat st;
  int fd = OpenForReading(g_realSystem, at, st, result.error);
  if (fd < 0) return result;
  result.stamp = StampFrom(st);
  result.settled = IsSettled(st);
  try {
    ReadAll(fd, st, result);
  } catch (const std::bad_alloc&) {  // too large for this machine's memory, or for ulimit -v
    result.error = ENOMEM;
  }
  if (result.error) std::string().swap(result.bytes);
  ::close(fd);
  return result;
}

FileCompare ReadFileUnlessSame(const ResolvedPath& at, std::string_view known) {
  FileCompare result;
  struct stat st;
  int fd = OpenForReading(*g_system, at, st, result.error);
  if (fd < 0) return result;
  result.stamp = StampFrom(st);
  result.settled = IsSettled(st);
  if (static_cast<std::size_t>(st.st_size) == known.size()) {
    bool same = false;
    if (int error = CompareWith(fd, known, same)) {
      result.error = error;
      ::close(fd);
      return result;
    }
    char more;
    ssize_t n = -1;
    while (same && (n = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
    }
    if (same && n == 0) {  // nothing follows: one that grew meanwhile is read whole
      ::close(fd);
      result.same = true;
      return result;
    }
  }
  ::close(fd);
  FileRead whole = ReadWholeFile(at);
  static_cast<FileRead&>(result) = std::move(whole);
  return result;
}

FileTail ReadAppendedTail(const ResolvedPath& at, std::string_view known) {
  FileTail result;
  struct stat st;
  int error = 0;
  int fd = OpenForReading(*g_system, at, st, error);
  if (fd < 0) {
    result.error = error == ENOENT ? 0 : error;
    return result;
  }
  result.stamp = StampFrom(st);
  if (static_cast<std::size_t>(st.st_size) <= known.size()) {
    ::close(fd);
    return result;
  }
  bool same = false;
  if (int error = CompareWith(fd, known, same); error || !same) {
    result.error = error;
    ::close(fd);
    return result;
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    result.bytes.append(chunk, static_cast<std::size_t>(n));
    if (result.bytes.size() > static_cast<std::size_t>(kLargestFile)) break;  // the full read says so
  }
  ::close(fd);
  result.appended = !result.bytes.empty() && result.bytes.size() <= static_cast<std::size_t>(kLargestFile);
  return result;
}

namespace {

std::size_t TotalSize(const std::vector<std::string_view>& pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

// The length of the bytes that two lists of pieces begin with alike.
std::size_t CommonPrefix(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b) {
  std::size_t ai = 0, aOff = 0, bi = 0, bOff = 0, same = 0;
  while (ai < a.size() && bi < b.size()) {
    const std::size_t n = std::min(a[ai].size() - aOff, b[bi].size() - bOff);
    const char* x = a[ai].data() + aOff;
    const char* y = b[bi].data() + bOff;
    if (x != y && std::memcmp(x, y, n) != 0) {
      std::size_t i = 0;
      while (x[i] == y[i]) ++i;
      return same + i;
    }
    same += n;
    aOff += n;
    bOff += n;
    if (aOff == a[ai].size()) ++ai, aOff = 0;
    if (bOff == b[bi].size()) ++bi, bOff = 0;
  }
  return same;
}

// Writes the bytes of the pieces from byte `from` on: a short write goes on with the rest,
// EINTR is tried again. Positioned writes put them at their offset in the file; plain ones
// where the file's offset is.
int WriteAll(SaveSystem& sys, int fd, const std::vector<std::string_view>& pieces,
             bool positioned, std::size_t from = 0) {
  std::size_t offset = 0;
  for (std::string_view data : pieces) {
    std::size_t done = from > offset ? std::min(from - offset, data.size()) : 0;
    while (done < data.size()) {
      ssize_t n = positioned ? sys.Pwrite(fd, data.data() + done, data.size() - done,
                                          static_cast<off_t>(offset + done))
                             : sys.Write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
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

// A file beyond `ulimit -f` could only be written in part (the kernel sends SIGXFSZ and
// then refuses with EFBIG): such a save is refused before anything is written.
int CheckSizeLimit(std::size_t size) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return size > limit.rlim_cur ? EFBIG : 0;
}

std::string TempPrefix(const std::string& name) {
  // Appended piece by piece: "." + std::string trips GCC 12's false -Wrestrict at -O2.
  std::string prefix = ".";
  prefix += name;
  prefix += kTempMarker;
  return prefix;
}

std::string TempName(const std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  char tail[64];
  std::snprintf(tail, sizeof tail, "%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random()));
  return TempPrefix(name) + tail + std::string(kTempSuffix);
}

// Flushes the directory's entry of the renamed file. Only the kernel's cache is behind by
// then: the new file is in place, and a failure here is no failure of the save.
void SyncDirectory(SaveSystem& sys, int dir) {
  int fd = sys.Openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  sys.Fsync(fd);
  sys.Close(fd);
}

// Copies the extended attributes of the old file (user.*, ACLs, ...) onto the replacement,
// and takes away those that the replacement got from its directory but the old file lacks
// (an inherited default ACL). kKeepsTooLittle when one cannot be copied.
int CopyAttributes(const ResolvedPath& at, int to) {
  UniqueFd from(::openat(at.directory.get(), at.name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return kKeepsTooLittle;
  auto names = [](int fd, std::set<std::string>& out) -> bool {
    std::string list;
    for (;;) {
      const ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return errno == ENOTSUP;
      if (size == 0) return true;
      list.assign(static_cast<std::size_t>(size), '\0');
      const ssize_t n = ::flistxattr(fd, list.data(), list.size());
      if (n >= 0) {
        list.resize(static_cast<std::size_t>(n));
        break;
      }
      if (errno != ERANGE) return false;  // grew meanwhile: ask again
    }
    for (std::size_t i = 0; i < list.size();) {
      const std::size_t end = list.find('\0', i);
      out.emplace(list.substr(i, end - i));
      i = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
  };
  auto value = [](int fd, const std::string& name, std::string& out) -> bool {
    ssize_t n;
    do {
      n = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (n < 0) return false;
      out.assign(static_cast<std::size_t>(n), '\0');
      n = ::fgetxattr(fd, name.c_str(), out.data(), out.size());
    } while (n < 0 && errno == ERANGE);
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  };
  std::set<std::string> theirs, ours;
  if (!names(from.get(), theirs) || !names(to, ours)) return kKeepsTooLittle;
  for (const std::string& name : theirs) {
    std::string wanted, had;
    if (!value(from.get(), name, wanted)) return kKeepsTooLittle;
    // One the new file already has as it should (a security label) is not set again, which
    // could need a right the user lacks.
    if (ours.contains(name) && value(to, name, had) && had == wanted) continue;
    if (::fsetxattr(to, name.c_str(), wanted.data(), wanted.size(), 0) != 0) return kKeepsTooLittle;
  }
  for (const std::string& name : ours)
    if (!theirs.contains(name) && ::fremovexattr(to, name.c_str()) != 0) return kKeepsTooLittle;
  return 0;
}

// Gives the replacement the old file's owner, group, mode and extended attributes, before
// anything is written into it. kKeepsTooLittle when the user may not (another's file, a group
// the user is not in, a set-group-ID bit the kernel would drop).
int KeepWhatTheFileHad(SaveSystem& sys, const ResolvedPath& at, int fd, const struct stat& old) {
  struct stat now;
  if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      sys.Fchown(fd, old.st_uid, old.st_gid) != 0)
    return errno == EPERM ? kKeepsTooLittle : errno;
  // Set after the owner, since chown clears the set-ID bits.
  if (sys.Fchmod(fd, old.st_mode & 07777) != 0) return errno == EPERM ? kKeepsTooLittle : errno;
  if (int error = CopyAttributes(at, fd)) return error;
  if (old.st_mode & (S_ISGID | S_ISUID)) {
    if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
    if ((now.st_mode & 07777) != (old.st_mode & 07777)) return kKeepsTooLittle;
  }
  return 0;
}

// Gives an anonymous temporary the name `name`. ENOENT when this system offers no way.
int NameAnonymous(SaveSystem& sys, int fd, int dir, const std::string& name) {
  // A kernel that lets the file's opener link it needs no /proc; an older one needs
  // CAP_DAC_READ_SEARCH for this, and /proc/self/fd otherwise.
  if (sys.Linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (sys.Linkat(AT_FDCWD, procPath, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// The check right before a new version takes the name: while the file on disk is not what
// `content` was made from, the content is made again and only the bytes that differ are
// written again, a few times at most. `stampNow` gives the file's stamp.
int CatchUpWithDisk(SaveSystem& sys, int fd, SaveContent& content, const Remerge& remerge,
                    const std::function<int(FileStamp&)>& stampNow, bool& unchanged) {
  for (int round = 0; round < kMaxRemerges; ++round) {
    FileStamp now;
    if (int error = stampNow(now)) return error;
    if (now == content.stamp) return 0;
    SaveContent next;
    if (int error = remerge(next)) return error;
    if (next.unchanged) {
      unchanged = true;
      return 0;
    }
    const std::size_t size = TotalSize(next.pieces);
    if (int error = CheckSizeLimit(size)) return error;
    const std::size_t same = CommonPrefix(content.pieces, next.pieces);
    content = std::move(next);
    if (int error = WriteAll(sys, fd, content.pieces, true, same)) return error;
    if (sys.Ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
    if (sys.Fsync(fd) != 0) return errno;
  }
  return 0;  // still changing: the newest merge is saved
}

int StampAt(SaveSystem& sys, int dir, const char* name, FileStamp& stamp) {
  struct stat st;
  if (sys.Fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    stamp = {};
    return errno == ENOENT ? 0 : errno;
  }
  stamp = StampFrom(st);
  return 0;
}

// The usual way: a temporary beside the file, written whole and flushed, renamed over it. A
// kill leaves the old file or the new one; an O_TMPFILE temporary has no name until just before
// the rename, so a kill before that leaves nothing behind.
int ReplaceByRename(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                    const Remerge& remerge, const struct stat* old) {
  const int dir = at.directory.get();
  // Created private; given the old file's mode once its owner is right. A new file gets the
  // usual 0666 less the umask.
  const mode_t createMode = old ? 0600 : 0666;
  for (;;) {
    std::string tempName;
    bool named = false;
    int fd = -1;
    if (g_anonymousTemporaries) {
      fd = sys.Openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
      if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    if (fd < 0) {
      // The file system has no anonymous files: a named temporary, removed on every failure.
      tempName = TempName(at.name);
      fd = sys.Openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
      if (fd < 0) return errno;
      named = true;
    }
    auto fail = [&](int error) {
      if (fd >= 0) CloseQuietly(fd);
      if (named) {
        const int saved = errno;
        sys.Unlinkat(dir, tempName.c_str(), 0);
        errno = saved;
      }
      return error;
    };
    if (old) {
      if (int error = KeepWhatTheFileHad(sys, at, fd, *old)) return fail(error);
    }
    if (int error = WriteAll(sys, fd, content.pieces, false)) return fail(error);
    if (sys.Fsync(fd) != 0) return fail(errno);
    if (!named) {
      tempName = TempName(at.name);
      if (int error = NameAnonymous(sys, fd, dir, tempName)) {
        if (error != ENOENT) return fail(error);
        // No way to name it here (no /proc, an older kernel): from now on a named temporary.
        g_anonymousTemporaries = false;
        CloseQuietly(fd);
        continue;
      }
      named = true;
    }
    bool unchanged = false;
    auto stampNow = [&](FileStamp& stamp) { return StampAt(sys, dir, at.name.c_str(), stamp); };
    if (int error = CatchUpWithDisk(sys, fd, content, remerge, stampNow, unchanged))
      return fail(error);
    if (unchanged) return fail(0);
    if (sys.Renameat(dir, tempName.c_str(), dir, at.name.c_str()) != 0) return fail(errno);
    // The new file has the name: the save has succeeded, whatever follows.
    sys.Close(fd);
    SyncDirectory(sys, dir);
    return 0;
  }
}

// Puts the old bytes back into a file that a rewrite in place failed to finish.
void RestoreInPlace(const ResolvedPath& at, int openFd, const std::vector<std::string_view>& old) {
  int saved = errno;
  UniqueFd reopened;
  int fd = openFd;
  if (fd < 0) {
    reopened.reset(::openat(at.directory.get(), at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    fd = reopened.get();
  }
  if (fd >= 0) {
    SaveSystem real;
    WriteAll(real, fd, old, true);
    if (::ftruncate(fd, static_cast<off_t>(TotalSize(old))) == 0) ::fsync(fd);
  }
  errno = saved;
}

// A file with several names, or one whose owner, group, mode or attributes a new file could
// not get, is rewritten in place, so that every name sees the new text and the file stays
// whose it was, as vim does. The space is reserved first, and a failure puts the old bytes
// back. (A kill in the middle can still leave it half written: the price, which vim pays too.)
int RewriteInPlace(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                   const Remerge& remerge) {
  int fd = sys.Openat(at.directory.get(), at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  auto reserve = [&]() -> int {
    // Reserving the blocks beyond the old end makes a full disk fail here, with the file still
    // untouched; KEEP_SIZE leaves its length alone.
    const std::size_t size = TotalSize(content.pieces);
    const std::size_t oldSize = TotalSize(content.old);
    if (int error = CheckSizeLimit(std::max(size, oldSize))) return error;
    if (size > oldSize &&
        sys.Fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
      return errno;
    return 0;
  };
  // Nothing is written until the file is what the content was made from. (Looked at before
  // the space is reserved, which changes the file's change time.)
  for (int round = 0;; ++round) {
    struct stat st;
    if (sys.Fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) {
      const int error = errno;
      CloseQuietly(fd);
      return error;
    }
    if (StampFrom(st) == content.stamp || round == kMaxRemerges) {
      if (int error = reserve()) {
        CloseQuietly(fd);
        return error;
      }
      break;
    }
    SaveContent next;
    if (int error = remerge(next)) {
      CloseQuietly(fd);
      return error;
    }
    content = std::move(next);
    if (content.unchanged) {
      sys.Close(fd);
      return 0;
    }
  }
  auto fail = [&](int error, bool open) {
    RestoreInPlace(at, open ? fd : -1, content.old);
    if (open) CloseQuietly(fd);
    return error;
  };
  const std::size_t size = TotalSize(content.pieces);
  if (int error = WriteAll(sys, fd, content.pieces, true)) return fail(error, true);
  if (sys.Ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno, true);
  if (sys.Fsync(fd) != 0) return fail(errno, true);
  if (sys.Close(fd) != 0) return fail(errno, false);
  return 0;
}

}  // namespace

SaveSystem* SetSaveSystemForTesting(SaveSystem* system) {
  SaveSystem* before = g_system == &g_realSystem ? nullptr : g_system;
  g_system = system ? system : &g_realSystem;
  return before;
}

void ForgetSaveProbesForTesting() { g_anonymousTemporaries = true; }

void RemoveStaleTemporaries(const ResolvedPath& at) {
  if (at.error) return;
  const std::string prefix = TempPrefix(at.name);
  const int fd = ::openat(at.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a directory the user may write but not list
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) continue;
    std::string_view rest = name.substr(prefix.size());
    long pid = 0;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && pid < 100000000)
      pid = pid * 10 + (rest[i++] - '0');
    if (i == 0 || i >= rest.size() || rest[i] != '-') continue;
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    g_system->Unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

int SaveWholeFile(const ResolvedPath& at, SaveContent& content, const Remerge& remerge) {
  if (at.error) return at.error;
  SaveSystem& sys = *g_system;
  const int dir = at.directory.get();
  struct stat st;
  const bool exists = sys.Fstatat(dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && !S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : NotRegularError(st.st_mode);
  // A rename replaces a read-only file without asking; the file's own permission decides.
  if (exists && ::faccessat(dir, at.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (int error = CheckSizeLimit(TotalSize(content.pieces))) return error;
  if (exists && st.st_nlink > 1) return RewriteInPlace(sys, at, content, remerge);
  const int error = ReplaceByRename(sys, at, content, remerge, exists ? &st : nullptr);
  if (error == kKeepsTooLittle) return RewriteInPlace(sys, at, content, remerge);
  return error;
}

}  // namespace qelt::profile
