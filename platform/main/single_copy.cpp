// The single-copy lock: Windows 3.x tells a program its previous instance; here another copy
// of the same user is found by an flock that the kernel drops when the holder ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/main/main.h"

namespace qelt::main {
namespace {

std::string Reason(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// Nobody but `uid` (and root) may change what the directory holds: its own, and not
// writable by group or others. `privateMask` adds the bits that must be clear besides.
bool IsUsersOwn(const struct stat& st, uid_t uid, mode_t privateMask, const std::filesystem::path& path,
                std::string* error) {
  if (!S_ISDIR(st.st_mode)) {
    *error = path.string() + " is not a directory";
    return false;
  }
  if (st.st_uid != uid) {
    *error = path.string() + " belongs to another user";
    return false;
  }
  if ((st.st_mode & (privateMask | 022)) != 0) {
    *error = path.string() + " is open to other users";
    return false;
  }
  return true;
}

// The login manager's runtime directory: made by root in a directory that only root may
// change, so a planted one cannot be there. A symlink is not followed.
std::optional<std::filesystem::path> RuntimeDirectory(uid_t uid, const std::filesystem::path& root,
                                                      std::string* error) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) {
    *error = Reason("cannot examine", root, errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != uid) || (st.st_mode & 022) != 0) {
    *error = root.string() + " may be changed by other users";
    return std::nullopt;
  }
  const std::filesystem::path dir = root / std::to_string(uid);
  if (lstat(dir.c_str(), &st) != 0) {
    *error = Reason("cannot examine", dir, errno);
    return std::nullopt;
  }
  if (!IsUsersOwn(st, uid, 077, dir, error)) return std::nullopt;
  return dir;
}

// `<home>/.cache`, made if missing. Both are checked on the descriptor that was opened, so that
// what was checked is what is used; symlinks of the user's own (a home under /home linked
// elsewhere, a .cache on another disk) are followed, as the checks hold for their targets.
std::optional<std::filesystem::path> CacheDirectory(uid_t uid, const std::filesystem::path& home,
                                                    std::string* error) {
  if (home.empty() || !home.is_absolute()) {
    *error = "the user has no home directory";
    return std::nullopt;
  }
  const int homeFd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (homeFd < 0) {
    *error = Reason("cannot open", home, errno);
    return std::nullopt;
  }
  struct stat st {};
  bool ok = fstat(homeFd, &st) == 0 && IsUsersOwn(st, uid, 0, home, error);
  const std::filesystem::path cache = home / ".cache";
  int cacheFd = -1;
  if (ok) {
    if (mkdirat(homeFd, ".cache", 0700) != 0 && errno != EEXIST) {
      *error = Reason("cannot create", cache, errno);
      ok = false;
    }
  }
  if (ok) {
    cacheFd = openat(homeFd, ".cache", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cacheFd < 0) {
      *error = Reason("cannot open", cache, errno);
      ok = false;
    }
  }
  if (ok) ok = fstat(cacheFd, &st) == 0 && IsUsersOwn(st, uid, 0, cache, error);
  if (cacheFd >= 0) close(cacheFd);
  close(homeFd);
  if (!ok) return std::nullopt;
  return cache;
}

}  // namespace

namespace {

// `home()` is asked for only when the runtime directory will not do.
template <typename Home>
std::optional<std::filesystem::path> FindLockDirectory(uid_t uid,
                                                       const std::filesystem::path& runtimeRoot,
                                                       const Home& home, std::string* error) {
  std::string runtimeReason;
  if (auto dir = RuntimeDirectory(uid, runtimeRoot, &runtimeReason)) return dir;
  std::string homeReason;
  if (auto dir = CacheDirectory(uid, home(), &homeReason)) return dir;
  *error = runtimeReason + "; " + homeReason;
  return std::nullopt;
}

std::filesystem::path HomeOf(uid_t uid) {
  std::filesystem::path home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry {};
  passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_dir != nullptr) home = found->pw_dir;
  return home;
}

}  // namespace

std::optional<std::filesystem::path> LockDirectory(uid_t uid, const std::filesystem::path& runtimeRoot,
                                                   const std::filesystem::path& home,
                                                   std::string* error) {
  return FindLockDirectory(uid, runtimeRoot, [&] { return home; }, error);
}

std::optional<std::filesystem::path> LockDirectoryOfThisUser(std::string* error) {
  const uid_t uid = geteuid();
  // The password database (nsswitch.conf, /etc/passwd) costs more than the rest of the lock,
  // and the usual runtime directory needs none of it.
  return FindLockDirectory(uid, "/run/user", [uid] { return HomeOf(uid); }, error);
}

void MakeStandardDescriptorsValid() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, as those below it are open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

SingleCopyLock::SingleCopyLock(const std::filesystem::path& directory, const std::string& fileName) {
  const std::filesystem::path file = directory / fileName;
  fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) {
    error_ = Reason("cannot open", file, errno);
    return;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    error_ = file.string() + " is not a file of this user's own";
    close(fd_);
    fd_ = -1;
    return;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error_ = Reason("cannot lock", file, errno);
      close(fd_);
      fd_ = -1;
      return;
    }
    state_ = State::OtherCopy;
    char buf[24] = {};
    const ssize_t n = pread(fd_, buf, sizeof buf - 1, 0);
    pid_t pid = 0;
    if (n > 0 && std::from_chars(buf, buf + n, pid).ec == std::errc{} && pid > 0) holder_ = pid;
    close(fd_);
    fd_ = -1;
    return;
  }
  state_ = State::Held;
  // The holder's process id, for the instance handle that the next copy is told about.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd_, 0) == 0) (void)!pwrite(fd_, pid.data(), pid.size(), 0);
}

SingleCopyLock::~SingleCopyLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace qelt::main
