// Files as bytes, for tests that check exactly what was written and what lies beside it.
#ifndef QELTCFG_TESTS_SUPPORT_FILE_BYTES_H
#define QELTCFG_TESTS_SUPPORT_FILE_BYTES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qelt::testing {

// The file's bytes; empty when it cannot be read.
inline std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's bytes, or nullopt when there is no file: a missing file is no empty one.
inline std::optional<std::string> BytesIfAny(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return Bytes(path);
}

// Makes the file hold exactly `bytes`.
inline void PutBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, links not followed.
inline std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename());
  return names;
}

}  // namespace qelt::testing

#endif
