// What the parts of the file side share: the table of system calls that saves go through, and
// the helpers of writing. Only the file side's own sources include this.
#ifndef QELTCFG_PLATFORM_PROFILE_FILE_IO_INTERNAL_H
#define QELTCFG_PLATFORM_PROFILE_FILE_IO_INTERNAL_H

#include <sys/stat.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/profile/file_io.h"
#include "platform/profile/profile.h"

namespace qelt::profile {

// The system calls that saves make: the real ones, or a test's table.
SaveSystem& CurrentSaveSystem();
// The real ones, whatever a test set.
SaveSystem& RealSaveSystem();

// How often a save makes its content again because the file changed during the save.
inline constexpr int kMaxRemerges = 16;

// Returned inside the save path when the replacement cannot keep the file's owner, group,
// mode or extended attributes: the file is then rewritten in place instead.
inline constexpr int kKeepsTooLittle = -1;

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

// Gives the replacement `fd` the old file's owner, group, mode and extended attributes, before
// anything is written into it. kKeepsTooLittle when the user may not.
int KeepWhatTheFileHad(SaveSystem& sys, const ResolvedPath& at, int fd, const struct stat& old);

// Rewrites the existing file of `at` in place with `content`.
int RewriteInPlace(SaveSystem& sys, const ResolvedPath& at, SaveContent& content,
                   const Remerge& remerge);

}  // namespace qelt::profile

#endif
