// The process entry's own pieces: the single-copy lock that tells WinMain whether another copy
// of the program is running for this user.
#ifndef QELTCFG_PLATFORM_MAIN_MAIN_H
#define QELTCFG_PLATFORM_MAIN_MAIN_H

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qelt::main {

// The directory for the lock: $XDG_RUNTIME_DIR when it is an absolute path to a directory of
// this user's own that nobody else may enter; otherwise `<fallbackBase>/qeltcfg-<uid>`, made
// with mode 0700 if it is missing, and used only when it is a real directory (no symlink) of
// this user's own with no access for others. Nullopt, with the reason, when neither will do.
std::optional<std::filesystem::path> LockDirectory(const char* xdgRuntimeDir,
                                                   const std::filesystem::path& fallbackBase,
                                                   std::string* error);

// An exclusive flock on `<directory>/qeltcfg.lock`, held until destroyed or the process ends,
// however it ends: the kernel drops the lock with the last descriptor. Nobody else can take
// or fake it, since the directory is the user's own; the file is a regular file of the user's
// own (no symlink), or it is not trusted.
class SingleCopyLock {
 public:
  enum class State {
    Held,         // this process is the only copy
    OtherCopy,    // another copy holds the lock
    Unavailable,  // the lock could not be checked; error() says why
  };
  explicit SingleCopyLock(const std::filesystem::path& directory);
  ~SingleCopyLock();
  SingleCopyLock(const SingleCopyLock&) = delete;
  SingleCopyLock& operator=(const SingleCopyLock&) = delete;

  State state() const { return state_; }
  const std::string& error() const { return error_; }
  // OtherCopy: the process id that the holder wrote into the file, when it is readable.
  std::optional<pid_t> holder() const { return holder_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
  std::string error_;
  std::optional<pid_t> holder_;
};

inline constexpr const char* kLockFileName = "qeltcfg.lock";

}  // namespace qelt::main

#endif  // QELTCFG_PLATFORM_MAIN_MAIN_H
