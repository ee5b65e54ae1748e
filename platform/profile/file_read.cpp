// Reading a profile file: whole, or compared with what is known of it in small chunks.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <limits>
#include <optional>
#include <string>

#include "platform/profile/file_io.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

// The processor time this thread has used.
std::chrono::nanoseconds ThreadTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Huge pages where the system has them: a buffer this large or larger begins on their boundary.
constexpr std::size_t kHugePage = 2 << 20;

// A read that tells of its progress reads this much at a time: a huge page.
constexpr std::size_t kReadPiece = kHugePage;
std::size_t g_readPiece = kReadPiece;

// Makes the pages of a fresh buffer present before it is filled: a few calls instead of a page
// fault for every 4 KB page, which took most of the time of reading a large file. Huge pages
// where the system offers them, while they come at their usual speed: on a virtual machine
// that hands free memory back to its host (free page reporting, in blocks of 2 MiB or more),
// each huge page made of such memory waits for the host to back it again, 20 to 30 times as
// long as usual (a 50 MB buffer: 70 ms instead of 3), while small pages come from blocks too
// small to be handed back. So the buffer is made a huge page at a time, and once two in a row
// take longer than small pages would, the rest of it is made of small pages. Only hints:
// without them the pages fault in as they are touched.
class PagesAhead {
 public:
  PagesAhead(char* data, std::size_t size) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (size < kWorthIt || pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    next_ = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    end_ = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end_ <= next_) {
      Stop();
      return;
    }
#ifdef MADV_HUGEPAGE
    ::madvise(At(next_), end_ - next_, MADV_HUGEPAGE);
#endif
  }

  // Makes the pages present up to `through` bytes from the buffer's start, or a little beyond,
  // to the next boundary of huge pages.
  void Through(const char* data, std::size_t through) {
    const std::uintptr_t until =
        std::min(end_, (reinterpret_cast<std::uintptr_t>(data) + through + kHugePage - 1) & ~(kHugePage - 1));
#ifdef MADV_POPULATE_WRITE
    if (smallPages_) {
      if (next_ < until && ::madvise(At(next_), until - next_, MADV_POPULATE_WRITE) != 0) {
        Stop();
        return;
      }
      next_ = std::max(next_, until);
      return;
    }
    // Each chunk ends on a boundary of huge pages; only a whole one is timed, since the bytes
    // before the first boundary and after the last are small pages anyway. A slow one alone is
    // no sign: the free memory that the host has taken back lies together, and a buffer of small
    // pages would eat the huge ones that the next large buffer could have had.
    while (next_ < until) {
      const std::uintptr_t chunkEnd = std::min<std::uintptr_t>(end_, (next_ + kHugePage) & ~(kHugePage - 1));
      const std::chrono::nanoseconds before = ThreadTime();
      if (::madvise(At(next_), chunkEnd - next_, MADV_POPULATE_WRITE) != 0) {
        Stop();
        return;
      }
      if (chunkEnd - next_ == kHugePage)
        slowInARow_ = ThreadTime() - before > kSlowHugePage ? slowInARow_ + 1 : 0;
      next_ = chunkEnd;
      if (slowInARow_ == 2 && next_ < end_) {
#ifdef MADV_NOHUGEPAGE
        ::madvise(At(next_), end_ - next_, MADV_NOHUGEPAGE);
#endif
        smallPages_ = true;
        Through(data, through);
        return;
      }
    }
#else
    (void)data;
    (void)through;
#endif
  }

 private:
  // Below it, the read's own page faults cost about as much, and leave the process's map to the
  // other threads: a call that makes pages present holds it while it runs, and a thread that
  // maps files meanwhile (fontconfig, as the program starts) waits. (A 1 MB file read so beside
  // fontconfig: the first frame 0.98x of its time with the pages made present first.)
  static constexpr std::size_t kWorthIt = 4 << 20;
  // Small pages make 2 MiB present in 0.7 to 1 ms, a huge page takes 0.1 ms, and 3 to 4 ms when
  // it waits on the host.
  static constexpr std::chrono::nanoseconds kSlowHugePage = std::chrono::milliseconds(1);
  static void* At(std::uintptr_t address) { return reinterpret_cast<void*>(address); }
  // Nothing more is made present: the pages fault in as they are touched.
  void Stop() { next_ = end_ = 0; }

  std::uintptr_t next_ = 0;  // present below it, from the first page
  std::uintptr_t end_ = 0;
  int slowInARow_ = 0;
  bool smallPages_ = false;
};

// A later write gives the file another change time. Time stamps come from the kernel's coarse
// clock and are rounded to the file system's grain: a file system that keeps nanoseconds gets
// a margin of a few ticks, one that keeps whole seconds (FAT keeps two) one of two seconds.
bool IsSettled(const struct stat& st) {
  timespec now;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  const long long margin = st.st_ctim.tv_nsec != 0 ? 20'000'000LL : 2'000'000'000LL;
  const long long changed = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return changed + margin < now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Opens the file of `at` for reading, never through a link and never waiting on a FIFO, and
// checks that it is a regular file that fits in memory. The descriptor, or none with `error`.
UniqueFd OpenForReading(SaveSystem& sys, const ResolvedPath& at, struct stat& st, int& error) {
  if (at.error) {
    error = at.error;
    return UniqueFd();
  }
  UniqueFd fd(sys.Openat(at.directory.get(), at.name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (fd.get() < 0) {
    error = errno;
  } else if (sys.Fstatat(fd.get(), "", &st, AT_EMPTY_PATH) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = NotRegularError(st.st_mode);
  } else if (st.st_size > kLargestFile) {
    error = EFBIG;
  } else {
    return fd;
  }
  return UniqueFd();
}

// One read, tried again on EINTR.
ssize_t ReadSome(SaveSystem& sys, int fd, char* data, std::size_t size) {
  ssize_t n;
  while ((n = sys.Read(fd, data, size)) < 0 && errno == EINTR) {
  }
  return n;
}

// Reads the next bytes of `fd` in chunks that stay in the processor's cache (no second copy of
// a large file in memory) and compares them with `known`: `same` when they are `known`. 0, or
// the errno of the read.
int CompareWith(SaveSystem& sys, int fd, std::string_view known, bool& same) {
  char chunk[64 * 1024];
  std::size_t done = 0;
  same = false;
  while (done < known.size()) {
    const ssize_t n = ReadSome(sys, fd, chunk, std::min(sizeof chunk, known.size() - done));
    if (n < 0) return errno;
    if (n == 0 || std::memcmp(chunk, known.data() + done, static_cast<std::size_t>(n)) != 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  same = true;
  return 0;
}

// Reads the opened file `fd` whole into `result.bytes`; with `progress`, a piece at a time,
// telling it of each piece.
void ReadAll(SaveSystem& sys, int fd, const struct stat& st, FileRead& result,
             const ReadProgress* progress) {
  FileBytes& bytes = result.bytes;
  // The size is a hint: the file may grow or shrink while it is read.
  bytes.Reserve(static_cast<std::size_t>(st.st_size) + 1, 0);
  std::optional<PagesAhead> pages(std::in_place, bytes.data(), bytes.capacity());
  const std::size_t piece = progress ? g_readPiece : std::numeric_limits<std::size_t>::max();
  std::size_t done = 0;
  for (;;) {
    if (done > static_cast<std::size_t>(kLargestFile)) {  // grew beyond it while being read
      result.error = EFBIG;
      break;
    }
    if (done == bytes.capacity()) {
      bytes.Reserve(bytes.capacity() * 2 + 4096, done);
      pages.reset();  // a buffer of its own; its pages fault in as they are touched
    }
    const std::size_t wanted = std::min(piece, bytes.capacity() - done);
    if (pages) pages->Through(bytes.data(), done + wanted);
    const ssize_t n = ReadSome(sys, fd, bytes.data() + done, wanted);
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (progress && done < static_cast<std::size_t>(st.st_size))
      (*progress)(std::string_view(bytes.data(), done), result.stamp);
  }
  bytes.SetSize(result.error ? 0 : done);
}

}  // namespace

void SetReadPieceForTesting(std::size_t bytes) { g_readPiece = bytes ? bytes : kReadPiece; }

FileRead ReadWholeFile(const ResolvedPath& at, const ReadProgress* progress) {
  SaveSystem& sys = CurrentSaveSystem();
  FileRead result;
  struct stat st;
  const UniqueFd fd = OpenForReading(sys, at, st, result.error);
  if (fd.get() < 0) return result;
  result.stamp = StampFrom(st);
  result.settled = IsSettled(st);
  try {
    ReadAll(sys, fd.get(), st, result, progress);
  } catch (const std::bad_alloc&) {  // too large for this machine's memory, or for ulimit -v
    result.error = ENOMEM;
  }
  if (result.error) result.bytes = FileBytes();
  return result;
}

void FileBytes::Reserve(std::size_t capacity, std::size_t kept) {
  const std::align_val_t alignment{capacity >= kHugePage ? kHugePage : alignof(std::max_align_t)};
  // Not zero-filled.
  std::unique_ptr<char[], Free> data(static_cast<char*>(::operator new[](capacity, alignment)),
                                     Free{alignment});
  if (kept > 0) std::memcpy(data.get(), data_.get(), kept);
  data_ = std::move(data);
  capacity_ = capacity;
  size_ = kept;
}

FileCompare ReadFileUnlessSame(const ResolvedPath& at, std::string_view known) {
  SaveSystem& sys = CurrentSaveSystem();
  FileCompare result;
  struct stat st;
  {
    const UniqueFd fd = OpenForReading(sys, at, st, result.error);
    if (fd.get() < 0) return result;
    result.stamp = StampFrom(st);
    result.settled = IsSettled(st);
    if (static_cast<std::size_t>(st.st_size) == known.size()) {
      bool same = false;
      if (int error = CompareWith(sys, fd.get(), known, same)) {
        result.error = error;
        return result;
      }
      char more;
      if (same && ReadSome(sys, fd.get(), &more, 1) == 0) {
        result.same = true;  // nothing follows: one that grew meanwhile is read whole
        return result;
      }
    }
  }
  FileRead whole = ReadWholeFile(at);
  static_cast<FileRead&>(result) = std::move(whole);
  return result;
}

FileTail ReadAppendedTail(const ResolvedPath& at, std::string_view known) {
  SaveSystem& sys = CurrentSaveSystem();
  FileTail result;
  struct stat st;
  int error = 0;
  const UniqueFd fd = OpenForReading(sys, at, st, error);
  if (fd.get() < 0) {
    result.error = error == ENOENT ? 0 : error;
    return result;
  }
  result.stamp = StampFrom(st);
  if (static_cast<std::size_t>(st.st_size) <= known.size()) return result;
  bool same = false;
  if (int error = CompareWith(sys, fd.get(), known, same); error || !same) {
    result.error = error;
    return result;
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ReadSome(sys, fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      result.error = errno;
      return result;
    }
    if (n == 0) break;
    result.bytes.append(chunk, static_cast<std::size_t>(n));
    if (result.bytes.size() > static_cast<std::size_t>(kLargestFile)) break;  // the full read says so
  }
  result.appended = !result.bytes.empty() && result.bytes.size() <= static_cast<std::size_t>(kLargestFile);
  return result;
}

}  // namespace qelt::profile
