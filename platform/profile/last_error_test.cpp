// KERNEL's Win32 calls that the save-failure report uses: the flush's result and the last
// error, the Windows directory, and the text of an error.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

TEST_F(ProfileTest, TheFlushReturnsFalseAndOnlyAFailedSaveSetsTheLastError) {
  ASSERT_EQ(Write("QELT", "BaseFont", "Helv,8"), TRUE);
  SetLastError(0);
  EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI"), FALSE);
  EXPECT_EQ(GetLastError(), 0u) << "saved";
  EXPECT_EQ(Bytes(File()), "[QELT]\r\nBaseFont=Helv,8\r\n");

  // The directory gone: the write still lands in the cache, the flush cannot save it.
  ASSERT_EQ(Write("QELT", "BaseFont", "Helv,9"), TRUE);
  fs::remove_all(dir_);
  SetLastError(0);
  EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI"), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));

  // A write refused at once sets it too, and a later success leaves it as it was.
  SetLastError(0);
  EXPECT_EQ(Write("QELT", "Base\nFont", "x"), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
  fs::create_directory(dir_);
  EXPECT_EQ(Write("QELT", "BaseFont", "Helv,10"), TRUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

TEST_F(ProfileTest, GetWindowsDirectoryGivesWhereABareNameLies) {
  char buffer[512];
  const std::string dir = dir_.string();
  EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), dir.size());
  EXPECT_EQ(std::string(buffer), dir);
  EXPECT_EQ(ResolveProfilePath("QELT.INI"), dir_ / "QELT.INI");

  // Too small: the size needed, NUL included, and nothing written.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetWindowsDirectory(buffer, static_cast<UINT>(dir.size())), dir.size() + 1);
  EXPECT_EQ(buffer[0], '#');

  // A line break in the name shows as its stand-in.
  const fs::path odd = dir_ / "a\nb";
  fs::create_directory(odd);
  setenv("WINDIR", odd.c_str(), 1);
  EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), dir.size() + 5);
  EXPECT_EQ(std::string(buffer), dir + "/a^Jb");
  setenv("WINDIR", dir.c_str(), 1);
}

TEST(FormatMessage, GivesTheSystemsTextOfAnErrorEndedByALineBreak) {
  char buffer[256];
  const std::string expected = std::string(std::strerror(EACCES)) + "\r\n";
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          EACCES, 0, buffer, sizeof buffer, nullptr),
            expected.size());
  EXPECT_EQ(std::string(buffer), expected);

  // Too small a buffer, or a kind of message it does not make: 0.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, EACCES, 0, buffer,
                          static_cast<DWORD>(expected.size()), nullptr),
            0u);
  EXPECT_EQ(FormatMessage(0x00000400 /* FROM_STRING */, "x", 0, 0, buffer, sizeof buffer, nullptr),
            0u);
}

}  // namespace
}  // namespace qelt::profile::testing
