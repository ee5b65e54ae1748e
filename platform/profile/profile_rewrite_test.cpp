// A hard-linked file rewritten in place while another program writes it, renames a file over
// it or truncates it, at every moment of the save; and saves whose result would be larger
// than the engine reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/profile/file_io.h"
#include "platform/profile/profile_test_support.h"
#include "tests/support/fault_env.h"
#include "tests/support/faulty_save_system.h"

namespace qelt::profile::testing {
namespace {

using qelt::testing::Describe;
using qelt::testing::ErrnoText;
using qelt::testing::FaultySaveSystem;
using qelt::testing::ScopedSaveSystem;

const std::string kOld = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n[Other]\r\nKept=1\r\n";
const std::string kNew = "; settings\r\n[QELT]\r\nBaseFont=Courier,12\r\n\r\n[Other]\r\nKept=1\r\n";

// The place, from 1, of the save's last call that writes bytes (pwritev, pwrite, write) in a
// trace; 0 when there is none.
int LastWrite(const std::string& trace) {
  std::istringstream words(trace);
  int i = 0, last = 0;
  for (std::string word; words >> word;)
    if (++i, word.find("write") != std::string::npos) last = i;
  return last;
}

// What another program does to QELT.INI at one moment of the save.
struct Meddling {
  const char* name;
  std::string theirs;  // the file as they leave it, done alone
  std::string merged;  // theirs with the save's change
  bool renameOver;     // they write a new file and rename it over QELT.INI; else they write it in place
  bool append;         // in place: they append to the file (else they truncate it and write `theirs`)
};

const Meddling kMeddlings[] = {
    {"RenamedOver", "; theirs\r\n[QELT]\r\nBaseFont=Helv,8\r\n[Theirs]\r\nX=1\r\n",
     "; theirs\r\n[QELT]\r\nBaseFont=Courier,12\r\n[Theirs]\r\nX=1\r\n", true, false},
    {"TruncatedAndWritten", "; theirs\r\n[QELT]\r\nBaseFont=Helv,8\r\n[Theirs]\r\nX=1\r\n",
     "; theirs\r\n[QELT]\r\nBaseFont=Courier,12\r\n[Theirs]\r\nX=1\r\n", false, false},
    {"Truncated", "", "[QELT]\r\nBaseFont=Courier,12\r\n", false, false},
    {"Appended", kOld + "Theirs=1\r\n", kNew + "Theirs=1\r\n", false, true},
};

void Meddle(const Meddling& m, const fs::path& file) {
  if (m.renameOver) {
    PutBytes(file.string() + ".theirs", m.theirs);
    fs::rename(file.string() + ".theirs", file);
    return;
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (m.append ? O_APPEND : O_TRUNC));
  const std::string bytes = m.append ? std::string("Theirs=1\r\n") : m.theirs;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void PrintTo(const Meddling& m, std::ostream* os) { *os << m.name; }

class MeddlingTest : public ProfileTest, public ::testing::WithParamInterface<Meddling> {};

// Rules, for another program acting right before the N-th call of the rewrite in place of a
// hard-linked QELT.INI, for every N: the save succeeds, and QELT.INI is
//  - their file with the save's change, when they acted before the save's last look at the
//    file before its write;
//  - or the save's bytes alone (their change lost), only when they acted in the instants
//    between that last look and the write, or between the write and the look that decides
//    the file's length after it;
//  - or their file alone (a later write, which wins), only once the save's write was made.
// Never anything else: no NULs, no mix of the two, no line cut. A second name of the file
// holds whatever that file became.
TEST_P(MeddlingTest, AWriteDuringARewriteInPlaceIsMergedOrComesAfter) {
  const Meddling& m = GetParam();
  int kept = 0, lost = 0, later = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(EIO, false, [&](FaultySaveSystem& faulty, int n) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    PutBytes(File(), kOld);
    fs::create_hard_link(File(), File("OTHER.INI"));
    ResetProfileCacheForTesting();
    ASSERT_TRUE(Write("QELT", "BaseFont", "Courier,12"));
    faulty.ActInsteadOfFailing([&](const std::string&) { Meddle(m, File()); });
    BOOL ok;
    {
      ScopedSaveSystem seam(&faulty);
      ok = Flush();
    }
    const std::string trace = faulty.Trace();
    const std::string where = std::string(m.name) + " before call " + std::to_string(n) + ": " + trace;
    ASSERT_TRUE(ok) << where << ": " << ErrnoText(GetLastProfileError("QELT.INI", nullptr, 0, nullptr, 0));
    const std::string disk = Bytes(File());
    const int write = LastWrite(trace);
    if (!faulty.fired()) {
      EXPECT_EQ(Describe(disk), Describe(kNew)) << where;
    } else if (disk == m.merged) {
      ++kept;
    } else if (disk == kNew && n >= write && n <= write + 2) {
      ++lost;
    } else if (disk == m.theirs && n > write) {
      ++later;
    } else {
      ADD_FAILURE() << where << ": the file is " << Describe(disk);
    }
  });
  if (!passed) return;
  EXPECT_TRUE(*passed);
  EXPECT_GT(kept, 3);
  std::printf("[ figures  ] %s: their change merged at %d moments, lost at %d, after the save at %d\n",
              m.name, kept, lost, later);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, MeddlingTest, ::testing::ValuesIn(kMeddlings),
                         [](const auto& info) { return std::string(info.param.name); });

// Rules: a save whose result would be larger than the largest file the engine reads (1 GiB)
// is refused with EFBIG before anything is written, by rename and in place alike: the file
// and its names stay as they were. (It would read as no file the next time.) The content is
// made of one small run of bytes many times over, so that nothing of that size is held.
TEST_F(ProfileTest, SaveBeyondTheLargestFileIsRefusedBeforeAnythingIsWritten) {
  const std::string run(1 << 20, 'x');
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "rewrite in place" : "by rename");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    PutBytes(File(), kOld);
    if (hardLink) fs::create_hard_link(File(), File("OTHER.INI"));
    const std::set<std::string> names = Names(dir_);
    struct stat before;
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    const ResolvedPath at = ResolvePath(File());
    ASSERT_EQ(at.error, 0);
    SaveContent content;
    content.old = {kOld};
    content.stamp = at.stamp;
    content.pieces.assign(static_cast<std::size_t>(kLargestFile / run.size()), run);
    content.pieces.push_back("\r\n");
    EXPECT_EQ(SaveWholeFile(at, content, [](SaveContent&) { return EIO; }), EFBIG);
    struct stat after;
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(Bytes(File()), kOld);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Names(dir_), names);
  }
}

}  // namespace
}  // namespace qelt::profile::testing
