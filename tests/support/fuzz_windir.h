// A Windows directory of a fuzz target's own, which WINDIR names: made at the first call,
// removed with all it holds when the process exits. In memory (/dev/shm) where the machine
// has it, since a target writes a file for every input.
#ifndef QELTCFG_TESTS_SUPPORT_FUZZ_WINDIR_H
#define QELTCFG_TESTS_SUPPORT_FUZZ_WINDIR_H

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qelt::testing {

inline std::filesystem::path& FuzzWindirPath() {
  static std::filesystem::path path;
  return path;
}

inline void RemoveFuzzWindir() {
  std::error_code ignored;
  std::filesystem::remove_all(FuzzWindirPath(), ignored);
}

// The directory is named `prefix` and six random characters.
inline const std::filesystem::path& FuzzWindir(std::string_view prefix) {
  std::filesystem::path& windir = FuzzWindirPath();
  if (windir.empty()) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("WINDIR", pattern.c_str(), 1);
    windir = pattern;
    std::atexit(RemoveFuzzWindir);
  }
  return windir;
}

}  // namespace qelt::testing

#endif  // QELTCFG_TESTS_SUPPORT_FUZZ_WINDIR_H
