// Saving a profile file: a temporary renamed over it, or a rewrite in place where a
// replacement could not keep what the file is.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Whether an O_TMPFILE temporary can be given a name here (AT_EMPTY_PATH, or /proc). Once
// neither worked, saves take a named temporary from the start.
bool g_anonymousTemporaries = true;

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

}  // namespace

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
    CurrentSaveSystem().Unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

int SaveWholeFile(const ResolvedPath& at, SaveContent& content, const Remerge& remerge) {
  if (at.error) return at.error;
  SaveSystem& sys = CurrentSaveSystem();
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
