// What the profile engine's tests share: a Windows directory of their own per test, files as
// bytes, and running a piece of a test as an unprivileged user.
#ifndef QELTCFG_PLATFORM_PROFILE_PROFILE_TEST_SUPPORT_H
#define QELTCFG_PLATFORM_PROFILE_PROFILE_TEST_SUPPORT_H

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/windows.h"
#include "tests/support/file_bytes.h"
#include "tests/support/shown_bytes.h"
#include "tests/support/temp_windir.h"

namespace qelt::profile::testing {

namespace fs = std::filesystem;

using qelt::testing::Bytes;
using qelt::testing::BytesIfAny;
using qelt::testing::Describe;
using qelt::testing::Names;
using qelt::testing::PutBytes;
using qelt::testing::Shown;  // controls and bytes above 0x7E as \xNN

// Each test gets an empty Windows directory of its own and an empty cache.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.c_str(), 0777);  // reachable by the unprivileged user of some tests
  }
  void TearDown() override { SetSaveSystemForTesting(nullptr); }

  fs::path File(std::string_view name = "QELT.INI") const { return dir_ / name; }

  // The value as GetPrivateProfileString gives it, or "<default>" for the default.
  static std::string Read(const char* section, const char* key, int16_t size = 1024,
                          const char* file = "QELT.INI") {
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
    int16_t n = GetPrivateProfileString(section, key, "<default>", buffer.data(), size, file);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }
  static BOOL Write(const char* section, const char* key, const char* value,
                    const char* file = "QELT.INI") {
    return WritePrivateProfileString(section, key, value, file);
  }
  // TRUE when the flush saved the file: it returns FALSE either way, as Windows documents, and
  // a failed save shows in the last error.
  static BOOL Flush(const char* file = "QELT.INI") {
    SetLastError(0);
    WritePrivateProfileString(nullptr, nullptr, nullptr, file);
    return GetLastError() == 0 ? TRUE : FALSE;
  }

  // WINDIR for the test's life; in /tmp whatever TMPDIR says, so that user 65534 reaches it.
  const qelt::testing::TempWindir windir_{"qeltcfg-profile-", "/tmp"};
  const fs::path dir_ = windir_.path();
};

// Runs `body` in a child process as user and group 65534 (root ignores permission bits) and
// returns its exit code; nullopt when this machine cannot drop privileges.
inline std::optional<int> RunAsNobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 && ::getuid() == 0) ::_exit(200);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(200);
    ResetProfileCacheForTesting();
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
  if (WEXITSTATUS(status) == 200) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace qelt::profile::testing

#endif
