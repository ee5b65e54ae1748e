// The system calls of the profile engine's file side: finding, reading and saving a file. The
// engine makes every one of them through the table in use, so that tests can fail any one;
// each returns what the system call returns and sets errno.
#ifndef QELTCFG_PLATFORM_PROFILE_SAVE_SYSTEM_H
#define QELTCFG_PLATFORM_PROFILE_SAVE_SYSTEM_H

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace qelt::profile {

class SaveSystem {
 public:
  virtual ~SaveSystem() = default;
  // The directories on the way to a file, the file for reading, rewriting in place or copying
  // its attributes, the temporary (O_TMPFILE or O_CREAT|O_EXCL), and the directory opened for
  // its fsync.
  virtual int Openat(int dir, const char* path, int flags, mode_t mode);
  // A directory of the path opened in one call when no link lies on the way (openat2).
  virtual int Openat2(int dir, const char* path, const open_how* how);
  virtual ssize_t Read(int fd, void* data, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
  // A rewrite in place writes its whole content in one call, so that no other program's write
  // can land between two of its own.
  virtual ssize_t Pwritev(int fd, const iovec* pieces, int count, off_t offset);
  // The holes of a file (SEEK_HOLE, SEEK_DATA), filled before a rewrite in place where the
  // file system cannot reserve space.
  virtual off_t Lseek(int fd, off_t offset, int whence);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  virtual int Ftruncate(int fd, off_t size);
  // Reserves the space of a rewrite in place.
  virtual int Fallocate(int fd, int mode, off_t offset, off_t size);
  // fstat (path "" with AT_EMPTY_PATH) and fstatat: what a name is, the file's owner and stamp.
  virtual int Fstatat(int dir, const char* path, struct stat* st, int flags);
  virtual ssize_t Readlinkat(int dir, const char* path, char* target, std::size_t size);
  // Whether the user may write the file that a rename would replace without asking.
  virtual int Faccessat(int dir, const char* path, int mode, int flags);
  // The extended attributes that a replacement copies from the file it replaces.
  virtual ssize_t Flistxattr(int fd, char* list, std::size_t size);
  virtual ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
  virtual int Fremovexattr(int fd, const char* name);
  // A save holds its temporary locked, so that another can tell it from one a kill left.
  virtual int Flock(int fd, int operation);
  // Gives an O_TMPFILE temporary its name beside the target.
  virtual int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
  virtual int Renameat(int fromDir, const char* from, int toDir, const char* to);
  // Removes a named temporary that a failed save leaves, or one a killed process left.
  virtual int Unlinkat(int dir, const char* path, int flags);
};

// Makes the engine use `system` for its file calls (nullptr: the real system calls) until the
// next call; returns the table used before. The caller keeps `system` alive meanwhile.
SaveSystem* SetSaveSystemForTesting(SaveSystem* system);

}  // namespace qelt::profile

#endif
