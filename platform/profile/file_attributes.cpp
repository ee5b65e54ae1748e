// What a replacement keeps of the file it replaces: owner, group, mode, extended attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

// The errno of a call that could not keep an attribute: where the user may not (or the file
// system cannot), kKeepsTooLittle, so that the file is rewritten in place instead; any other
// failure (EIO, ENOSPC, a quota) is the save's.
int CannotKeep(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP ? kKeepsTooLittle : error;
}

// The names of the extended attributes of `fd`, into `out`. 0 or the errno.
int AttributeNames(SaveSystem& sys, int fd, std::set<std::string>& out) {
  std::string list;
  for (;;) {
    const ssize_t size = sys.Flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;  // a file system without any
    if (size == 0) return 0;
    list.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t n = sys.Flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: grew meanwhile, ask again
  }
  for (std::size_t i = 0; i < list.size();) {
    const std::size_t end = list.find('\0', i);
    out.emplace(list.substr(i, end - i));
    i = end == std::string::npos ? list.size() : end + 1;
  }
  return 0;
}

// The value of one attribute of `fd`. 0 or the errno (ENODATA: it went meanwhile).
int AttributeValue(SaveSystem& sys, int fd, const std::string& name, std::string& out) {
  ssize_t n;
  do {
    n = sys.Fgetxattr(fd, name.c_str(), nullptr, 0);
    if (n < 0) return errno;
    out.assign(static_cast<std::size_t>(n), '\0');
    n = sys.Fgetxattr(fd, name.c_str(), out.data(), out.size());
  } while (n < 0 && errno == ERANGE);
  if (n < 0) return errno;
  out.resize(static_cast<std::size_t>(n));
  return 0;
}

// Copies the extended attributes of the old file (user.*, ACLs, ...) onto the replacement,
// and takes away those that the replacement got from its directory but the old file lacks
// (an inherited default ACL). kKeepsTooLittle when one cannot be copied or read.
int CopyAttributes(SaveSystem& sys, const ResolvedPath& at, int to) {
  UniqueFd from(sys.Openat(at.directory.get(), at.name.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (from.get() < 0) return CannotKeep(errno);  // a file the user may write but not read
  std::set<std::string> theirs, ours;
  if (int error = AttributeNames(sys, from.get(), theirs)) return CannotKeep(error);
  if (int error = AttributeNames(sys, to, ours)) return CannotKeep(error);
  for (const std::string& name : theirs) {
    std::string wanted, had;
    if (int error = AttributeValue(sys, from.get(), name, wanted)) {
      if (error == ENODATA) continue;  // removed since it was listed
      return CannotKeep(error);
    }
    // One the new file already has as it should (a security label) is not set again, which
    // could need a right the user lacks.
    if (ours.contains(name) && AttributeValue(sys, to, name, had) == 0 && had == wanted) continue;
    if (sys.Fsetxattr(to, name.c_str(), wanted.data(), wanted.size(), 0) != 0) return CannotKeep(errno);
  }
  for (const std::string& name : ours) {
    if (!theirs.contains(name) && sys.Fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
      return CannotKeep(errno);
  }
  return 0;
}

}  // namespace

// Gives the replacement the old file's owner, group, mode and extended attributes, before
// anything is written into it. kKeepsTooLittle when the user may not (another's file, a group
// the user is not in, a set-group-ID bit the kernel would drop).
int KeepWhatTheFileHad(SaveSystem& sys, const ResolvedPath& at, int fd, const struct stat& old) {
  struct stat now;
  if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      sys.Fchown(fd, old.st_uid, old.st_gid) != 0)
    return errno == EPERM ? kKeepsTooLittle : errno;
  // Set after the owner, since chown clears the set-ID bits.
  if (sys.Fchmod(fd, old.st_mode & 07777) != 0) return errno == EPERM ? kKeepsTooLittle : errno;
  if (int error = CopyAttributes(sys, at, fd)) return error;
  if (old.st_mode & (S_ISGID | S_ISUID)) {
    if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
    if ((now.st_mode & 07777) != (old.st_mode & 07777)) return kKeepsTooLittle;
  }
  return 0;
}

}  // namespace qelt::profile
