// What a hostile or unlucky user can do to the file, and what the engine does about it: links
// planted by another user, files too large to hold, `ulimit -f`, a directory that cannot be
// listed, files owned by someone else, no /proc, extended attributes and ACLs, and another
// program writing the file while it is saved. Where permissions matter the case runs in a
// child as an unprivileged user, since root ignores them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/profile/file_io.h"
#include "platform/profile/profile_test_support.h"
#include "tests/support/fault_env.h"
#include "tests/support/faulty_save_system.h"

namespace qelt::profile::testing {
namespace {

using qelt::testing::ErrnoText;
using qelt::testing::FaultySaveSystem;
using qelt::testing::IsSkip;
using qelt::testing::Problems;
using qelt::testing::RunInChild;
using qelt::testing::ScopedSaveSystem;
using qelt::testing::SkipReport;


constexpr uid_t kUser = 65534;   // the user of every unprivileged case
constexpr uid_t kOther = 65533;  // another user
constexpr gid_t kTeam = 65530;   // a group the user may be in

const std::string kOld = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n[Other]\r\nKept=1\r\n";
const std::string kNew = "; settings\r\n[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=1\r\n";

int LastError() { return GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0); }

std::string ChangeAndSave(Problems& problems, bool expectOk) {
  if (!problems.Check(WritePrivateProfileString("QELT", "BaseFont", "Courier,12", "QELT.INI") == TRUE,
                      "the write was refused"))
    return problems.text();
  SetLastError(0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");  // FALSE either way
  const BOOL ok = GetLastError() == 0 ? TRUE : FALSE;
  problems.Check(ok == (expectOk ? TRUE : FALSE),
                 std::string(expectOk ? "the save failed: " : "the save passed: ") + ErrnoText(LastError()));
  return problems.text();
}

// ---- 1. Links that the kernel would not follow -------------------------------------------

// Rules (the kernel's with fs.protected_symlinks on, which the engine keeps whatever the
// setting): in a sticky, world-writable directory a link is followed only when the user owns
// it or the directory's owner does, for every link of a chain. A refused link reads as no file
// and is never written through; EACCES is reported, and nothing is created or changed. A
// refused link to the Windows directory makes it one that cannot be reached, as a missing
// one: even the write is refused. Each case runs with the kernel's setting at 0 and at 1.
struct LinkCase {
  const char* name;
  mode_t dirMode;  // of the Windows directory, which holds QELT.INI
  uid_t dirOwner;
  // Links made in the Windows directory: name, target, owner. The last file, home/qelt.ini,
  // belongs to the user; "home/new.ini" does not exist.
  std::vector<std::tuple<std::string, std::string, uid_t>> links;
  bool followed;
  const char* windirLink = nullptr;  // WINDIR is this link (to the directory home), not the directory
};

const LinkCase kLinkCases[] = {
    {"AnothersLinkInStickyDir", 01777, 0, {{"QELT.INI", "../home/qelt.ini", kOther}}, false},
    {"AnothersDanglingLinkInStickyDir", 01777, 0, {{"QELT.INI", "../home/new.ini", kOther}}, false},
    {"AnothersLinkLaterInAChain", 01777, 0,
     {{"QELT.INI", "second", kUser}, {"second", "../home/qelt.ini", kOther}}, false},
    {"AnothersAbsoluteLinkInStickyDir", 01777, 0, {{"QELT.INI", "@home/qelt.ini", kOther}}, false},
    {"OwnLinkInStickyDir", 01777, 0, {{"QELT.INI", "../home/qelt.ini", kUser}}, true},
    {"DirectoryOwnersLinkInStickyDir", 01777, kOther, {{"QELT.INI", "../home/qelt.ini", kOther}}, true},
    {"AnothersLinkInDirWithoutStickyBit", 0777, 0, {{"QELT.INI", "../home/qelt.ini", kOther}}, true},
    {"OwnChainInStickyDir", 01777, 0,
     {{"QELT.INI", "second", kUser}, {"second", "../home/qelt.ini", kUser}}, true},
    // Stricter than the kernel, which checks only a link at the end of the path.
    {"AnothersLinkToTheWindowsDirectory", 01777, 0, {{"via", "../home", kOther}}, false, "via"},
    {"OwnLinkToTheWindowsDirectory", 01777, 0, {{"via", "../home", kUser}}, true, "via"},
};

class LinkTest : public ProfileTest, public ::testing::WithParamInterface<std::tuple<LinkCase, int>> {};

TEST_P(LinkTest, ReadAndSaveFollowALinkOnlyWhereTheKernelWould) {
  const LinkCase& c = std::get<0>(GetParam());
  const qelt::testing::ProtectedSymlinksSetting setting(std::get<1>(GetParam()));
  if (!setting.error().empty()) QELT_SKIP_OR_FAIL() << setting.error();
  const fs::path windir = dir_ / "windows";
  const fs::path home = dir_ / "home";
  fs::create_directory(windir);
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  const fs::path victim = home / "qelt.ini";
  PutBytes(victim, kOld);
  ASSERT_EQ(::chown(victim.c_str(), kUser, kUser), 0);
  for (const auto& [name, target, owner] : c.links) {
    const std::string to = target.starts_with('@') ? (dir_ / target.substr(1)).string() : target;
    fs::create_symlink(to, windir / name);
    ASSERT_EQ(::lchown((windir / name).c_str(), owner, owner), 0);
  }
  ASSERT_EQ(::chown(windir.c_str(), c.dirOwner, c.dirOwner), 0);
  ASSERT_EQ(::chmod(windir.c_str(), c.dirMode), 0);
  const std::set<std::string> names = Names(windir);

  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::BecomeUser(kUser, kUser); !why.empty()) return SkipReport(why);
    ::setenv("WINDIR", (c.windirLink ? windir / c.windirLink : windir).c_str(), 1);
    ResetProfileCacheForTesting();
    Problems problems;
    const std::string value = Read("QELT", "BaseFont");
    problems.Check(value == (c.followed ? "Helv,8" : "<default>"), "read " + value);
    if (c.windirLink && !c.followed) {
      problems.Check(Write("QELT", "BaseFont", "Courier,12") == FALSE, "the write was taken");
      problems.Check(Flush() == FALSE, "the save passed");
    } else {
      ChangeAndSave(problems, c.followed);
    }
    if (!c.followed) problems.Check(LastError() == EACCES, "reported " + ErrnoText(LastError()));
    return problems.text();
  });
  EXPECT_CHILD_REPORT(report);
  EXPECT_EQ(Bytes(victim), c.followed ? kNew : kOld);
  EXPECT_FALSE(fs::exists(home / "new.ini"));
  EXPECT_EQ(Names(home), std::set<std::string>{"qelt.ini"});
  EXPECT_EQ(Names(windir), names);
  for (const auto& [name, target, owner] : c.links) {
    EXPECT_TRUE(fs::is_symlink(windir / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "WithProtectedSymlinks" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Where no link is refused, a path leads to what the kernel opens: the same file, the same
// directory, the same error; through "..", links to directories, absolute links, a file in the
// middle of the path, and chains of 40 links (the kernel's limit) and 41.
TEST_F(ProfileTest, PathsLeadWhereTheKernelLeads) {
  fs::create_directories(dir_ / "sub" / "deeper");
  PutBytes(dir_ / "sub" / "QELT.INI", kOld);
  PutBytes(dir_ / "plain", "x");
  fs::create_symlink("sub", dir_ / "toSub");
  fs::create_symlink("..", dir_ / "sub" / "up");
  fs::create_symlink("/", dir_ / "toRoot");
  fs::create_symlink((dir_ / "sub").string(), dir_ / "absolute");
  fs::create_symlink("deeper/../QELT.INI", dir_ / "sub" / "relative");
  for (int i = 1; i <= 41; ++i)
    fs::create_symlink(i == 1 ? "sub/QELT.INI" : "chain" + std::to_string(i - 1), dir_ / ("chain" + std::to_string(i)));
  const char* paths[] = {
      "sub/QELT.INI", "sub/deeper/../QELT.INI", "toSub/QELT.INI", "sub/up/sub/QELT.INI",
      "toRoot", "absolute/QELT.INI", "sub/relative", "plain/QELT.INI", "toSub", "sub/missing",
      "missing/QELT.INI", "sub/..", "chain40", "chain41", "toSub/up/toSub/deeper/../QELT.INI",
  };
  auto what = [](int error, mode_t type, ino_t inode) {
    if (error) return std::string(strerrorname_np(error));
    return std::string(S_ISDIR(type) ? "directory " : "file ") + std::to_string(inode);
  };
  for (const char* relative : paths) {
    const fs::path path = dir_ / relative;
    std::string kernel;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      kernel = what(errno, 0, 0);
    } else {
      ::fstat(fd, &st);
      ::close(fd);
      kernel = what(0, st.st_mode, st.st_ino);
    }
    const ResolvedPath at = ResolvePath(path);
    std::string ours;
    if (at.error == EISDIR) {
      ours = "directory";
      kernel = kernel.substr(0, kernel.find(' '));
    } else if (at.error == 0 && !at.stamp.exists) {
      ours = what(ENOENT, 0, 0);
    } else {
      ours = what(at.error, at.type, at.stamp.inode);
    }
    EXPECT_EQ(ours, kernel) << relative;
  }
}

// ---- 2. ulimit -f ----------------------------------------------------------------------

// A save that would end beyond `ulimit -f` is refused before anything is written, even with
// SIGXFSZ left to end the process: EFBIG, the file (and its other name) as it was, nothing
// beside it. A save that fits still passes.
TEST_F(ProfileTest, SaveBeyondTheFileSizeLimitIsRefusedWhole) {
  struct Case {
    const char* name;
    bool hardLink;
    std::size_t oldPad;  // the old file is about this large; the limit is 8192 bytes
  };
  for (const Case& c : {Case{"one name", false, 6000}, Case{"two hard links", true, 6000},
                        Case{"two hard links, already beyond the limit", true, 12000}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string old = "[QELT]\r\nBaseFont=Helv,8\r\n[Pad]\r\nData=" + std::string(c.oldPad, 'o') + "\r\n";
    PutBytes(File(), old);
    if (c.hardLink) fs::create_hard_link(File(), File("OTHER.INI"));
    const std::set<std::string> names = Names(dir_);
    const std::string report = RunInChild([&]() -> std::string {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{8192, 8192};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return SkipReport("setrlimit: " + ErrnoText(errno));
      ResetProfileCacheForTesting();
      Problems problems;
      problems.Check(Write("Pad", "Data", std::string(10000, 'n').c_str()) == TRUE, "the write was refused");
      problems.Check(Flush() == FALSE, "the save beyond the limit passed");
      problems.Check(LastError() == EFBIG, "reported " + ErrnoText(LastError()));
      problems.Check(Bytes(File()) == old, "the file changed");
      if (c.oldPad < 8000) {
        problems.Check(Write("Pad", "Data", "small") == TRUE, "the write was refused");
        problems.Check(Flush() == TRUE, "the save that fits failed: " + ErrnoText(LastError()));
      }
      return problems.text();
    });
    EXPECT_CHILD_REPORT(report);
    const std::string expected = c.oldPad < 8000 ? "[QELT]\r\nBaseFont=Helv,8\r\n[Pad]\r\nData=small\r\n" : old;
    EXPECT_EQ(Bytes(File()), expected);
    if (c.hardLink) {
      EXPECT_EQ(Bytes(File("OTHER.INI")), expected);
    }
    EXPECT_EQ(Names(dir_), names);
  }
}

// ---- 3. Files too large to hold ----------------------------------------------------------

// A file beyond the largest the engine holds (sparse here, so it takes no disk) reads as no
// file, WIN.INI as well, and a write to it is refused with EFBIG: the file stays as it was,
// never read into memory nor written out. So does the save of one that grows that large while
// open.
TEST_F(ProfileTest, FileTooLargeToHoldReadsAsEmptyAndIsNeverSavedOver) {
  struct Case {
    const char* name;
    off_t size;
    bool growsWhileOpen;
  };
  for (const Case& c : {Case{"just beyond the largest", kLargestFile + 1, false},
                        Case{"100 GiB", off_t{100} << 30, false},
                        Case{"grows to 100 GiB while open", off_t{100} << 30, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    ResetProfileCacheForTesting();
    PutBytes(File(), kOld);
    PutBytes(File("WIN.INI"), "[FontSubstitutes]\r\nA=B\r\n");
    auto grow = [&](const fs::path& file) {
      const int fd = ::open(file.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, c.size), 0) << ErrnoText(errno);
      ::close(fd);
    };
    if (!c.growsWhileOpen) {
      grow(File());
      grow(File("WIN.INI"));
    }
    EXPECT_EQ(Read("QELT", "BaseFont"), c.growsWhileOpen ? "Helv,8" : "<default>");
    char value[64];
    GetProfileString("FontSubstitutes", "A", "<default>", value, sizeof value);
    EXPECT_STREQ(value, c.growsWhileOpen ? "B" : "<default>");
    // A file read as too large is one that Windows could not open: its write fails at once.
    EXPECT_EQ(Write("QELT", "BaseFont", "Courier,12"), c.growsWhileOpen ? TRUE : FALSE);
    if (!c.growsWhileOpen) {
      EXPECT_EQ(LastError(), EFBIG) << ErrnoText(LastError());
    }
    if (c.growsWhileOpen) grow(File());
    struct stat before;
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    EXPECT_FALSE(Flush());
    EXPECT_EQ(LastError(), EFBIG) << ErrnoText(LastError());
    struct stat after;
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, c.size);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "the file was written out";
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"QELT.INI", "WIN.INI"}));
  }
}

// ---- 4. Once renamed, saved ----------------------------------------------------------------

// A Windows directory of mode 0300 (write and search, no read) cannot be opened to flush it:
// the save has succeeded all the same once the new file has its name.
TEST_F(ProfileTest, SaveIntoADirectoryThatCannotBeReadSucceeds) {
  const fs::path windir = dir_ / "windows";
  fs::create_directory(windir);
  PutBytes(windir / "QELT.INI", kOld);
  ASSERT_EQ(::chown((windir / "QELT.INI").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(windir.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(windir.c_str(), 0300), 0);
  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::BecomeUser(kUser, kUser); !why.empty()) return SkipReport(why);
    ::setenv("WINDIR", windir.c_str(), 1);
    ResetProfileCacheForTesting();
    Problems problems;
    problems.Check(Read("QELT", "BaseFont") == "Helv,8", "not read");
    ChangeAndSave(problems, true);
    problems.Check(LastError() == 0, "an error is left: " + ErrnoText(LastError()));
    return problems.text();
  });
  EXPECT_CHILD_REPORT(report);
  EXPECT_EQ(Bytes(windir / "QELT.INI"), kNew);
  ::chmod(windir.c_str(), 0700);
  EXPECT_EQ(Names(windir), std::set<std::string>{"QELT.INI"});
}

// ---- 7. Files the user may write but not own -----------------------------------------------

// Rules: a file that the user may write, but whose owner, group or mode a new file of the
// user's could not have, is rewritten in place: the same inode, owner, group and mode, the
// new bytes, nothing beside it.
struct OwnerCase {
  const char* name;
  mode_t dirMode;
  gid_t dirGroup;
  uid_t fileOwner;
  gid_t fileGroup;
  mode_t fileMode;
  std::vector<gid_t> userGroups;
};

const OwnerCase kOwnerCases[] = {
    {"GroupWritableFileInSetgidDir", 02775, kTeam, 0, kTeam, 0664, {kTeam}},
    {"AnothersWorldWritableFileInStickyDir", 01777, 0, kOther, kOther, 0666, {}},
    {"OwnFileOfAGroupTheUserIsNotIn", 0777, 0, kUser, kTeam, 0664, {}},
};

class OwnerTest : public ProfileTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerTest, FileThatANewOneCouldNotMatchIsRewrittenInPlace) {
  const OwnerCase& c = GetParam();
  const fs::path windir = dir_ / "windows";
  fs::create_directory(windir);
  const fs::path file = windir / "QELT.INI";
  PutBytes(file, kOld);
  ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
  ASSERT_EQ(::chown(windir.c_str(), 0, c.dirGroup), 0);
  ASSERT_EQ(::chmod(windir.c_str(), c.dirMode), 0);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::BecomeUser(kUser, kUser, c.userGroups); !why.empty())
      return SkipReport(why);
    ::setenv("WINDIR", windir.c_str(), 1);
    ResetProfileCacheForTesting();
    Problems problems;
    return ChangeAndSave(problems, true);
  });
  EXPECT_CHILD_REPORT(report);
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(Bytes(file), kNew);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, c.fileOwner);
  EXPECT_EQ(after.st_gid, c.fileGroup);
  EXPECT_EQ(after.st_mode & 07777, c.fileMode);
  EXPECT_EQ(Names(windir), std::set<std::string>{"QELT.INI"});
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerTest, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 8. No /proc -------------------------------------------------------------------------

// With /proc unmounted (a chroot, a minimal container) saves still work, as root and as a
// user, and leave nothing beside the file.
TEST_F(ProfileTest, SavesWorkWithoutProc) {
  const fs::path windir = dir_ / "windows";
  fs::create_directory(windir);
  ASSERT_EQ(::chown(windir.c_str(), kUser, kUser), 0);
  PutBytes(windir / "QELT.INI", kOld);
  ASSERT_EQ(::chown((windir / "QELT.INI").c_str(), kUser, kUser), 0);
  const std::string report = RunInChild([&]() -> std::string {
    if (std::string why = qelt::testing::EnterPrivateMounts(); !why.empty()) return SkipReport(why);
    if (::umount2("/proc", MNT_DETACH) != 0) return SkipReport("umount /proc: " + ErrnoText(errno));
    if (fs::exists("/proc/self")) return SkipReport("/proc is still there");
    ::setenv("WINDIR", windir.c_str(), 1);
    ResetProfileCacheForTesting();
    Problems problems;
    ChangeAndSave(problems, true);
    problems.Check(Bytes(windir / "QELT.INI") == kNew, "root's save wrote something else");
    if (std::string why = qelt::testing::BecomeUser(kUser, kUser); !why.empty())
      return problems.text() + why;
    ResetProfileCacheForTesting();
    problems.Check(WritePrivateProfileString("QELT", "BaseFont", "Helv,8", "QELT.INI") == TRUE, "refused");
    problems.Check(Flush() == TRUE, "the user's save failed: " + ErrnoText(LastError()));
    problems.Check(Names(windir) == std::set<std::string>{"QELT.INI"}, "something was left");
    return problems.text();
  });
  EXPECT_CHILD_REPORT(report);
  EXPECT_EQ(Bytes(windir / "QELT.INI"), kOld);
}

// Where an anonymous temporary cannot be given a name at all (no /proc on a kernel that
// lets only CAP_DAC_READ_SEARCH link by descriptor), the save takes a named temporary instead,
// and so does every later one.
TEST_F(ProfileTest, TemporaryThatCannotBeNamedGivesWayToANamedOne) {
  PutBytes(File(), kOld);
  FaultySaveSystem noLinks(1000, EIO);
  noLinks.RefuseLinkByDescriptor();
  ScopedSaveSystem seam(&noLinks);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush()) << ErrnoText(LastError()) << ": " << noLinks.Trace();
  EXPECT_EQ(Bytes(File()), kNew);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
  // The temporary, the named one, the directory; then the named one and the directory.
  auto fsyncs = [](const std::string& trace) {
    int n = 0;
    for (std::size_t at = trace.find("fsync"); at != std::string::npos; at = trace.find("fsync", at + 1)) ++n;
    return n;
  };
  const std::string first = noLinks.Trace();
  EXPECT_EQ(fsyncs(first), 3) << first;
  ASSERT_TRUE(Write("QELT", "BaseFont", "Helv,8"));
  ASSERT_TRUE(Flush()) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(File()), kOld);
  const std::string second = noLinks.Trace().substr(first.size());
  EXPECT_EQ(fsyncs(second), 2) << "the anonymous temporary was tried again: " << second;
  EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"});
}

// ---- 9. Extended attributes and ACLs -------------------------------------------------------

std::optional<std::string> Attribute(const fs::path& file, const char* name) {
  char value[4096];
  const ssize_t n = ::lgetxattr(file.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

// The replacement carries the old file's attributes (user.*, the access ACL), and none that
// the old file lacked (a default ACL of the directory would give a new file one).
TEST_F(ProfileTest, ExtendedAttributesAndAclsAreKept) {
  PutBytes(File(), kOld);
  if (::lsetxattr(File().c_str(), "user.qelt", "kept", 4, 0) != 0)
    QELT_SKIP_OR_FAIL() << "no user.* attributes here: " << ErrnoText(errno);
  if (std::system(("setfacl -m u:65533:rw " + File().string() + " 2>/dev/null").c_str()) != 0)
    QELT_SKIP_OR_FAIL() << "setfacl does not work here";
  const std::optional<std::string> acl = Attribute(File(), "system.posix_acl_access");
  ASSERT_TRUE(acl);
  struct stat before;
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
  ASSERT_TRUE(Flush()) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(File()), kNew);
  EXPECT_EQ(Attribute(File(), "user.qelt"), "kept");
  EXPECT_EQ(Attribute(File(), "system.posix_acl_access"), acl);
  struct stat after;
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);

  // A file without an ACL in a directory with a default one stays without.
  PutBytes(File("PLAIN.INI"), kOld);
  ASSERT_EQ(::chmod(File("PLAIN.INI").c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -d -m u:65533:rw " + dir_.string()).c_str()), 0);
  ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12", "PLAIN.INI"));
  ASSERT_TRUE(Flush("PLAIN.INI")) << ErrnoText(LastError());
  EXPECT_EQ(Bytes(File("PLAIN.INI")), kNew);
  EXPECT_EQ(Attribute(File("PLAIN.INI"), "system.posix_acl_access"), std::nullopt);
  ASSERT_EQ(::stat(File("PLAIN.INI").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// ---- 5. Another program writing during the save ----------------------------------------------

// How the other program writes, right before the N-th system call of the save.
enum class Meddling {
  kAppend,           // a line appended, as a log does
  kSameSizeRewrite,  // the same inode rewritten to the same size, its times put back
};

// Rules, for every N: what the other program wrote before the save's last look at the disk
// is in the saved file, with the save's change; only a write in the moment between that look
// and the rename (the calls "linkat", which names the temporary, and "rename" here) may be
// lost. A save that took a named temporary behaves the same.
TEST_F(ProfileTest, WhatAnotherProgramWritesDuringTheSaveIsKept) {
  struct Case {
    const char* name;
    Meddling how;
    bool named;
  };
  const std::string sameSize = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n[Other]\r\nKept=2\r\n";
  for (const Case& c : {Case{"append", Meddling::kAppend, false},
                        Case{"append, named temporary", Meddling::kAppend, true},
                        Case{"same-size rewrite", Meddling::kSameSizeRewrite, false}}) {
    const std::string expected = c.how == Meddling::kAppend
                                     ? kNew + "; appended by them\r\n"
                                     : "; settings\r\n[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=2\r\n";
    int lost = 0, kept = 0;
    const std::optional<bool> passed =
        qelt::testing::EachFailingCall(EIO, c.named, [&](FaultySaveSystem& faulty, int n) {
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      PutBytes(File(), kOld);
      ResetProfileCacheForTesting();
      ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
      faulty.ActInsteadOfFailing([&](const std::string&) {
        if (c.how == Meddling::kAppend) {
          const int fd = ::open(File().c_str(), O_WRONLY | O_APPEND);
          ASSERT_EQ(::write(fd, "; appended by them\r\n", 20), 20);
          ::close(fd);
          return;
        }
        struct stat st;
        ASSERT_EQ(::stat(File().c_str(), &st), 0);
        const int fd = ::open(File().c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, sameSize.data(), sameSize.size(), 0), static_cast<ssize_t>(sameSize.size()));
        ::close(fd);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, File().c_str(), times, 0);
      });
      BOOL ok;
      {
        ScopedSaveSystem seam(&faulty);
        ok = Flush();
      }
      if (!faulty.fired()) return;
      const std::string where = std::string(c.name) + ", before call " + std::to_string(n) + " (" +
                                faulty.failedCall() + "): " + faulty.Trace();
      ASSERT_TRUE(ok) << where << ": " << ErrnoText(LastError());
      const std::string disk = Bytes(File());
      if (faulty.renamedBeforeFault()) {
        // Their write went to the new file, as it should.
        if (c.how == Meddling::kAppend) {
          EXPECT_EQ(Shown(disk), Shown(kNew + "; appended by them\r\n")) << where;
        }
      } else if (faulty.failedCall() == "rename" || faulty.failedCall() == "linkat") {
        ++lost;
      } else {
        EXPECT_EQ(Shown(disk), Shown(expected)) << where;
        ++kept;
      }
      EXPECT_EQ(Names(dir_), std::set<std::string>{"QELT.INI"}) << where;
    });
    if (!passed) return;
    EXPECT_TRUE(*passed) << c.name;
    EXPECT_GT(kept, 3) << c.name;
    EXPECT_LE(lost, 2) << c.name << ": only the moment of the naming and the rename may lose a write";
    std::printf("[ figures  ] %s: their write kept at %d moments of the save, lost at %d\n", c.name,
                kept, lost);
  }
}

// Rules: lines that another program appends land as they would had they come before the
// save, whenever they come up to the save's last look at the file: where [QELT] is the file's
// last section, an appended NewFont is deleted by the automatic choice, and an appended
// ButtonLang takes the user's language, one line of it. Lines that come between that look and
// the rename (the naming of the temporary, the rename itself) are lost, and lines that come
// after it follow the saved file.
TEST_F(ProfileTest, AnAppendedLineComesOutTheSameBeforeOrDuringTheSave) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // nullptr: deleted
    const char* theirs;
  };
  // The file ends as the save leaves it, in a blank line: so lines appended meanwhile could
  // simply follow the saved ones.
  const std::string old = "; settings\r\n[Other]\r\nKept=1\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n";
  for (const Case& c : {Case{"automatic face", "NewFont", nullptr, "NewFont=Theirs,9\r\n"},
                        Case{"language", "ButtonLang", "Japanese", "ButtonLang=English\r\n"}}) {
    auto append = [&] {
      const int fd = ::open(File().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_EQ(::write(fd, c.theirs, std::strlen(c.theirs)), static_cast<ssize_t>(std::strlen(c.theirs)));
      ::close(fd);
    };
    auto start = [&] {
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      PutBytes(File(), old);
      ResetProfileCacheForTesting();
      ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
      ASSERT_TRUE(Write("QELT", c.key, c.value));
    };
    start();
    append();
    ASSERT_TRUE(Flush());
    const std::string expected = Bytes(File());
    const std::optional<bool> passed =
        qelt::testing::EachFailingCall(EIO, false, [&](FaultySaveSystem& faulty, int n) {
      start();
      faulty.ActInsteadOfFailing([&](const std::string&) { append(); });
      {
        ScopedSaveSystem seam(&faulty);
        ASSERT_TRUE(Flush());
      }
      const std::string trace = faulty.Trace();
      const std::size_t rename = trace.find("rename");
      ASSERT_NE(rename, std::string::npos) << trace;
      const long renamePlace = std::count(trace.begin(), trace.begin() + static_cast<long>(rename), ' ') + 1;
      const bool namedFirst = std::string_view(trace).substr(0, rename).ends_with("linkat ");
      if (!faulty.fired() || n >= renamePlace - (namedFirst ? 1 : 0)) return;
      EXPECT_EQ(Shown(Bytes(File())), Shown(expected)) << c.name << ", before call " << n << ": " << trace;
    });
    if (!passed) return;
    EXPECT_TRUE(*passed) << c.name;
  }
}

// Rules: a line that another program has begun but not ended when the save comes (the file
// changed after it was read, and ends without a break) stays the file's last line, so that
// the rest of it, appended after the save, ends it in its own section: where the save adds a
// section, and where it adds a key to the line's own section. A file that already ended so
// when it was read is ended with a break as before, and what follows is a line of its own.
TEST_F(ProfileTest, ALineBeingWrittenStaysWholeWhenTheSaveAddsLines) {
  struct Case {
    const char* name;
    std::string read;    // the file when the cache reads it
    std::string begun;   // what they append before the save, without a break
    const char* key;
    const char* value;
    std::string expected;  // once they have appended the rest, "x" and a break
  };
  const Case cases[] = {
      {"a section added", "[Other]\r\nKept=1\r\n", "Theirs=", "BaseFont", "Courier,12",
       "[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=1\r\nTheirs=x\r\n"},
      {"a key added to its section", "[QELT]\r\nBaseFont=Helv,8\r\n", "Theirs=", "NewFont", "Mincho,10",
       "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=Mincho,10\r\nTheirs=x\r\n"},
      {"a section header begun", "[Other]\r\nKept=1\r\n", "[Rec", "BaseFont", "Courier,12",
       "[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=1\r\n[Recx\r\n"},
      {"unended when read", "[Other]\r\nKept=1\r\nTheirs=", "", "BaseFont", "Courier,12",
       "[Other]\r\nKept=1\r\nTheirs=\r\n\r\n[QELT]\r\nBaseFont=Courier,12\r\nx\r\n"},
  };
  auto append = [&](const std::string& bytes) {
    const int fd = ::open(File().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  for (const Case& c : cases) {
    PutBytes(File(), c.read);
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", c.key, c.value)) << c.name;
    append(c.begun);
    ASSERT_TRUE(Flush()) << c.name << ": " << ErrnoText(LastError());
    append("x\r\n");
    EXPECT_EQ(Shown(Bytes(File())), Shown(c.expected)) << c.name;
  }
}

// ---- 12. Smaller faults ---------------------------------------------------------------------

// A name swapped for a link to another file at any moment of a rewrite in place never makes
// the save write through the link. (A swap before the save has looked the name up makes the
// link the user's file, which is then written through as any link.)
TEST_F(ProfileTest, NameSwappedForALinkDuringARewriteInPlaceIsNotWrittenThrough) {
  int swapped = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(EIO, false, [&](FaultySaveSystem& faulty, int n) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    PutBytes(File(), kOld);
    fs::create_hard_link(File(), File("OTHER.INI"));
    PutBytes(File("VICTIM"), "victim\n");
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
    faulty.ActInsteadOfFailing([&](const std::string&) {
      if (faulty.Trace().find("access") == std::string::npos) return;  // not yet looked up
      fs::remove(File());
      fs::create_symlink("VICTIM", File());
      ++swapped;
    });
    {
      ScopedSaveSystem seam(&faulty);
      Flush();
    }
    EXPECT_EQ(Bytes(File("VICTIM")), "victim\n") << "swapped before call " << n << ": " << faulty.Trace();
  });
  if (!passed) return;
  EXPECT_TRUE(*passed);
  EXPECT_GT(swapped, 3);
}

}  // namespace
}  // namespace qelt::profile::testing
