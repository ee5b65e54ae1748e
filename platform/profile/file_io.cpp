#include "platform/profile/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/profile/profile.h"

namespace qelt::profile {

int SaveSystem::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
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
int SaveSystem::Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int SaveSystem::Rename(const char* from, const char* to) { return ::rename(from, to); }

namespace {

SaveSystem g_realSystem;
SaveSystem* g_system = &g_realSystem;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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

int NotRegularError(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

std::filesystem::path DirectoryOf(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// The closing fd of a path that already failed: its own error would hide the first one.
void CloseQuietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Writes all of the pieces: a short write goes on with the rest, EINTR is tried again.
int WriteAll(SaveSystem& sys, int fd, std::span<const std::string_view> pieces, bool positioned) {
  off_t offset = 0;
  for (std::string_view data : pieces) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = positioned ? sys.Pwrite(fd, data.data() + done, data.size() - done,
                                          offset + static_cast<off_t>(done))
                             : sys.Write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;  // no progress and no reason: the device took nothing
      done += static_cast<std::size_t>(n);
    }
    offset += static_cast<off_t>(data.size());
  }
  return 0;
}

std::size_t TotalSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

std::string TempPrefix(const std::filesystem::path& target) {
  // Appended piece by piece: "." + std::string trips GCC 12's false -Wrestrict at -O2.
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += kTempMarker;
  return prefix;
}

std::filesystem::path TempName(const std::filesystem::path& target) {
  static std::mt19937_64 random{std::random_device{}()};
  char tail[64];
  std::snprintf(tail, sizeof tail, "%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random()));
  return DirectoryOf(target) / (TempPrefix(target) + tail + std::string(kTempSuffix));
}

// Removes temporaries of this file left by a process that no longer runs (killed between
// naming its temporary and the rename).
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string prefix = TempPrefix(target);
  DIR* dir = ::opendir(DirectoryOf(target).c_str());
  if (!dir) return;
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
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

int SyncDirectory(SaveSystem& sys, const std::filesystem::path& dir) {
  int fd = sys.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (sys.Fsync(fd) != 0) {
    int error = errno;
    CloseQuietly(fd);
    return error;
  }
  return sys.Close(fd) == 0 ? 0 : errno;
}

// The usual way: a temporary beside the file, written whole and flushed, renamed over it. A
// kill leaves the old file or the new one; an O_TMPFILE temporary has no name until just before
// the rename, so a kill before that leaves nothing behind.
int ReplaceByRename(SaveSystem& sys, const std::filesystem::path& target,
                    std::span<const std::string_view> bytes,
                    const struct stat* old) {
  const std::filesystem::path dir = DirectoryOf(target);
  // Created private; given the old file's mode once its owner is right (chown clears set-id
  // bits). A new file gets the usual 0666 less the umask.
  const mode_t createMode = old ? 0600 : 0666;
  std::filesystem::path tempName;
  bool named = false;
  int fd = sys.Open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // The file system has no anonymous files: a named temporary, removed on every failure.
    tempName = TempName(target);
    fd = sys.Open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    named = fd >= 0;
  }
  if (fd < 0) return errno;

  auto fail = [&](int error, bool open) {
    if (open) CloseQuietly(fd);
    if (named) ::unlink(tempName.c_str());
    return error;
  };
  if (int error = WriteAll(sys, fd, bytes, false)) return fail(error, true);
  if (old) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return fail(errno, true);
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        sys.Fchown(fd, old->st_uid, old->st_gid) != 0)
      return fail(errno, true);
    if (sys.Fchmod(fd, old->st_mode & 07777) != 0) return fail(errno, true);
  }
  if (sys.Fsync(fd) != 0) return fail(errno, true);
  if (!named) {
    tempName = TempName(target);
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (sys.Linkat(AT_FDCWD, procPath, AT_FDCWD, tempName.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return fail(errno, true);
    named = true;
  }
  if (sys.Close(fd) != 0) return fail(errno, false);
  if (sys.Rename(tempName.c_str(), target.c_str()) != 0) return fail(errno, false);
  return SyncDirectory(sys, dir);
}

// Puts the old bytes back into a file that a rewrite in place failed to finish.
void RestoreInPlace(const std::filesystem::path& target, std::string_view old) {
  int saved = errno;
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    SaveSystem real;
    const std::string_view pieces[] = {old};
    WriteAll(real, fd, pieces, true);
    if (::ftruncate(fd, static_cast<off_t>(old.size())) == 0) ::fsync(fd);
    ::close(fd);
  }
  errno = saved;
}

// A file with several names is rewritten in place, so that every name sees the new text (a
// rename would give only this name a new file), as vim does. The space is reserved first, and
// a failure puts the old bytes back. (A kill in the middle can still leave it half written:
// the price of several names, which vim pays too.)
int RewriteInPlace(SaveSystem& sys, const std::filesystem::path& target,
                   std::span<const std::string_view> bytes, std::string_view old) {
  const std::size_t size = TotalSize(bytes);
  int fd = sys.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  // Reserving the blocks beyond the old end makes a full disk fail here, with the file still
  // untouched; KEEP_SIZE leaves its length alone.
  if (size > old.size() &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    int error = errno;
    CloseQuietly(fd);
    return error;
  }
  auto fail = [&](int error, bool open) {
    if (open) CloseQuietly(fd);
    RestoreInPlace(target, old);
    return error;
  };
  if (int error = WriteAll(sys, fd, bytes, true)) return fail(error, true);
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

bool FileStamp::operator==(const FileStamp& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

FileStamp StampOf(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return StampFrom(st);
}

FileRead ReadWholeFile(const std::filesystem::path& path) {
  FileRead result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    result.error = errno;
    ::close(fd);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = NotRegularError(st);
    ::close(fd);
    return result;
  }
  result.stamp = StampFrom(st);
  std::string& bytes = result.bytes;
  // The size is a hint: the file may grow or shrink while it is read.
  const std::size_t expected = static_cast<std::size_t>(st.st_size) + 1;
  bytes.reserve(expected);
  PrepareBuffer(bytes.data(), bytes.capacity());
  bytes.resize(expected);
  std::size_t done = 0;
  for (;;) {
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
  ::close(fd);
  bytes.resize(result.error ? 0 : done);
  return result;
}

FileCompare ReadFileUnlessSame(const std::filesystem::path& path, std::string_view known) {
  FileCompare result;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = S_ISREG(st.st_mode) ? errno : NotRegularError(st);
    ::close(fd);
    return result;
  }
  result.stamp = StampFrom(st);
  if (static_cast<std::size_t>(st.st_size) == known.size()) {
    // Chunks that stay in the processor's cache: no second copy of a large file in memory.
    char chunk[64 * 1024];
    std::size_t done = 0;
    bool same = true;
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = errno;
        ::close(fd);
        return result;
      }
      if (n == 0) break;
      const std::size_t got = static_cast<std::size_t>(n);
      if (done + got > known.size() || std::memcmp(chunk, known.data() + done, got) != 0) {
        same = false;
        break;
      }
      done += got;
    }
    if (same && done == known.size()) {
      ::close(fd);
      result.same = true;
      return result;
    }
  }
  ::close(fd);
  FileRead whole = ReadWholeFile(path);
  static_cast<FileRead&>(result) = std::move(whole);
  return result;
}

int FollowLinks(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;  // changed meanwhile
    link.resize(static_cast<std::size_t>(n));
    std::filesystem::path next(link);
    target = next.is_absolute() ? next : DirectoryOf(target) / next;
  }
  return ELOOP;
}

int SaveWholeFile(const std::filesystem::path& target, std::span<const std::string_view> bytes,
                  std::string_view old) {
  SaveSystem& sys = *g_system;
  struct stat st;
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && !S_ISREG(st.st_mode)) return NotRegularError(st);
  // A rename replaces a read-only file without asking; the file's own permission decides.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  RemoveStaleTemporaries(target);
  if (exists && st.st_nlink > 1) return RewriteInPlace(sys, target, bytes, old);
  return ReplaceByRename(sys, target, bytes, exists ? &st : nullptr);
}

}  // namespace qelt::profile
