// The QELT.INI files the benchmarks open, and a directory of their own to hold them.
#ifndef QELTCFG_BENCH_BENCH_FILES_H
#define QELTCFG_BENCH_BENCH_FILES_H

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace qelt::bench {

inline constexpr std::string_view kQeltSection =
    "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=\x82\x6C\x82\x72 \x96\xBE\x92\xA9,10\r\n"
    "ButtonLang=Japanese\r\n\r\n";

// An ordinary file: sections of ten keys each, about `size` bytes, CR LF, [QELT] halfway
// (or nowhere).
inline std::string OrdinaryFile(std::size_t size, bool withQelt = true) {
  std::string text;
  text.reserve(size + 4096);
  bool placed = false;
  for (int section = 0; text.size() < size; ++section) {
    if (withQelt && !placed && text.size() >= size / 2) {
      text += kQeltSection;
      placed = true;
    }
    // Appended piece by piece: "literal" + std::string trips GCC 12's false -Wrestrict.
    const std::string number = std::to_string(section);
    text.append("[Section").append(number).append("]\r\n");
    for (int key = 0; key < 10; ++key) {
      const std::string k = std::to_string(key);
      text.append("Key").append(k).append("=value of key ").append(k);
      text.append(" in section ").append(number).append("\r\n");
    }
    text += "\r\n";
  }
  if (withQelt && !placed) text += kQeltSection;
  return text;
}

// `count` sections of one short key each, [QELT] halfway.
inline std::string TinySectionsFile(std::size_t count) {
  std::string text;
  text.reserve(count * 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == count / 2) text += kQeltSection;
    text.append("[").append(std::to_string(i)).append("]\r\nk=1\r\n");
  }
  return text;
}

// [QELT] holding `count` other keys before its own three, between sections of other keys: the
// settings' reads and writes each look through the whole section.
inline std::string ManyKeysFile(std::size_t count) {
  std::string text = OrdinaryFile(64 << 10, false);
  text += "[QELT]\r\n";
  text.reserve(text.size() + count * 32 + (64 << 10) + kQeltSection.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    text.append("Key").append(number).append("=value of key ").append(number).append("\r\n");
  }
  text += kQeltSection.substr(kQeltSection.find('\n') + 1);  // the three keys, after the header
  text += OrdinaryFile(64 << 10, false);
  return text;
}

// [QELT] holding one line of `size` bytes among its keys, between sections of other keys.
inline std::string LongLineFile(std::size_t size) {
  std::string text = OrdinaryFile(64 << 10, false);
  text += "[QELT]\r\nBaseFont=Helv,8\r\nNotes=";
  text.append(size, 'x');
  text += "\r\nButtonLang=Japanese\r\n\r\n";
  text += OrdinaryFile(64 << 10, false);
  return text;
}

inline void PutFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fills `dir` with `count` empty files of other names, as a Windows directory holds them.
inline void AddOtherEntries(const std::filesystem::path& dir, int count) {
  for (int i = 0; i < count; ++i) {
    const int fd = ::open((dir / ("entry" + std::to_string(i) + ".dat")).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
  }
}

// How QELT.INI lies in a Windows directory: as "QELT.INI", as "Qelt.ini" (a mixed case, which
// no spelling asked for by name finds), or not at all (a save creates it).
enum NameCase { kExactCase, kMixedCase, kNoFile };

// Puts `text` into the QELT.INI of `dir` as `nameCase` wants it, then pauses, so that what runs
// next meets a directory unchanged for a while, as a user's is when the program starts.
inline void PutQeltIni(const std::filesystem::path& dir, NameCase nameCase, std::string_view text) {
  std::error_code ignored;
  for (const char* name : {"QELT.INI", "Qelt.ini"}) std::filesystem::remove(dir / name, ignored);
  if (nameCase != kNoFile) PutFile(dir / (nameCase == kExactCase ? "QELT.INI" : "Qelt.ini"), text);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// A directory of the benchmark's own, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qeltcfg-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& dir() const { return dir_; }
  void Put(const std::filesystem::path& name, std::string_view bytes) const { PutFile(dir_ / name, bytes); }

 private:
  std::filesystem::path dir_;
};

}  // namespace qelt::bench

#endif
