// A profile file read on a thread of its own while the process starts, so that the first call
// that needs it finds it read.
#ifndef QELTCFG_PLATFORM_PROFILE_READ_AHEAD_H
#define QELTCFG_PLATFORM_PROFILE_READ_AHEAD_H

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile/document.h"
#include "platform/profile/file_io.h"

namespace qelt::profile {

// What the read ahead found: the file as ReadWholeFile read it, its bytes in `disk`; a document
// of them in which the section named was looked for; and the stamp that the path had before
// the read, as a read of the cache takes it.
struct ReadAhead {
  FileRead read;
  std::shared_ptr<const FileBytes> disk;
  std::optional<Document> document;  // none when the read failed
  FileStamp pathStamp;
};

// The lines of the section that the read ahead looks for, read before the rest of the file, and
// the stamp of the file they were read from: its header line and the lines up to the next
// header. The first key of a name in the first section of that name is found there whatever
// the rest of the file holds.
struct EarlySection {
  std::shared_ptr<const std::string> lines;
  FileStamp stamp;
};

// Those lines, when the read ahead of the file at `path` looks for `section` and finds it
// before the end of the file: waits for them or for the read's end. None when nothing is read
// ahead of that file or that section, when the file ends first (or begins with a byte-order
// mark), or when the read is taken.
std::optional<EarlySection> TakeEarlySection(const std::filesystem::path& path,
                                             std::string_view section);

// What was read ahead of the file at `path`, taken once: waits for the read when it is of a
// file of that name. None when nothing was read ahead of that file (or it is taken).
std::optional<ReadAhead> TakeReadAhead(const std::filesystem::path& path);

// Waits for a read ahead and forgets it.
void ForgetReadAhead();

}  // namespace qelt::profile

#endif
