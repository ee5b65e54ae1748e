// Reading a profile file: whole, or compared with what is known of it in small chunks.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/profile/file_io.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

// Makes the pages of a fresh buffer present before it is filled: one call instead of a page
// fault for every 4 KB page, which took most of the time of reading a large file. Huge pages
// where the system offers them. Only a hint: without it the pages fault in as they are touched.
void PrepareBuffer(char* data, std::size_t size) {
  constexpr std::size_t kWorthIt = 1 << 20;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (size < kWorthIt || pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  void* const start = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  ::madvise(start, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}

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

// Reads the opened file `fd` whole into `result.bytes`.
void ReadAll(SaveSystem& sys, int fd, const struct stat& st, FileRead& result) {
  std::string& bytes = result.bytes;
  // The size is a hint: the file may grow or shrink while it is read.
  const std::size_t expected = static_cast<std::size_t>(st.st_size) + 1;
  bytes.reserve(expected);
  PrepareBuffer(bytes.data(), bytes.capacity());
  bytes.resize(expected);
  std::size_t done = 0;
  for (;;) {
    if (done > static_cast<std::size_t>(kLargestFile)) {  // grew beyond it while being read
      result.error = EFBIG;
      break;
    }
    if (done == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    const ssize_t n = ReadSome(sys, fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(result.error ? 0 : done);
}

}  // namespace

FileRead ReadWholeFile(const ResolvedPath& at) {
  SaveSystem& sys = CurrentSaveSystem();
  FileRead result;
  struct stat st;
  const UniqueFd fd = OpenForReading(sys, at, st, result.error);
  if (fd.get() < 0) return result;
  result.stamp = StampFrom(st);
  result.settled = IsSettled(st);
  try {
    ReadAll(sys, fd.get(), st, result);
  } catch (const std::bad_alloc&) {  // too large for this machine's memory, or for ulimit -v
    result.error = ENOMEM;
  }
  if (result.error) std::string().swap(result.bytes);
  return result;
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
