// A Windows directory of the test's own: a fresh temporary folder named by WINDIR, with the
// profile cache dropped before and after, so every test starts from the files it writes.
#ifndef QELTCFG_TESTS_SUPPORT_TEMP_WINDIR_H
#define QELTCFG_TESTS_SUPPORT_TEMP_WINDIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "tests/support/temp_dir.h"

namespace qelt::testing {

class TempWindir {
 public:
  // The folder is named `prefix` and six random characters, in `parent`.
  explicit TempWindir(std::string_view prefix = "qeltcfg-test-",
                      const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : dir_(prefix, parent) {
    const char* old = std::getenv("WINDIR");
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    setenv("WINDIR", dir_.path().c_str(), 1);
    qelt::profile::ResetProfileCacheForTesting();
  }
  ~TempWindir() {
    qelt::profile::ResetProfileCacheForTesting();
    if (had_)
      setenv("WINDIR", saved_.c_str(), 1);
    else
      unsetenv("WINDIR");
  }
  TempWindir(const TempWindir&) = delete;
  TempWindir& operator=(const TempWindir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path file(std::string_view name) const { return dir_.path() / name; }

  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The file's bytes; empty when it does not exist.
  std::string Read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

 private:
  TempDir dir_;  // removed after WINDIR is put back
  std::string saved_;
  bool had_ = false;
};

}  // namespace qelt::testing

#endif
