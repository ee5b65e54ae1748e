// What the benchmarks measure the settings' open and save against: plain programs that do the
// same durable work on the same file with nothing of the profile engine.
//
// - ChangeKeyFloor: the best plain program for the job. It reads the file into a buffer whose
//   pages are made present in one call (huge pages where offered), as qeltcfg reads it, finds
//   the key's line in its section with two searches, writes the file with the new value to a
//   temporary beside it, flushes it, renames it over the file and flushes the directory, as
//   qeltcfg saves it.
// - ZeroFilledFloor: the floor these figures were first measured against: a zero-filled
//   buffer (a page fault for every 4 KB page), one byte flipped, the directory not flushed.
#ifndef QELTCFG_BENCH_FLOOR_H
#define QELTCFG_BENCH_FLOOR_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qelt::bench {

// A buffer of `size` bytes whose pages are present before anything is read into them.
class PresentBuffer {
 public:
  explicit PresentBuffer(std::size_t size) : data_(new char[size + 1]), size_(size) {
    constexpr std::size_t kWorthIt = 1 << 20;  // below it, a few faults cost less than the call
    if (size < kWorthIt) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data_.get()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data_.get()) + size) & ~(page - 1);
    if (end <= begin) return;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;  // new char[]: not zero-filled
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

inline bool WriteFully(int fd, iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, parts, count);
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
  if (!WriteFully(out, parts, 3)) {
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
