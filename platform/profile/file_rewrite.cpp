// The rewrite in place: for a file with several names, or one whose owner, group, mode or
// attributes a new file could not get.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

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
    SaveSystem& real = RealSaveSystem();
    WriteAll(real, fd, old, true);
    if (::ftruncate(fd, static_cast<off_t>(TotalSize(old))) == 0) ::fsync(fd);
  }
  errno = saved;
}

}  // namespace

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

}  // namespace qelt::profile
