// Real faults for the tests of saving: a child process with mounts of its own (a tiny tmpfs
// that fills up, a read-only bind mount), the immutable flag, and an unprivileged user. Each
// reports what the machine does not allow, so that the test can skip with the reason.
//
// Mounts are made only inside a child's private mount namespace, so they end with the child
// whatever happens; the immutable flag lives on the inode and is cleared by ImmutableFlag's
// destructor in the test process.
#ifndef QELTCFG_TESTS_SUPPORT_FAULT_ENV_H
#define QELTCFG_TESTS_SUPPORT_FAULT_ENV_H

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::testing {

// A report that starts with this is no failure: the machine does not allow the case.
inline constexpr std::string_view kSkipMark = "SKIP: ";

inline std::string SkipReport(const std::string& reason) { return std::string(kSkipMark) + reason; }
inline bool IsSkip(const std::string& report) { return report.starts_with(kSkipMark); }

// True under CI (CI=true), where a test that cannot set up what it needs fails instead of
// skipping.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// GTEST_SKIP(), except under CI, where the machine is to allow what the test needs: there the
// test fails with the reason streamed into it.
#define QELT_SKIP_OR_FAIL()                                                                   \
  return ::testing::internal::AssertHelper(                                                   \
             ::qelt::testing::UnderCi() ? ::testing::TestPartResult::kFatalFailure            \
                                        : ::testing::TestPartResult::kSkip,                   \
             __FILE__, __LINE__,                                                              \
             ::qelt::testing::UnderCi() ? "Needed under CI, so not skipped" : "Skipped") =    \
             ::testing::Message()

// A child's report (of RunInChild) as the test's outcome: skipped with its reason (failed
// under CI), or expected to be empty.
#define EXPECT_CHILD_REPORT(report)                                                         \
  do {                                                                                      \
    const std::string report_ = (report);                                                   \
    if (::qelt::testing::IsSkip(report_))                                                   \
      QELT_SKIP_OR_FAIL() << report_.substr(::qelt::testing::kSkipMark.size());             \
    EXPECT_EQ(report_, "");                                                                 \
  } while (0)

inline std::string ErrnoText(int error) {
  return std::string(strerrorname_np(error) ? strerrorname_np(error) : "?") + " (" +
         std::strerror(error) + ")";
}

// What went wrong in a child, one line each; empty when all held.
class Problems {
 public:
  // Returns `ok`, so that a caller can stop at a failed precondition.
  bool Check(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
    return ok;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Runs `body` in a forked child and returns its report: "" when all held, a SkipReport, or
// the problems found. A child killed by a signal, or one that never reported, is a problem.
inline std::string RunInChild(const std::function<std::string()>& body) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return SkipReport("no pipe: " + ErrnoText(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return SkipReport("cannot fork: " + ErrnoText(errno));
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {  // never back into the test runner of the parent's copy
      report = std::string("the child threw: ") + e.what();
    } catch (...) {
      report = "the child threw";
    }
    if (report.empty()) report = "OK";
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(pipefd[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no gtest teardown, no static destructors of the parent's state
  }
  ::close(pipefd[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child died (wait status " + std::to_string(status) + ") after: " + report;
  if (report == "OK") return "";
  return report.empty() ? "the child reported nothing" : report;
}

// Gives this process a mount namespace of its own, private all the way down, so that its
// mounts are seen by nobody else and end with it. "" on success, else the reason.
inline std::string EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS): " + ErrnoText(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "making / private: " + ErrnoText(errno);
  return "";
}

// A tmpfs of `bytes` over `dir` (in a private mount namespace). "" or the reason.
inline std::string MountTinyTmpfs(const std::filesystem::path& dir, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return "mount -t tmpfs: " + ErrnoText(errno);
  return "";
}

// A small file system of `type` ("ext2", "ext4") with blocks of `blockSize` bytes, made with
// mkfs in the image file `image` of `bytes` and mounted on `dir` through a loop device (in a
// private mount namespace: the mount, and with it the loop device, ends with the process).
// "" or what the machine lacks: root, e2fsprogs' mkfs, a loop device.
inline std::string MountSmallFileSystem(const std::filesystem::path& image, const std::filesystem::path& dir,
                                        const std::string& type, int blockSize, std::size_t bytes) {
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) return "no image file: " + ErrnoText(errno);
    ::close(fd);
  }
  const std::string mkfs = "mkfs." + type + " -q -F -m 0 -b " + std::to_string(blockSize) + " " +
                           image.string() + " >/dev/null 2>&1";
  if (std::system(mkfs.c_str()) != 0) return "mkfs." + type + " failed (the package e2fsprogs)";
  const std::string mount = "mount -t " + type + " -o loop " + image.string() + " " + dir.string() + " 2>&1";
  if (std::system(mount.c_str()) != 0)
    return "mount -o loop failed: a loop device (/dev/loop-control) and root are needed";
  return "";
}

// Fills the file system of `dir` to the last block with the file `name`.
inline void FillFileSystem(const std::filesystem::path& dir, const char* name) {
  const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  static const char kBlock[4096] = {'f'};
  for (std::size_t chunk = sizeof kBlock; chunk > 0; chunk /= 2) {
    while (::write(fd, kBlock, chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  ::fsync(fd);
  ::close(fd);
}

// `dir` bound over itself read-only (in a private mount namespace). "" or the reason.
inline std::string BindReadOnly(const std::filesystem::path& dir) {
  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "mount --bind: " + ErrnoText(errno);
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return "remount,ro,bind: " + ErrnoText(errno);
  return "";
}

inline std::string RemountWritable(const std::filesystem::path& dir) {
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
    return "remount,rw,bind: " + ErrnoText(errno);
  return "";
}

// Sets or clears the immutable flag (chattr +i / -i) of a file or directory; 0 or the errno
// (EPERM without CAP_LINUX_IMMUTABLE, ENOTTY or EOPNOTSUPP where the file system has none).
inline int SetImmutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

// The immutable flag on `path` for the object's lifetime; cleared again even when the test
// fails half-way, so that nothing undeletable is left behind.
class ImmutableFlag {
 public:
  explicit ImmutableFlag(std::filesystem::path path)
      : path_(std::move(path)), error_(SetImmutable(path_, true)) {}
  ~ImmutableFlag() { Clear(); }
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;

  int error() const { return error_; }  // 0: the flag is set
  void Clear() {
    if (error_ == 0 && !cleared_) cleared_ = SetImmutable(path_, false) == 0;
  }

 private:
  std::filesystem::path path_;
  int error_;
  bool cleared_ = false;
};

// The machine's fs.protected_symlinks set to `value` for the object's lifetime and put back
// after. The setting is the whole machine's, so tests that set it take turns through a lock.
class ProtectedSymlinksSetting {
 public:
  explicit ProtectedSymlinksSetting(int value) {
    lock_ = ::open("/tmp/qeltcfg-protected-symlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    before_ = Read();
    if (before_ < 0) {
      error_ = "cannot read " + std::string(kPath);
    } else if (before_ != value && !Write(value)) {
      error_ = "cannot set fs.protected_symlinks to " + std::to_string(value) + ": " + ErrnoText(errno);
      before_ = -1;
    }
  }
  ~ProtectedSymlinksSetting() {
    if (before_ >= 0 && Read() != before_) Write(before_);
    if (lock_ >= 0) ::close(lock_);
  }
  ProtectedSymlinksSetting(const ProtectedSymlinksSetting&) = delete;
  ProtectedSymlinksSetting& operator=(const ProtectedSymlinksSetting&) = delete;

  const std::string& error() const { return error_; }  // empty: the setting is in place

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  static int Read() {
    const int fd = ::open(kPath, O_RDONLY | O_CLOEXEC);
    char c = 0;
    const bool ok = fd >= 0 && ::read(fd, &c, 1) == 1;
    if (fd >= 0) ::close(fd);
    return ok && c >= '0' && c <= '9' ? c - '0' : -1;
  }
  static bool Write(int value) {
    const int fd = ::open(kPath, O_WRONLY | O_CLOEXEC);
    const char c = static_cast<char>('0' + value);
    const bool ok = fd >= 0 && ::write(fd, &c, 1) == 1;
    if (fd >= 0) ::close(fd);
    return ok;
  }
  int lock_ = -1;
  int before_ = -1;
  std::string error_;
};

// Makes this process user `uid` and group `gid` with the supplementary `groups`, so that
// permission bits count again. "" or the reason. Only for a child: it cannot be undone.
inline std::string BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {}) {
  if (::setgroups(groups.size(), groups.data()) != 0 && ::geteuid() == 0)
    return "setgroups: " + ErrnoText(errno);
  if (::setresgid(gid, gid, gid) != 0) return "setresgid: " + ErrnoText(errno);
  if (::setresuid(uid, uid, uid) != 0) return "setresuid: " + ErrnoText(errno);
  return "";
}

// User and group 65534 with no supplementary groups.
inline std::string BecomeNobody() { return BecomeUser(65534, 65534); }

}  // namespace qelt::testing

#endif
