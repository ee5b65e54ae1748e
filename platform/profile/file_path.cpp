// Where a profile path leads: the directory that holds the file, opened, and the file's name in
// it, with symbolic links followed as the kernel follows them with fs.protected_symlinks on.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile/file_io.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) CurrentSaveSystem().Close(fd_);
  fd_ = fd;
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

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

namespace {

constexpr int kMaxLinks = 40;  // as the kernel counts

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

int OpenRoot(SaveSystem& sys, std::string_view path, UniqueFd& dir) {
  dir.reset(sys.Openat(AT_FDCWD, path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  return dir.get() < 0 ? errno : 0;
}

// The directory of `path` when no link lies on the way to it: one call to the kernel, which
// refuses every link. ELOOP: a link is on the way, to be walked one component at a time.
int OpenDirectoryWithoutLinks(SaveSystem& sys, const std::filesystem::path& dir, UniqueFd& out) {
  static std::atomic<bool> available = true;  // a file may be read ahead on another thread
  if (!available) return ELOOP;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = sys.Openat2(AT_FDCWD, dir.c_str(), &how);
  if (fd >= 0) {
    out.reset(fd);
    return 0;
  }
  if (errno == ENOSYS) available = false;  // a kernel before 5.6
  // ELOOP: a link on the way. ENOSYS, EINVAL, E2BIG, EPERM (a seccomp filter): the walk.
  if (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM) return ELOOP;
  return errno;
}

int ReadLink(SaveSystem& sys, int dir, const char* name, std::string& target) {
  target.assign(256, '\0');
  for (;;) {
    const ssize_t n = sys.Readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (target.size() >= 65536) return ENAMETOOLONG;
    target.assign(target.size() * 4, '\0');
  }
}

// The walk of a path one component at a time, from an opened directory, for a path with a
// link on the way. Each step returns false once the walk has ended, with `result` filled in.
class PathWalk {
 public:
  PathWalk(SaveSystem& sys, ResolvedPath& result) : sys_(sys), result_(result), dir_(result.directory) {}

  // Opens the walk's first directory. False when the path is resolved already (or failed).
  bool Start(const std::filesystem::path& path);
  bool Step();

 private:
  bool Fail(int error) {
    result_.error = error;
    return false;
  }
  bool FollowLink(const std::string& name);
  bool Enter(const std::string& name, bool last);

  SaveSystem& sys_;
  ResolvedPath& result_;
  UniqueFd& dir_;
  std::vector<std::string> rest_;  // what is left of the path, last component first
  int links_ = 0;
  struct stat dirStat_ {};
  bool dirStatKnown_ = false;
};

bool PathWalk::Start(const std::filesystem::path& path) {
  const std::string text = path.string();
  const std::filesystem::path parent = path.parent_path();
  const std::string leaf = path.filename().string();
  const int error = parent.empty() || leaf.empty() || leaf == "." || leaf == ".."
                        ? ELOOP
                        : OpenDirectoryWithoutLinks(sys_, parent, dir_);
  if (error == 0) {
    rest_.push_back(leaf);
    return true;
  }
  if (error != ELOOP) return Fail(error);
  if (int e = OpenRoot(sys_, text, dir_)) return Fail(e);
  PushComponents(text, rest_);
  return true;
}

bool PathWalk::Step() {
  if (rest_.empty()) return Fail(EISDIR);  // the path ended at a directory ("/", or a link to one)
  const std::string name = std::move(rest_.back());
  rest_.pop_back();
  if (name == ".") return true;
  const bool last = rest_.empty();
  struct stat st;
  if (sys_.Fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (last && errno == ENOENT && name != "..") {
      result_.name = name;
      return false;
    }
    return Fail(errno);
  }
  if (S_ISLNK(st.st_mode)) return FollowLink(name);
  if (last && name != "..") {
    result_.name = name;
    result_.stamp = StampFrom(st);
    result_.type = st.st_mode & S_IFMT;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
  return Enter(name, last);
}

bool PathWalk::FollowLink(const std::string& name) {
  if (++links_ > kMaxLinks) return Fail(ELOOP);
  if (!dirStatKnown_ && sys_.Fstatat(dir_.get(), "", &dirStat_, AT_EMPTY_PATH) != 0) return Fail(errno);
  dirStatKnown_ = true;
  // The owner and the target are taken from one opened link, so that a link swapped in
  // between cannot lend another's target.
  UniqueFd link(sys_.Openat(dir_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat linkStat;
  if (link.get() < 0 || sys_.Fstatat(link.get(), "", &linkStat, AT_EMPTY_PATH) != 0)
    return Fail(errno);
  if (!S_ISLNK(linkStat.st_mode)) {  // replaced meanwhile: look again
    rest_.push_back(name);
    return true;
  }
  if (!MayFollow(dirStat_, linkStat)) return Fail(EACCES);
  std::string target;
  if (int e = ReadLink(sys_, link.get(), "", target)) return Fail(e);
  if (target.empty()) return Fail(ENOENT);
  if (target.starts_with('/')) {
    if (int e = OpenRoot(sys_, target, dir_)) return Fail(e);
    dirStatKnown_ = false;
  }
  PushComponents(target, rest_);
  if (rest_.empty()) rest_.emplace_back(".");  // a link to "/"
  return true;
}

bool PathWalk::Enter(const std::string& name, bool last) {
  UniqueFd next(
      sys_.Openat(dir_.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (next.get() < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {  // replaced by a link meanwhile: look again
      rest_.push_back(name);
      return true;
    }
    return Fail(errno);
  }
  dir_ = std::move(next);
  dirStatKnown_ = false;
  if (last) return Fail(EISDIR);  // the path ends in "..": a directory, not a file
  return true;
}

}  // namespace

ResolvedPath ResolvePathWith(SaveSystem& sys, const std::filesystem::path& path) {
  ResolvedPath result;
  PathWalk walk(sys, result);
  if (walk.Start(path)) {
    while (walk.Step()) {
    }
  }
  return result;
}

ResolvedPath ResolvePath(const std::filesystem::path& path) {
  return ResolvePathWith(CurrentSaveSystem(), path);
}

int NoFileAt(const ResolvedPath& at) {
  if (at.error == ELOOP) return ELOOP;
  if (!at.stamp.exists) return 0;
  if (at.type == S_IFDIR) return EISDIR;
  if (at.type != S_IFREG) return EINVAL;
  return at.stamp.size > kLargestFile ? EFBIG : 0;
}

int DirectoryError(const std::filesystem::path& dir) {
  const ResolvedPath at = ResolvePathWith(RealSaveSystem(), dir);
  if (at.error == EISDIR) return 0;  // "/", or a path that ends in ".."
  if (at.error) return at.error;
  if (!at.stamp.exists) return ENOENT;
  return S_ISDIR(at.type) ? 0 : ENOTDIR;
}

}  // namespace qelt::profile
