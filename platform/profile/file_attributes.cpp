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

// Copies the extended attributes of the old file (user.*, ACLs, ...) onto the replacement,
// and takes away those that the replacement got from its directory but the old file lacks
// (an inherited default ACL). kKeepsTooLittle when one cannot be copied.
int CopyAttributes(const ResolvedPath& at, int to) {
  UniqueFd from(::openat(at.directory.get(), at.name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return kKeepsTooLittle;
  auto names = [](int fd, std::set<std::string>& out) -> bool {
    std::string list;
    for (;;) {
      const ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return errno == ENOTSUP;
      if (size == 0) return true;
      list.assign(static_cast<std::size_t>(size), '\0');
      const ssize_t n = ::flistxattr(fd, list.data(), list.size());
      if (n >= 0) {
        list.resize(static_cast<std::size_t>(n));
        break;
      }
      if (errno != ERANGE) return false;  // grew meanwhile: ask again
    }
    for (std::size_t i = 0; i < list.size();) {
      const std::size_t end = list.find('\0', i);
      out.emplace(list.substr(i, end - i));
      i = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
  };
  auto value = [](int fd, const std::string& name, std::string& out) -> bool {
    ssize_t n;
    do {
      n = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (n < 0) return false;
      out.assign(static_cast<std::size_t>(n), '\0');
      n = ::fgetxattr(fd, name.c_str(), out.data(), out.size());
    } while (n < 0 && errno == ERANGE);
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  };
  std::set<std::string> theirs, ours;
  if (!names(from.get(), theirs) || !names(to, ours)) return kKeepsTooLittle;
  for (const std::string& name : theirs) {
    std::string wanted, had;
    if (!value(from.get(), name, wanted)) return kKeepsTooLittle;
    // One the new file already has as it should (a security label) is not set again, which
    // could need a right the user lacks.
    if (ours.contains(name) && value(to, name, had) && had == wanted) continue;
    if (::fsetxattr(to, name.c_str(), wanted.data(), wanted.size(), 0) != 0) return kKeepsTooLittle;
  }
  for (const std::string& name : ours)
    if (!theirs.contains(name) && ::fremovexattr(to, name.c_str()) != 0) return kKeepsTooLittle;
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
  if (int error = CopyAttributes(at, fd)) return error;
  if (old.st_mode & (S_ISGID | S_ISUID)) {
    if (sys.Fstatat(fd, "", &now, AT_EMPTY_PATH) != 0) return errno;
    if ((now.st_mode & 07777) != (old.st_mode & 07777)) return kKeepsTooLittle;
  }
  return 0;
}

}  // namespace qelt::profile
