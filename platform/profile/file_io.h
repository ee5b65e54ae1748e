// Finding a profile file, reading it whole, and replacing it so that no failure or kill leaves
// it half written. Errors are errno values; 0 is success.
#ifndef QELTCFG_PLATFORM_PROFILE_FILE_IO_H
#define QELTCFG_PLATFORM_PROFILE_FILE_IO_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelt::profile {

// A descriptor that closes itself.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_;
};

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

// The stamp of what `st` describes.
FileStamp StampFrom(const struct stat& st);

// Where a path leads: the directory that holds the file, opened, and the file's name in it.
// Reads, stamps and saves all start from one, so they all see the same file. Symbolic links
// are followed as the kernel follows them with fs.protected_symlinks on, whatever the setting:
// a link in a sticky, world-writable directory only when it is the user's own or the
// directory owner's (EACCES otherwise), for every link of a chain; ELOOP after 40 links.
struct ResolvedPath {
  int error = 0;           // the file's directory cannot be reached, or a link is refused
  UniqueFd directory;      // O_PATH
  std::string name;        // in `directory`; never a link when it exists
  FileStamp stamp;         // of what the name is now; exists false when there is nothing
  mode_t type = 0;         // its S_IFMT bits
};
ResolvedPath ResolvePath(const std::filesystem::path& path);

// What stands at the path when it is no file that Windows could open: EISDIR for a directory,
// EINVAL for a FIFO or device, ELOOP for a loop of links, EFBIG for a file too large to hold.
// 0 for a file or for nothing. Told from what the path is, for a read may fail for a while and
// then pass.
int NoFileAt(const ResolvedPath& at);

// 0 when `dir` leads to a directory, links followed as ResolvePath follows them; otherwise
// why not: ENOENT, ENOTDIR, EACCES for a link refused, ELOOP. The same whatever the kernel's
// fs.protected_symlinks says. The API's lookup on every call, made with the real system calls
// whatever table a test set for the file's own.
int DirectoryError(const std::filesystem::path& dir);

// A profile file larger than this is not held in memory: it reads as empty and is never saved
// over (EFBIG). Windows' own profile files end at 64 KB; this leaves room for any real one.
inline constexpr off_t kLargestFile = off_t{1} << 30;

// Bytes read from a file, in a buffer that nothing fills before the read does: a string would
// be zero-filled first, writing every byte of a large file twice.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  std::string_view view() const { return {data_.get(), size_}; }
  // Room for `capacity` bytes, the first `kept` of them those held now; the bytes after them
  // are left as the memory had them.
  void Reserve(std::size_t capacity, std::size_t kept);
  char* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  // The first `size` bytes of the room are the bytes (size <= capacity).
  void SetSize(std::size_t size) { size_ = size; }

 private:
  // Room of a large file begins on a boundary of huge pages, so that all of it can be made of
  // them.
  struct Free {
    std::align_val_t alignment;
    void operator()(char* data) const { ::operator delete[](data, alignment); }
  };
  std::unique_ptr<char[], Free> data_{nullptr, Free{std::align_val_t{1}}};
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct FileRead {
  int error = 0;  // ENOENT: no file; EISDIR or EINVAL: not a regular file; EFBIG: too large
  FileBytes bytes;
  FileStamp stamp;
  // The file's change time was already older than the clock's tick when it was read, so any
  // later write changes the stamp: an unchanged stamp then means unchanged bytes.
  bool settled = false;
};
// Told of a read's progress: the bytes read so far (valid until it returns) and the stamp of
// the file they are read from; only while more of the file is to come.
using ReadProgress = std::function<void(std::string_view readSoFar, const FileStamp& stamp)>;
// Reads a regular file whole. Never opens a FIFO or device for good: it is refused, not read.
// With `progress`, a huge page at a time, told of each.
FileRead ReadWholeFile(const ResolvedPath& at, const ReadProgress* progress = nullptr);
// Pieces of `bytes` for the reads that tell of their progress, so that a test file of a few
// lines comes in several; 0 sets them back.
void SetReadPieceForTesting(std::size_t bytes);
// The same, but when the file holds exactly `known` it is compared in small chunks and not
// kept: `same` is then true and `bytes` empty.
struct FileCompare : FileRead {
  bool same = false;
};
FileCompare ReadFileUnlessSame(const ResolvedPath& at, std::string_view known);

// The bytes that another program appended to a file after `known`, when it did only that.
struct FileTail {
  int error = 0;
  bool appended = false;  // the file is `known` and then `bytes`
  std::string bytes;
  FileStamp stamp;
};
// Compares the file's beginning with `known` in small chunks and reads only what follows.
FileTail ReadAppendedTail(const ResolvedPath& at, std::string_view known);

// What a save writes, and what it was made from.
struct SaveContent {
  std::vector<std::string_view> pieces;  // the new file
  std::vector<std::string_view> old;     // the disk's bytes they were made from
  FileStamp stamp;                       // of the file those bytes were read from
  bool unchanged = false;                // the disk already holds exactly `pieces`
  // The disk's bytes were read again because another program changed the file after the
  // cache read it: a last line without a break may be one it is still writing.
  bool changedSinceRead = false;
  std::shared_ptr<const std::string> owned;  // bytes of `pieces` that nothing else holds
};
// Reads the file again after it changed during the save, and makes the save's content anew
// from what is on disk now. 0, or the errno of the read.
using Remerge = std::function<int(SaveContent& content)>;

// Replaces the file `at` with `content`, or creates it. Right before the new file takes the
// name, the disk is checked again; when it changed, `remerge` makes the content again (a few
// times at most) and only what differs is written again. On failure the file holds what it
// held, and no temporary is left; once the new file has the name, the save has succeeded.
int SaveWholeFile(const ResolvedPath& at, SaveContent& content, const Remerge& remerge);

// Forgets what saves learnt about this system (that an anonymous temporary cannot be named).
void ForgetSaveProbesForTesting();

// Removes temporaries of the file at `at` left by a process that no longer runs (killed
// between naming its temporary and the rename).
void RemoveStaleTemporaries(const ResolvedPath& at);

}  // namespace qelt::profile

#endif
