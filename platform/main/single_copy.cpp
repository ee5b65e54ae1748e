// The single-copy lock: Windows 3.x tells a program its previous instance; here another copy
// of the same user is found by an flock that the kernel drops when the holder ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/main/main.h"

namespace qelt::main {
namespace {

std::string Reason(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// A directory that only this user can enter: its own, and no access for group or others.
bool IsPrivateDirectory(int fd, const std::filesystem::path& path, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *error = Reason("cannot examine", path, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = path.string() + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *error = path.string() + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *error = path.string() + " is open to other users";
    return false;
  }
  return true;
}

bool CheckDirectory(const std::filesystem::path& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot open", path, errno);
    return false;
  }
  const bool ok = IsPrivateDirectory(fd, path, error);
  close(fd);
  return ok;
}

}  // namespace

std::optional<std::filesystem::path> LockDirectory(const char* xdgRuntimeDir,
                                                   const std::filesystem::path& fallbackBase,
                                                   std::string* error) {
  std::string ignored;
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/' &&
      CheckDirectory(xdgRuntimeDir, &ignored)) {
    return std::filesystem::path(xdgRuntimeDir);
  }
  const std::filesystem::path dir = fallbackBase / ("qeltcfg-" + std::to_string(geteuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Reason("cannot create", dir, errno);
    return std::nullopt;
  }
  // Whoever made it (a copy of ours, or someone who got there first), it must be ours alone.
  if (!CheckDirectory(dir, error)) return std::nullopt;
  return dir;
}

SingleCopyLock::SingleCopyLock(const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / kLockFileName;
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
