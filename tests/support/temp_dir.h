// A fresh directory under the temporary directory for an object's lifetime: made with
// mkdtemp (so private to its owner and never one that existed), removed with all it holds.
#ifndef QELTCFG_TESTS_SUPPORT_TEMP_DIR_H
#define QELTCFG_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qelt::testing {

class TempDir {
 public:
  // The directory is named `prefix` and six random characters, in `parent`. Throws when
  // none can be made, which fails the test that wanted it.
  explicit TempDir(std::string_view prefix = "qeltcfg-test-",
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~TempDir() {
    // A test may have taken its own rights to the directory away.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qelt::testing

#endif
