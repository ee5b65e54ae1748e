// Reading a profile file whole, and replacing it so that no failure or kill leaves it half
// written. Errors are errno values; 0 is success.
#ifndef QELTCFG_PLATFORM_PROFILE_FILE_IO_H
#define QELTCFG_PLATFORM_PROFILE_FILE_IO_H

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qelt::profile {

// What tells that a file changed on disk without reading it.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& other) const;
};
FileStamp StampOf(const std::filesystem::path& path);

struct FileRead {
  int error = 0;  // ENOENT: no file; EISDIR or EINVAL: not a regular file
  std::string bytes;
  FileStamp stamp;
};
// Reads a regular file whole. Never opens a FIFO or device for good: it is refused, not read.
FileRead ReadWholeFile(const std::filesystem::path& path);
// The same, but when the file holds exactly `known` it is compared in small chunks and not
// kept: `same` is then true and `bytes` empty.
struct FileCompare : FileRead {
  bool same = false;
};
FileCompare ReadFileUnlessSame(const std::filesystem::path& path, std::string_view known);

// The file that a chain of symbolic links ends at (the path itself when it is no link). The
// target need not exist. ELOOP after 40 links, as the kernel counts.
int FollowLinks(const std::filesystem::path& path, std::filesystem::path& target);

// Replaces the file `target` (not a link) with the pieces `bytes`, or creates it. `old` is what the file
// holds now (empty when there is none), used to restore a file rewritten in place. On failure
// the file holds `old` (or, when only the directory's flush failed, `bytes`), and no temporary
// is left.
int SaveWholeFile(const std::filesystem::path& target, std::span<const std::string_view> bytes,
                  std::string_view old);

}  // namespace qelt::profile

#endif
