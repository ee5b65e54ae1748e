// Lines lost per save while another program appends to QELT.INI: a child process appends a
// numbered comment line every 2 ms (opening the file for each line, as `echo >>` does) while
// this process opens and saves the settings of a 4.5 MB file, one value changed each time.
// Every line the child wrote must be in the file at the end; a missing number is a line that
// a save lost. Prints the losses save by save.
//
//   append_race [SAVES] [INTERVAL_US] [SIZE_BYTES]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/profile/profile.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMark = "; appended ";

std::string MakeFile(std::size_t size) {
  std::string text;
  bool placed = false;
  for (int section = 0; text.size() < size; ++section) {
    if (!placed && text.size() >= size / 2) {
      text += "[QELT]\r\nBaseFont=Helv,8\r\n\r\n";
      placed = true;
    }
    text.append("[Section").append(std::to_string(section)).append("]\r\n");
    for (int key = 0; key < 10; ++key)
      text.append("Key").append(std::to_string(key)).append("=value of a key\r\n");
    text += "\r\n";
  }
  return text;
}

// Appends line 0, 1, 2, ... every `interval` until killed.
[[noreturn]] void Append(const fs::path& file, long intervalNs) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  timespec next;
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  for (long n = 0;; ++n) {
    const std::string line = std::string(kMark) + std::to_string(n) + "\r\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) {
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
      ::close(fd);
    }
    next.tv_nsec += intervalNs;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// The numbers of the appended lines in the file.
std::set<long> AppendedLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<long> found;
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + 1))
    found.insert(std::strtol(text.c_str() + at + kMark.size(), nullptr, 10));
  return found;
}

// Numbers below the highest one found that are missing.
long Missing(const std::set<long>& found) {
  return found.empty() ? 0 : *found.rbegin() + 1 - static_cast<long>(found.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int saves = argc > 1 ? std::atoi(argv[1]) : 10;
  const long intervalUs = argc > 2 ? std::atol(argv[2]) : 2000;
  const std::size_t size = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4500000;
  char pattern[] = "/tmp/qeltcfg-append-race-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  const fs::path file = dir / "QELT.INI";
  {
    const std::string text = MakeFile(size);
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ::setenv("WINDIR", dir.c_str(), 1);
  const pid_t child = ::fork();
  if (child == 0) Append(file, intervalUs * 1000);
  ::usleep(20000);

  long before = 0, lost = 0, worst = 0;
  int failed = 0;
  std::printf("save  lost  (appending every %ld us to a %zu-byte file)\n", intervalUs, size);
  for (int i = 1; i <= saves; ++i) {
    qelt::profile::ResetProfileCacheForTesting();
    ReadSettings();
    g_settings.baseFont.size = static_cast<int16_t>(i % 2 ? 9 : 8);
    if (!WriteSettings()) ++failed;
    ::usleep(30000);  // lines appended after the save reach the new file
    const long missing = Missing(AppendedLines(file));
    std::printf("%4d  %4ld\n", i, missing - before);
    worst = std::max(worst, missing - before);
    lost += missing - before;
    before = missing;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const std::set<long> found = AppendedLines(file);
  std::printf("lines appended: %ld, lost: %ld (%.1f a save, at most %ld), failed saves: %d\n",
              found.empty() ? 0 : *found.rbegin() + 1, lost, static_cast<double>(lost) / saves,
              worst, failed);
  fs::remove_all(dir);
  return 0;
}
