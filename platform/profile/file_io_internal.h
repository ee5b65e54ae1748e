// What the parts of the file side share: the table of system calls that saves go through, and
// the helpers of writing. Only the file side's own sources include this.
#ifndef QELTCFG_PLATFORM_PROFILE_FILE_IO_INTERNAL_H
#define QELTCFG_PLATFORM_PROFILE_FILE_IO_INTERNAL_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/file_io.h"
#include "platform/profile/profile.h"

namespace qelt::profile {

// The system calls that the file side makes: the real ones, or a test's table.
SaveSystem& CurrentSaveSystem();
// The real ones, whatever the table: for the API's lookups, which are not a save's.
SaveSystem& RealSaveSystem();

// ResolvePath, through `sys`.
ResolvedPath ResolvePathWith(SaveSystem& sys, const std::filesystem::path& path);

// How often a save makes its content again because the file changed during the save.
inline constexpr int kMaxRemerges = 16;

// Returned inside the save path when the replacement cannot keep the file's owner, group,
// mode or extended attributes: the file is then rewritten in place instead.
inline constexpr int kKeepsTooLittle = -1;

// Returned by a rewrite in place whose file lost its name to another file (renamed over it)
// once it was written: the save is made again onto what the name leads to now.
inline constexpr int kNameMoved = -3;

int NotRegularError(mode_t mode);

// The closing of a descriptor whose path already failed: its own error would hide the first.
void CloseQuietly(int fd);

std::size_t TotalSize(const std::vector<std::string_view>& pieces);

// The length of the bytes that two lists of pieces begin with alike.
std::size_t CommonPrefix(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b);

// Writes the bytes of the pieces from byte `from` on: a short write goes on with the rest,
// EINTR is tried again. Positioned writes put them at their offset in the file; plain ones
// where the file's offset is.
int WriteAll(SaveSystem& sys, int fd, const std::vector<std::string_view>& pieces,
             bool positioned, std::size_t from = 0);

// EFBIG when a file of `size` bytes could be written only in part: beyond `ulimit -f` the
// kernel sends SIGXFSZ and then refuses, so such a save is refused before anything is written.
int CheckSizeLimit(std::size_t size);

// EFBIG when a save's result of `size` bytes could not be written (CheckSizeLimit) or would
// be larger than the engine reads (kLargestFile): it would read as no file the next time.
int CheckResultSize(std::size_t size);

// Gives the replacement `fd` the old file's owner, group, mode and extended attributes, before
// anything is written into it. kKeepsTooLittle when the user may not.
int KeepWhatTheFileHad(SaveSystem& sys, const ResolvedPath& at, int fd, const struct stat& old);

// Creates the temporary of a save that cannot take an anonymous one, under the user's name
// for it (`temp`), locked. The descriptor, or -1 with errno.
int CreateNamedTemporary(SaveSystem& sys, const ResolvedPath& at, mode_t mode, std::string& temp);

// Gives the anonymous temporary `fd`, already locked, its name beside the file of `at`
// (`temp`). 0, ENOENT when this system offers no way, or the errno.
int NameTemporary(SaveSystem& sys, const ResolvedPath& at, int fd, std::string& temp);
// Gives the anonymous temporary `fd` the file's own name, where there is no file: the new file
// appears whole in one step. 0, EEXIST when a file has taken the name meanwhile, ENOENT when
// this system offers no way, or the errno.
int NameAsTheFile(SaveSystem& sys, const ResolvedPath& at, int fd);

// Where the file changed after it was read and ends in a line without a break (one another
// program may still be writing), moves the lines the save adds after it to before it, so that
// it stays the last line; `content` then owns its bytes.
void KeepUnfinishedLastLine(SaveContent& content);

// Rewrites the existing file of `at` in place with `content`.
int RewriteInPlace(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                   const Remerge& remerge);

}  // namespace qelt::profile

#endif
