// A save path whose N-th system call fails: the profile engine's SaveSystem with one chosen
// call made to fail with a chosen errno, or cut short when it is a write. As in SQLite's I/O
// error tests, a test runs the same save for N = 1, 2, ... until a save passes without the
// fault firing, and checks what each failure left behind.
#ifndef QELTCFG_TESTS_SUPPORT_FAULTY_SAVE_SYSTEM_H
#define QELTCFG_TESTS_SUPPORT_FAULTY_SAVE_SYSTEM_H

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/profile/profile.h"

namespace qelt::testing {

class FaultySaveSystem : public qelt::profile::SaveSystem {
 public:
  // `error` 0: the N-th call, when it is a write, writes half of what it was given.
  // `noAnonymousFiles`: O_TMPFILE is refused with EOPNOTSUPP (as on file systems without it,
  // not counted as a call), so the engine takes its named temporary.
  FaultySaveSystem(int failAt, int error, bool noAnonymousFiles = false)
      : failAt_(failAt), error_(error), noAnonymousFiles_(noAnonymousFiles) {}
  // The first call named `call` ("rename", "fsync", ...) fails with `error`.
  FaultySaveSystem(std::string call, int error, bool noAnonymousFiles = false)
      : failAt_(-1), error_(error), noAnonymousFiles_(noAnonymousFiles), failCall_(std::move(call)) {}

  // Calls made so far; the fault fired when this reached `failAt`.
  int calls() const { return calls_; }
  bool fired() const { return failAt_ > 0 && calls_ >= failAt_; }
  // The fault did something: a failure, or a write cut short (a short write passes other calls).
  bool hit() const { return hit_; }
  // The call that the fault hit ("none" before), and whether a rename (or the link of a new
  // file to its name) had already succeeded then: after it the file holds the new bytes
  // whatever fails.
  const std::string& failedCall() const { return failedCall_; }
  bool renamedBeforeFault() const { return renamedBeforeFault_; }
  // A fault the engine carries on from, so that the save may still pass: a short write, EINTR
  // on a read or a write (retried), or any fault once the new file has its name (the save has
  // succeeded then; only the directory's flush is left).
  bool CarriedOn() const {
    return error_ == 0 || renamedBeforeFault_ ||
           (error_ == EINTR && (failedCall_ == "read" || failedCall_.find("write") != std::string::npos));
  }
  // A save may pass despite the fault: one the engine carries on from, or a failed look (an
  // open, a read, a stat, a close of what was only read) after which it looks again or takes
  // the other way of saving. The file's bytes, owner and names then tell whether it did right.
  bool MayPass() const {
    static const std::set<std::string> kLooks = {"open",     "openat2",   "read",     "fstat", "close",
                                                 "readlink", "listxattr", "getxattr", "access", "flock", "lseek"};
    return CarriedOn() || kLooks.contains(failedCall_);
  }
  // Every call so far, for a failure message: "open write write fsync ...".
  std::string Trace() const {
    std::string out;
    for (const std::string& call : trace_) out += (out.empty() ? "" : " ") + call;
    return out;
  }

  int Openat(int dir, const char* path, int flags, mode_t mode) override {
    if (noAnonymousFiles_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return Trip("open") ? Fail() : SaveSystem::Openat(dir, path, flags, mode);
  }
  int Openat2(int dir, const char* path, const open_how* how) override {
    return Trip("openat2") ? Fail() : SaveSystem::Openat2(dir, path, how);
  }
  ssize_t Read(int fd, void* data, std::size_t size) override {
    return Trip("read") ? Fail() : SaveSystem::Read(fd, data, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (!Trip("write")) return SaveSystem::Write(fd, data, size);
    return error_ == 0 ? SaveSystem::Write(fd, data, (size + 1) / 2) : Fail();
  }
  ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    if (!Trip("pwrite")) return SaveSystem::Pwrite(fd, data, size, offset);
    return error_ == 0 ? SaveSystem::Pwrite(fd, data, (size + 1) / 2, offset) : Fail();
  }
  ssize_t Pwritev(int fd, const iovec* pieces, int count, off_t offset) override {
    if (!Trip("pwritev")) return SaveSystem::Pwritev(fd, pieces, count, offset);
    if (error_ != 0) return Fail();
    // Half of the first piece, as a disk that fills up part of the way.
    const iovec half{pieces[0].iov_base, (pieces[0].iov_len + 1) / 2};
    return SaveSystem::Pwritev(fd, &half, 1, offset);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return Trip("lseek") ? Fail() : SaveSystem::Lseek(fd, offset, whence);
  }
  int Fsync(int fd) override { return Trip("fsync") ? Fail() : SaveSystem::Fsync(fd); }
  int Close(int fd) override {
    if (!Trip("close")) return SaveSystem::Close(fd);
    SaveSystem::Close(fd);  // as on Linux: the descriptor is gone even when close fails
    return Fail();
  }
  int Fchmod(int fd, mode_t mode) override {
    return Trip("fchmod") ? Fail() : SaveSystem::Fchmod(fd, mode);
  }
  int Fchown(int fd, uid_t uid, gid_t gid) override {
    return Trip("fchown") ? Fail() : SaveSystem::Fchown(fd, uid, gid);
  }
  int Ftruncate(int fd, off_t size) override {
    return Trip("ftruncate") ? Fail() : SaveSystem::Ftruncate(fd, size);
  }
  int Fallocate(int fd, int mode, off_t offset, off_t size) override {
    return Trip("fallocate") ? Fail() : SaveSystem::Fallocate(fd, mode, offset, size);
  }
  int Fstatat(int dir, const char* path, struct stat* st, int flags) override {
    return Trip("fstat") ? Fail() : SaveSystem::Fstatat(dir, path, st, flags);
  }
  ssize_t Readlinkat(int dir, const char* path, char* target, std::size_t size) override {
    return Trip("readlink") ? Fail() : SaveSystem::Readlinkat(dir, path, target, size);
  }
  int Faccessat(int dir, const char* path, int mode, int flags) override {
    return Trip("access") ? Fail() : SaveSystem::Faccessat(dir, path, mode, flags);
  }
  ssize_t Flistxattr(int fd, char* list, std::size_t size) override {
    return Trip("listxattr") ? Fail() : SaveSystem::Flistxattr(fd, list, size);
  }
  ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size) override {
    return Trip("getxattr") ? Fail() : SaveSystem::Fgetxattr(fd, name, value, size);
  }
  int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override {
    return Trip("setxattr") ? Fail() : SaveSystem::Fsetxattr(fd, name, value, size, flags);
  }
  int Fremovexattr(int fd, const char* name) override {
    return Trip("removexattr") ? Fail() : SaveSystem::Fremovexattr(fd, name);
  }
  int Flock(int fd, int operation) override {
    return Trip("flock") ? Fail() : SaveSystem::Flock(fd, operation);
  }
  int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
    // Without /proc, on a kernel that lets only CAP_DAC_READ_SEARCH link by descriptor.
    if (noLinkByDescriptor_) {
      errno = ENOENT;
      return -1;
    }
    if (Trip("linkat")) return Fail();
    const int result = SaveSystem::Linkat(fromDir, from, toDir, to, flags);
    // A link to the file's own name, not a temporary's, gives a new file its name as a rename
    // does.
    if (result == 0 && std::strstr(to, ".qeltcfg-") == nullptr) renamed_ = true;
    return result;
  }
  int Renameat(int fromDir, const char* from, int toDir, const char* to) override {
    if (Trip("rename")) return Fail();
    const int result = SaveSystem::Renameat(fromDir, from, toDir, to);
    if (result == 0) renamed_ = true;
    return result;
  }
  int Unlinkat(int dir, const char* path, int flags) override {
    return Trip("unlink") ? Fail() : SaveSystem::Unlinkat(dir, path, flags);
  }

  // An O_TMPFILE temporary cannot be given a name (no /proc, an older kernel): not counted.
  void RefuseLinkByDescriptor() { noLinkByDescriptor_ = true; }
  // Runs `action` right before the N-th call (counted as the fault is), instead of failing it:
  // another program acting at that moment of the save.
  void ActInsteadOfFailing(std::function<void(const std::string& call)> action) {
    action_ = std::move(action);
  }

 private:
  // Counts the call; true when it is the one to fail (a short write only hits writes).
  bool Trip(const char* call) {
    trace_.emplace_back(call);
    ++calls_;
    if (!failCall_.empty() && failCall_ == call && failedCall_ == "none") failAt_ = calls_;
    if (calls_ != failAt_) return false;
    failedCall_ = call;
    if (action_) {
      renamedBeforeFault_ = renamed_;
      action_(call);
      return false;
    }
    renamedBeforeFault_ = renamed_;
    const bool hit = error_ != 0 || std::strstr(call, "write") != nullptr;
    hit_ = hit;
    if (hit) trace_.back() += error_ == 0 ? "(short)" : "(" + std::string(strerrorname_np(error_)) + ")";
    return hit;
  }
  int Fail() {
    errno = error_;
    return -1;
  }

  int failAt_;
  int error_;
  bool noAnonymousFiles_;
  std::string failCall_;
  bool noLinkByDescriptor_ = false;
  std::function<void(const std::string&)> action_;
  int calls_ = 0;
  bool hit_ = false;
  bool renamed_ = false;
  bool renamedBeforeFault_ = false;
  std::string failedCall_ = "none";
  std::vector<std::string> trace_;
};

// Installs a save system for its lifetime, also when a test fails half-way.
class ScopedSaveSystem {
 public:
  explicit ScopedSaveSystem(qelt::profile::SaveSystem* system)
      : before_(qelt::profile::SetSaveSystemForTesting(system)) {}
  ~ScopedSaveSystem() { qelt::profile::SetSaveSystemForTesting(before_); }
  ScopedSaveSystem(const ScopedSaveSystem&) = delete;
  ScopedSaveSystem& operator=(const ScopedSaveSystem&) = delete;

 private:
  qelt::profile::SaveSystem* before_;
};

// The fault matrix's loop: `attempt(faulty, n)` sets up and runs the same save with `faulty`
// failing its n-th call, for n = 1, 2, ... until an attempt in which the fault no longer fires.
// True when that came (below 128 calls), false when it never did; nullopt when an attempt
// failed fatally or skipped the test, which then ends as that attempt left it.
inline std::optional<bool> EachFailingCall(
    int error, bool noAnonymousFiles, const std::function<void(FaultySaveSystem&, int)>& attempt) {
  for (int n = 1; n < 128; ++n) {
    FaultySaveSystem faulty(n, error, noAnonymousFiles);
    attempt(faulty, n);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return std::nullopt;
    if (!faulty.fired()) return true;
  }
  return false;
}

}  // namespace qelt::testing

#endif
