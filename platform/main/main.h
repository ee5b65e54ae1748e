// The process entry's own pieces: the single-copy lock that tells WinMain whether another copy
// of the program is running for this user.
#ifndef QELTCFG_PLATFORM_MAIN_MAIN_H
#define QELTCFG_PLATFORM_MAIN_MAIN_H

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qelt::main {

// Where the lock of user `uid` lies, found from the identity alone, never from the environment
// (XDG_RUNTIME_DIR, TMPDIR and HOME differ between a user's shells, and each copy must find
// the same place):
//   1. `<runtimeRoot>/<uid>` (the login manager's /run/user/UID) when it is a real directory of
//      the user's own that nobody else may enter, in a parent that only root or the user may
//      change;
//   2. otherwise `<home>/.cache` (home from the password database), made with mode 0700 if it
//      is missing, when it and the home are directories of the user's own that nobody else
//      may write.
// Nowhere that another user can write is ever used, so nobody else can take, hold or fake the
// lock. Nullopt, with the reason, when neither will do.
std::optional<std::filesystem::path> LockDirectory(uid_t uid,
                                                   const std::filesystem::path& runtimeRoot,
                                                   const std::filesystem::path& home,
                                                   std::string* error);

// The same for this process's user: /run/user and the home that the password database gives.
std::optional<std::filesystem::path> LockDirectoryOfThisUser(std::string* error);

// An exclusive flock on `<directory>/<fileName>` (the process entry names it after the
// program), held until destroyed or the process ends, however it ends: the kernel drops the
// lock with the last descriptor. Nobody else can take or fake it, since the directory is the
// user's own; the file is a regular file of the user's own (no symlink), or it is not trusted.
class SingleCopyLock {
 public:
  enum class State {
    Held,         // this process is the only copy
    OtherCopy,    // another copy holds the lock
    Unavailable,  // the lock could not be checked; error() says why
  };
  SingleCopyLock(const std::filesystem::path& directory, const std::string& fileName);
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

// Descriptors 0, 1 and 2 made valid (on /dev/null) where they are closed, so that nothing
// opened later takes their place and receives what is meant for standard error. First thing
// in main, before anything is opened.
void MakeStandardDescriptorsValid();

}  // namespace qelt::main

#endif  // QELTCFG_PLATFORM_MAIN_MAIN_H
