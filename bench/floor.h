// What the benchmarks measure the settings' open and save against: plain programs that do the
// same durable work on the same file with nothing of the profile engine.
//
// - ChangeKeyFloor: the best plain program for the job. It reads the file into a buffer whose
//   pages are made present before the read (huge pages while they come fast), as qeltcfg reads
//   it, finds the key's line in its section with two searches, writes the file with the new
//   value to a temporary beside it in pieces of 1 MiB, flushes it, renames it over the file and
//   flushes the directory, as qeltcfg saves it.
// - ZeroFilledFloor: the floor these figures were first measured against: a zero-filled
//   buffer (a page fault for every 4 KB page), one byte flipped, the directory not flushed.
#ifndef QELTCFG_BENCH_FLOOR_H
#define QELTCFG_BENCH_FLOOR_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace qelt::bench {

// A buffer of `size` bytes whose pages are present before anything is read into them, in huge
// pages while they come at their usual speed, as qeltcfg makes its own: beginning on their
// boundary, one at a time, and the rest in small pages once two in a row take longer than small
// pages would (right after a large process has exited, on a virtual machine that hands free
// memory back to its host).
class PresentBuffer {
 public:
  explicit PresentBuffer(std::size_t size)
      : data_(static_cast<char*>(::operator new[](size + 1, kAlignment))), size_(size) {
    constexpr std::size_t kWorthIt = 4 << 20;  // below it, qeltcfg leaves the pages to fault in
    if (size < kWorthIt) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data_.get()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data_.get()) + size) & ~(page - 1);
    if (end <= begin) return;
    const auto at = [](std::uintptr_t address) { return reinterpret_cast<void*>(address); };
    ::madvise(at(begin), end - begin, MADV_HUGEPAGE);
    int slowInARow = 0;
    for (std::uintptr_t chunk = begin; chunk < end;) {
      const std::uintptr_t next =
          std::min<std::uintptr_t>(end, (chunk + kHugePage) & ~(kHugePage - 1));
      const double before = ThreadMs();
      ::madvise(at(chunk), next - chunk, MADV_POPULATE_WRITE);
      if (next - chunk == kHugePage) slowInARow = ThreadMs() - before > 1.0 ? slowInARow + 1 : 0;
      chunk = next;
      if (slowInARow == 2 && chunk < end) {
        ::madvise(at(chunk), end - chunk, MADV_NOHUGEPAGE);
        ::madvise(at(chunk), end - chunk, MADV_POPULATE_WRITE);
        break;
      }
    }
  }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kHugePage = 2 << 20;
  static constexpr std::align_val_t kAlignment{kHugePage};
  struct Free {
    void operator()(char* data) const { ::operator delete[](data, kAlignment); }
  };
  static double ThreadMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  std::unique_ptr<char[], Free> data_;  // not zero-filled
  std::size_t size_;
};

// Reads the whole file into `buffer`, made for its size. False on any failure.
inline bool ReadInto(int fd, PresentBuffer& buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file in a buffer made for it, read the best way; nullopt on any failure.
inline std::optional<PresentBuffer> ReadWhole(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<PresentBuffer> buffer;
  if (::fstat(fd, &st) == 0) buffer.emplace(static_cast<std::size_t>(st.st_size));
  if (buffer && !ReadInto(fd, *buffer)) buffer.reset();
  ::close(fd);
  return buffer;
}

// What reading the file costs alone.
inline bool ReadFileOnly(const std::filesystem::path& file) { return ReadWhole(file).has_value(); }

// Writes the parts whole, at most `largest` bytes a call.
inline bool WriteFully(int fd, iovec* parts, int count,
                       std::size_t largest = std::numeric_limits<std::size_t>::max()) {
  while (count > 0) {
    // Parts of `largest` at most go together; a larger one goes alone, `largest` at a time.
    int together = 0;
    std::size_t size = 0;
    while (together < count && parts[together].iov_len <= largest - size)
      size += parts[together++].iov_len;
    iovec first = *parts;
    first.iov_len = std::min(first.iov_len, largest);
    ssize_t n = together > 0 ? ::writev(fd, parts, together) : ::writev(fd, &first, 1);
    if (n <= 0) return false;
    for (; count > 0 && static_cast<std::size_t>(n) >= parts->iov_len; ++parts, --count)
      n -= static_cast<ssize_t>(parts->iov_len);
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + n;
      parts->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Flushes `temp`'s data, renames it over `file` and flushes their directory.
inline bool CommitTemporary(int fd, const std::filesystem::path& temp,
                            const std::filesystem::path& file, bool syncDirectory) {
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), file.c_str()) != 0) return false;
  if (!syncDirectory) return true;
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

// Where `what` begins a line of `text` at or after `from`; npos when nowhere. Searched by its
// first byte, which is rarer than a line break.
inline std::size_t FindAtLineStart(std::string_view text, std::string_view what, std::size_t from) {
  for (std::size_t at = text.find(what, from); at != std::string_view::npos;
       at = text.find(what, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string_view::npos;
}

// Sets the value of `key` (as "Key=") on its line in the section whose header line is
// `header` ("[QELT]"), the file's lines ending in CR LF. False when the key is not there.
inline bool ChangeKeyFloor(const std::filesystem::path& file, std::string_view header,
                           std::string_view key, std::string_view value) {
  std::optional<PresentBuffer> buffer = ReadWhole(file);
  if (!buffer) return false;
  const std::string_view text(buffer->data(), buffer->size());
  const std::size_t at = FindAtLineStart(text, header, 0);
  if (at == std::string_view::npos) return false;
  const std::size_t keyAt = FindAtLineStart(text, key, at);
  if (keyAt == std::string_view::npos || FindAtLineStart(text, "[", at + 1) < keyAt) return false;
  const std::size_t valueBegin = keyAt + key.size();
  const std::size_t valueEnd = text.find('\r', valueBegin);
  if (valueEnd == std::string_view::npos) return false;
  iovec parts[] = {
      {buffer->data(), valueBegin},
      {const_cast<char*>(value.data()), value.size()},
      {buffer->data() + valueEnd, text.size() - valueEnd},
  };
  const std::filesystem::path temp = file.string() + ".tmp";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  // In pieces of 1 MiB, as qeltcfg writes: the page cache then takes no block of 2 MiB, which
  // the host may have to back again.
  if (!WriteFully(out, parts, 3, 1 << 20)) {
    ::close(out);
    return false;
  }
  return CommitTemporary(out, temp, file, true);
}

// A new file of `text` where none was: written to a temporary beside it, flushed, renamed to its
// name and the directory flushed, as qeltcfg saves a file that did not exist.
inline bool NewFileFloor(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path temp = file.string() + ".tmp";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  iovec whole{const_cast<char*>(text.data()), text.size()};
  if (!WriteFully(out, &whole, 1)) {
    ::close(out);
    return false;
  }
  return CommitTemporary(out, temp, file, true);
}

// The first floor: the file read into a zero-filled string, a byte in its middle flipped, the
// copy flushed and renamed over the file.
inline bool ZeroFilledFloor(const std::filesystem::path& file) {
  const std::filesystem::path temp = file.string() + ".tmp";
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(file)), '\0');
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  for (ssize_t n;
       done < bytes.size() && (n = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0;)
    done += static_cast<std::size_t>(n);
  ::close(fd);
  if (done != bytes.size()) return false;
  bytes[bytes.size() / 2] ^= 1;
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  iovec whole{bytes.data(), bytes.size()};
  if (!WriteFully(fd, &whole, 1)) {
    ::close(fd);
    return false;
  }
  return CommitTemporary(fd, temp, file, false);
}

}  // namespace qelt::bench

#endif
