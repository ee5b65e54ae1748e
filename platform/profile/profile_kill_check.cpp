// kill -9 during OK on a large file, in both ways of saving, while another program appends
// lines to it: a check run by hand, since it takes minutes, and no part of the tests.
//   build/platform/profile/profile_kill_check_test
// QELTCFG_KILL_ROUNDS (200) and QELTCFG_KILL_MB (50) choose other sizes.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The file before and after OK: BaseFont tells which, the pad makes it large.
std::string Base(const char* baseFont, std::size_t pad) {
  return "; the kill test\r\n[QELT]\r\nBaseFont=" + std::string(baseFont) + "\r\n\r\n[Pad]\r\nData=" +
         std::string(pad, 'p') + "\r\n\r\n[Log]\r\n";
}

// What a kill left: the old or the new file, each with whole lines of the appender after it;
// anything else is torn.
enum class Left { kOld, kNew, kTorn };

Left Judge(const std::string& disk, const std::string& oldBase, const std::string& newBase) {
  const std::string* base = disk.starts_with(oldBase) ? &oldBase : disk.starts_with(newBase) ? &newBase : nullptr;
  if (base == nullptr) return Left::kTorn;
  for (std::size_t at = base->size(); at < disk.size();) {
    const std::size_t end = disk.find("\r\n", at);
    if (end == std::string::npos || disk.compare(at, 4, "Log=") != 0) return Left::kTorn;
    at = end + 2;
  }
  return base == &oldBase ? Left::kOld : Left::kNew;
}

// Appends a whole line to the file every 2 ms, until killed.
[[noreturn]] void AppendForever(const fs::path& file) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (long n = 0;; ++n) {
    const std::string line = "Log=" + std::to_string(n) + "\r\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
    ::usleep(2000);
  }
}

// As the program does: the file read when the dialog opens, OK changes BaseFont and saves.
// Tells the parent through `ready` once it is about to save, then saves.
[[noreturn]] void OkOnce(int ready) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ResetProfileCacheForTesting();
  char value[64];
  GetPrivateProfileString("QELT", "BaseFont", "", value, sizeof value, "QELT.INI");
  WritePrivateProfileString("QELT", "BaseFont", "Courier,12", "QELT.INI");
  (void)!::write(ready, "s", 1);
  WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
  ::_exit(0);
}

struct KillFigures {
  int old = 0, saved = 0, torn = 0, leftTemporaries = 0, temporariesAfterNextOk = 0;
  double saveMs = 0;  // an OK that is not killed, from its change to its end
};

KillFigures KillDuringOk(const fs::path& dir, bool hardLink, int rounds, std::size_t pad) {
  const fs::path file = dir / "QELT.INI";
  const std::string oldBase = Base("Helv,8", pad), newBase = Base("Courier,12", pad);
  std::set<std::string> names = {"QELT.INI"};
  if (hardLink) names.insert("OTHER.INI");
  std::mt19937 random(20240612);
  KillFigures figures;
  // The first round is not killed: how long a save takes sets the moments of the others'
  // kills, spread over a little more than the whole save.
  std::chrono::microseconds longest(0);
  for (int round = -1; round < rounds; ++round) {
    PutBytes(file, oldBase);
    if (hardLink && !fs::exists(dir / "OTHER.INI")) fs::create_hard_link(file, dir / "OTHER.INI");
    const pid_t appender = ::fork();
    if (appender == 0) AppendForever(file);
    int pipefd[2];
    if (::pipe(pipefd) != 0) break;
    const pid_t ok = ::fork();
    if (ok == 0) OkOnce(pipefd[1]);
    ::close(pipefd[1]);
    char byte;
    (void)!::read(pipefd[0], &byte, 1);
    ::close(pipefd[0]);
    if (round < 0) {
      const auto begun = std::chrono::steady_clock::now();
      ::waitpid(ok, nullptr, 0);
      longest = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
      ::kill(appender, SIGKILL);
      ::waitpid(appender, nullptr, 0);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (longest.count() * 6 / 5 + 1)));
    ::kill(ok, SIGKILL);
    ::waitpid(ok, nullptr, 0);
    ::kill(appender, SIGKILL);
    ::waitpid(appender, nullptr, 0);
    switch (Judge(Bytes(file), oldBase, newBase)) {
      case Left::kOld: ++figures.old; break;
      case Left::kNew: ++figures.saved; break;
      case Left::kTorn: ++figures.torn; break;
    }
    if (Names(dir) != names) {
      ++figures.leftTemporaries;
      // The next OK, in a process of its own, removes what a killed one left.
      const pid_t next = ::fork();
      if (next == 0) {
        ResetProfileCacheForTesting();
        WritePrivateProfileString("QELT", "BaseFont", "Helv,9", "QELT.INI");
        WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
        ::_exit(0);
      }
      ::waitpid(next, nullptr, 0);
      if (Names(dir) != names) ++figures.temporariesAfterNextOk;
    }
  }
  figures.saveMs = static_cast<double>(longest.count()) / 1000;
  return figures;
}

// Rules: by rename, every kill leaves the old file or the new one, each with whole lines of the
// appender; in place, a kill can tear the file (the one case the documentation names). A
// temporary a kill left is removed by the next OK.
TEST_F(ProfileTest, KillDuringOkOnALargeFileInBothWaysOfSaving) {
  const int rounds = FromEnvironment("QELTCFG_KILL_ROUNDS", 200);
  const std::size_t pad = static_cast<std::size_t>(FromEnvironment("QELTCFG_KILL_MB", 50)) << 20;
  for (const bool hardLink : {false, true}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const auto start = std::chrono::steady_clock::now();
    const KillFigures f = KillDuringOk(dir_, hardLink, rounds, pad);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figures  ] %s, an OK of %.0f ms, %d kills in %.0f s: %d left the old file, %d the "
                "new one, %d torn; %d left a temporary, %d still after the next OK\n",
                hardLink ? "in place (hard link)" : "by rename", f.saveMs, rounds, seconds, f.old, f.saved,
                f.torn, f.leftTemporaries, f.temporariesAfterNextOk);
    if (!hardLink) {
      EXPECT_EQ(f.torn, 0);
    }
    EXPECT_EQ(f.temporariesAfterNextOk, 0);
    EXPECT_EQ(f.old + f.saved + f.torn, rounds);
  }
}

}  // namespace
}  // namespace qelt::profile::testing
