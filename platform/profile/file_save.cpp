// Saving a profile file: a temporary renamed over it, or a rewrite in place where a
// replacement could not keep what the file is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/profile/file_io.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

// Whether an O_TMPFILE temporary can be given a name here (AT_EMPTY_PATH, or /proc). Once
// neither worked, saves take a named temporary from the start.
bool g_anonymousTemporaries = true;

// Flushes the directory's entry of the renamed file. Only the kernel's cache is behind by
// then: the new file is in place, and a failure here is no failure of the save.
void SyncDirectory(SaveSystem& sys, int dir) {
  int fd = sys.Openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  sys.Fsync(fd);
  sys.Close(fd);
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
    if (int error = CheckResultSize(size)) return error;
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

// The temporary of a save by rename, and what to do with it when the save fails.
struct Temporary {
  SaveSystem& sys;
  int dir;
  int fd = -1;
  std::string name;  // empty while it has none
  // Closes it and takes its name away, keeping errno; returns `error`.
  int Fail(int error) {
    const int saved = errno;
    if (fd >= 0) sys.Close(fd);
    if (!name.empty()) sys.Unlinkat(dir, name.c_str(), 0);
    errno = saved;
    return error;
  }
};

// Opens the temporary: anonymous (O_TMPFILE) where the file system has them, else named.
int OpenTemporary(SaveSystem& sys, const ResolvedPath& at, mode_t mode, Temporary& temp) {
  if (g_anonymousTemporaries) {
    temp.fd = sys.Openat(temp.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (temp.fd >= 0) {
      sys.Flock(temp.fd, LOCK_EX | LOCK_NB);
      return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  // The file system has no anonymous files: a named temporary, removed on every failure.
  temp.fd = CreateNamedTemporary(sys, at, mode, temp.name);
  if (temp.fd < 0) {
    temp.name.clear();
    return errno;
  }
  return 0;
}

// The usual way: a temporary beside the file, written whole and flushed, renamed over it. A
// kill leaves the old file or the new one. An O_TMPFILE temporary gets its name only once it
// holds the last merge, right before the rename, so that a kill before that leaves nothing.
int ReplaceByRename(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                    const Remerge& remerge, const struct stat* old) {
  // Created private; given the old file's mode once its owner is right. A new file gets the
  // usual 0666 less the umask.
  const mode_t createMode = old ? 0600 : 0666;
  auto stampNow = [&](FileStamp& stamp) { return StampAt(sys, at.directory.get(), at.name.c_str(), stamp); };
  for (;;) {
    Temporary temp{sys, at.directory.get(), -1, {}};
    if (int error = OpenTemporary(sys, at, createMode, temp)) return error;
    if (old) {
      if (int error = KeepWhatTheFileHad(sys, at, temp.fd, *old)) return temp.Fail(error);
    }
    if (int error = WriteAll(sys, temp.fd, content.pieces, false)) return temp.Fail(error);
    if (sys.Fsync(temp.fd) != 0) return temp.Fail(errno);
    bool unchanged = false;
    if (int error = CatchUpWithDisk(sys, temp.fd, content, remerge, stampNow, unchanged))
      return temp.Fail(error);
    if (unchanged) return temp.Fail(0);
    // A new file takes its name directly: one entry added to the directory, not a temporary's
    // and then the file's (in a large directory, blocks of its index apart), and a file that
    // another program made meanwhile is not replaced: the save goes onto it.
    if (!old && temp.name.empty()) {
      const int error = NameAsTheFile(sys, at, temp.fd);
      if (error == 0) {
        sys.Close(temp.fd);
        SyncDirectory(sys, temp.dir);
        return 0;
      }
      if (error == EEXIST) return temp.Fail(kNameMoved);
      if (error != ENOENT) return temp.Fail(error);
      // No way to name it here: as below.
    }
    // Named only now, right before the rename: a kill while it was written and merged leaves
    // nothing behind. A write that lands in this moment goes to the file replaced.
    if (temp.name.empty()) {
      if (int error = NameTemporary(sys, at, temp.fd, temp.name)) {
        temp.name.clear();
        if (error != ENOENT) return temp.Fail(error);
        // No way to name it here (no /proc, an older kernel): from now on a named temporary.
        g_anonymousTemporaries = false;
        temp.Fail(0);
        continue;
      }
    }
    if (sys.Renameat(temp.dir, temp.name.c_str(), temp.dir, at.name.c_str()) != 0)
      return temp.Fail(errno);
    // The new file has the name: the save has succeeded, whatever follows.
    sys.Close(temp.fd);
    SyncDirectory(sys, temp.dir);
    return 0;
  }
}

}  // namespace

void ForgetSaveProbesForTesting() { g_anonymousTemporaries = true; }

namespace {

int SaveOnce(SaveSystem& sys, const ResolvedPath& at, SaveContent& content, const Remerge& remerge) {
  const int dir = at.directory.get();
  struct stat st;
  const bool exists = sys.Fstatat(dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && !S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : NotRegularError(st.st_mode);
  // A rename replaces a read-only file without asking; the file's own permission decides.
  if (exists && sys.Faccessat(dir, at.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (int error = CheckResultSize(TotalSize(content.pieces))) return error;
  if (exists && st.st_nlink > 1) return RewriteInPlace(sys, at, content, remerge);
  const int error = ReplaceByRename(sys, at, content, remerge, exists ? &st : nullptr);
  if (error == kKeepsTooLittle) return RewriteInPlace(sys, at, content, remerge);
  return error;
}

}  // namespace

int SaveWholeFile(const ResolvedPath& at, SaveContent& content, const Remerge& remerge) {
  if (at.error) return at.error;
  SaveSystem& sys = CurrentSaveSystem();
  const Remerge merge = [&remerge](SaveContent& next) {
    const int error = remerge(next);
    if (error == 0) KeepUnfinishedLastLine(next);
    return error;
  };
  KeepUnfinishedLastLine(content);
  for (int round = 0;; ++round) {
    const int error = SaveOnce(sys, at, content, merge);
    if (error != kNameMoved) return error;
    // Another file took the name while ours was rewritten: the save goes onto that one.
    if (round == kMaxRemerges) return EAGAIN;
    SaveContent next;
    if (int e = merge(next)) return e;
    content = std::move(next);
    if (content.unchanged) return 0;
  }
}

}  // namespace qelt::profile
