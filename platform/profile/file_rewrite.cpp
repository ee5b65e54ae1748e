// The rewrite in place: for a file with several names, or one whose owner, group, mode or
// attributes a new file could not get.
//
// It is made so that a failure can always put the old bytes back: every block that the new or
// the old bytes need (holes included) is claimed before the first write, so that neither the
// write nor the restore needs space the disk may not have. Another program's change is looked
// for before anything is written (the content is then made again from the disk); the whole
// content then goes in with one call, so that no write of another program lands between two of
// ours. Once written, the name must still lead to the file written, or the save starts over.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

// Inside the rewrite: another program changed the file before any byte of ours went in.
constexpr int kChangedMeanwhile = -2;

// Fills the holes of the first `size` bytes of `fd` with the zeros they read as, which changes
// no byte but gives each its block. A file system without SEEK_HOLE has no holes to show.
int FillHoles(SaveSystem& sys, int fd, off_t size) {
  static const char kZeros[64 * 1024] = {};
  for (off_t at = 0; at < size;) {
    const off_t hole = sys.Lseek(fd, at, SEEK_HOLE);
    if (hole < 0) return errno == EINVAL ? 0 : errno;
    if (hole >= size) return 0;
    off_t data = sys.Lseek(fd, hole, SEEK_DATA);
    if (data < 0 && errno != ENXIO) return errno;
    if (data < 0 || data > size) data = size;
    for (off_t offset = hole; offset < data;) {
      const std::size_t n = static_cast<std::size_t>(std::min<off_t>(data - offset, sizeof kZeros));
      const ssize_t written = sys.Pwrite(fd, kZeros, n, offset);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written < 0 ? errno : ENOSPC;
      offset += written;
    }
    at = data;
  }
  return 0;
}

// Claims the blocks of the first `end` bytes of `fd`, holes and what lies beyond the old end
// included, before anything is written: a full disk or quota then fails here, with the file
// untouched. KEEP_SIZE leaves its length alone. Where the file system cannot reserve (ext2),
// the old bytes' holes are filled instead; the new bytes beyond the old end are then claimed
// by the write itself, and a failure gives them back when the old length is put back.
int ReserveSpace(SaveSystem& sys, int fd, std::size_t oldSize, std::size_t end) {
  if (end == 0) return 0;
  if (sys.Fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(end)) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  return FillHoles(sys, fd, static_cast<off_t>(oldSize));
}

// Writes the pieces at the start of `fd`, all of them in one call where they fit in one; a
// short write goes on with the rest.
int WriteContent(SaveSystem& sys, int fd, const std::vector<std::string_view>& pieces) {
  std::vector<iovec> rest;
  rest.reserve(pieces.size());
  for (std::string_view piece : pieces)
    if (!piece.empty()) rest.push_back({const_cast<char*>(piece.data()), piece.size()});
  std::size_t first = 0;
  off_t offset = 0;
  while (first < rest.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
    ssize_t n = sys.Pwritev(fd, rest.data() + first, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;  // no progress and no reason: the device took nothing
    offset += n;
    for (; first < rest.size() && static_cast<std::size_t>(n) >= rest[first].iov_len; ++first)
      n -= static_cast<ssize_t>(rest[first].iov_len);
    if (first < rest.size()) {
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + n;
      rest[first].iov_len -= static_cast<std::size_t>(n);
    }
  }
  return 0;
}

// Cuts the written file `fd` to our `size`: the old bytes beyond it, or what another program
// put there just before our write. Left alone when it is shorter (truncated after our write:
// cutting to a length would make NULs), or when it changed again since (written after us).
int CutToLength(SaveSystem& sys, int fd, std::size_t size) {
  struct stat written, now;
  if (sys.Fstatat(fd, "", &written, AT_EMPTY_PATH) != 0) return errno;
  if (written.st_size <= static_cast<off_t>(size)) return 0;
  if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
  if (!(StampFrom(now) == StampFrom(written))) return 0;
  return sys.Ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts the old bytes back into the file `fd` that a rewrite failed to finish, and its old
// length. With `fd` closed already (-1), the file is opened again by its name, but written only
// while that name still leads to `written`.
void RestoreInPlace(SaveSystem& sys, const ResolvedPath& at, int fd, const struct stat& written,
                    const std::vector<std::string_view>& old) {
  const int saved = errno;
  UniqueFd reopened;
  if (fd < 0) {
    reopened.reset(sys.Openat(at.directory.get(), at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st;
    if (reopened.get() >= 0 && sys.Fstatat(reopened.get(), "", &st, AT_EMPTY_PATH) == 0 && SameFile(st, written))
      fd = reopened.get();
  }
  if (fd >= 0 && WriteContent(sys, fd, old) == 0 &&
      sys.Ftruncate(fd, static_cast<off_t>(TotalSize(old))) == 0)
    sys.Fsync(fd);
  errno = saved;
}

// One rewrite of the file of `at`, with `content` made from what it held as `content.stamp`
// says. 0 once written; kChangedMeanwhile when another program changed the file before our
// first byte; kNameMoved when the name led to another file once ours was written.
int RewriteOnce(SaveSystem& sys, const ResolvedPath& at, const SaveContent& content, bool lastChance) {
  const UniqueFd fd(sys.Openat(at.directory.get(), at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (fd.get() < 0) return errno;
  struct stat before, now;
  if (sys.Fstatat(fd.get(), "", &before, AT_EMPTY_PATH) != 0) return errno;
  if (!(StampFrom(before) == content.stamp) && !lastChance) return kChangedMeanwhile;
  const std::size_t size = TotalSize(content.pieces);
  const std::size_t oldSize = TotalSize(content.old);
  if (int error = CheckResultSize(size)) return error;
  if (int error = CheckSizeLimit(std::max(size, oldSize))) return error;
  if (int error = ReserveSpace(sys, fd.get(), oldSize, std::max(size, oldSize))) return error;
  // The reservation changes the file's times: its length tells a truncation or an append.
  if (sys.Fstatat(fd.get(), "", &now, AT_EMPTY_PATH) != 0) return errno;
  if ((now.st_size != before.st_size || !SameFile(now, before)) && !lastChance) return kChangedMeanwhile;

  auto fail = [&](int error) {
    RestoreInPlace(sys, at, fd.get(), before, content.old);
    return error;
  };
  if (int error = WriteContent(sys, fd.get(), content.pieces)) return fail(error);
  if (int error = CutToLength(sys, fd.get(), size)) return fail(error);
  if (sys.Fsync(fd.get()) != 0) return fail(errno);
  // Renamed over meanwhile: what was written went to a file that is no longer this one.
  struct stat named;
  if (sys.Fstatat(at.directory.get(), at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNameMoved : fail(errno);
  if (!SameFile(named, before)) return kNameMoved;
  return 0;
}

}  // namespace

// A file with several names, or one whose owner, group, mode or attributes a new file could
// not get, is rewritten in place, so that every name sees the new text and the file stays
// whose it was, as vim does. (A kill in the middle can leave it half written: the price, which
// vim pays too.) While another program changes it first, the content is made again, a few
// times at most; the newest is then written.
int RewriteInPlace(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                   const Remerge& remerge) {
  for (int round = 0;; ++round) {
    const int result = RewriteOnce(sys, at, content, round == kMaxRemerges);
    if (result != kChangedMeanwhile) return result;
    SaveContent next;
    if (int error = remerge(next)) return error;
    content = std::move(next);
    if (content.unchanged) return 0;
  }
}

}  // namespace qelt::profile
