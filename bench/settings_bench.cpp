// Opening and saving the settings on files of 4 KB, 1 MB and 50 MB with [QELT] in the middle,
// beside the physical floor, in interleaved pairs: read the file, write a changed copy to a
// temporary, fsync it, rename it over the file. Wall-clock time, since fsync waits on the disk.
// And the peak memory of a process that opens and saves a file of each shape (ordinary, many
// tiny sections, one very long line in [QELT]), beside the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_files.h"
#include "bench/pairs.h"
#include "platform/profile/profile.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using qelt::bench::Scratch;

// What any program that changes a file safely must do: read it whole, write a changed copy to
// a temporary, flush it, rename it over the file.
bool PhysicalFloor(const fs::path& file, const fs::path& temp) {
  std::string bytes;
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bytes.resize(static_cast<std::size_t>(fs::file_size(file)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes[bytes.size() / 2] ^= 1;  // the change
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  return ok && ::rename(temp.c_str(), file.c_str()) == 0;
}

// ReadSettings + WriteSettings beside the floor, each on a file of its own of `range(0)`
// bytes; a sample repeats each side `range(1)` times, so that a small file's sample is long
// enough to time.
void BM_SettingsPairs(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto repeats = static_cast<int>(state.range(1));
  Scratch measured, floor;
  measured.Put("QELT.INI", qelt::bench::OrdinaryFile(size));
  floor.Put("QELT.INI", qelt::bench::OrdinaryFile(size));
  ::setenv("WINDIR", measured.dir().c_str(), 1);
  int16_t fontSize = 8;
  auto settings = [&] {
    return qelt::bench::TimeOf([&] {
      for (int i = 0; i < repeats; ++i) {
        qelt::profile::ResetProfileCacheForTesting();  // as the program starts: nothing cached
        ReadSettings();
        g_settings.baseFont.size = fontSize = static_cast<int16_t>(fontSize == 8 ? 9 : 8);
        if (!WriteSettings()) return false;
      }
      return true;
    });
  };
  auto physical = [&] {
    return qelt::bench::TimeOf([&] {
      for (int i = 0; i < repeats; ++i)
        if (!PhysicalFloor(floor.dir() / "QELT.INI", floor.dir() / "QELT.TMP")) return false;
      return true;
    });
  };
  for (auto _ : state) qelt::bench::RunPairs(state, 15, settings, physical);
  ::unsetenv("WINDIR");
}
BENCHMARK(BM_SettingsPairs)
    ->Args({4 << 10, 40})
    ->Args({1 << 20, 8})
    ->Args({50 << 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The file shapes whose memory is measured.
enum Shape { kOrdinary50MB, kTinySections, kLongLine };

// Runs settings_once (beside this program) on the file; the peak it prints is the whole
// process's: code, libraries, the cached file and what the save needs.
void BM_PeakMemory(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  Scratch scratch;
  const std::string text = shape == kOrdinary50MB  ? qelt::bench::OrdinaryFile(50 << 20)
                           : shape == kTinySections ? qelt::bench::TinySectionsFile(1000000)
                                                    : qelt::bench::LongLineFile(100 << 20);
  scratch.Put("QELT.INI", text);
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "settings_once").string();
  std::string windir = "WINDIR=";
  windir += scratch.dir().string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* const envp[] = {const_cast<char*>(windir.c_str()), nullptr};
  long peakKiB = 0;
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      state.SkipWithError("cannot start settings_once");
      return;
    }
    char printed[64] = {};
    const ssize_t n = ::read(out[0], printed, sizeof printed - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("settings_once failed");
      return;
    }
    peakKiB = std::max(peakKiB, std::strtol(printed, nullptr, 10));
  }
  const double fileMiB = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
  state.counters["file_MiB"] = fileMiB;
  state.counters["limit_MiB"] = 1.25 * fileMiB + 16;
}
BENCHMARK(BM_PeakMemory)
    ->Arg(kOrdinary50MB)
    ->Arg(kTinySections)
    ->Arg(kLongLine)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
