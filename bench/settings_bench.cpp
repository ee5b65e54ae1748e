// Opening and saving the settings (ReadSettings, one value changed, WriteSettings, nothing
// cached before), in interleaved rounds (bench/pairs.h), beside plain programs that do the same
// durable work (bench/floor.h): on ordinary files of 4 KB, 1 MB and 50 MB; on files of other
// shapes (many keys in [QELT], a million tiny sections); in a Windows directory of 100,000
// other entries beside a small one; and right after a large process has exited. Wall-clock
// time, since fsync waits on the disk. And the peak memory of a process that opens and saves a
// file of each shape, beside the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_files.h"
#include "bench/floor.h"
#include "bench/pairs.h"
#include "platform/profile/profile.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using qelt::bench::Floor;
using qelt::bench::Scratch;
using qelt::bench::TimedRun;

// `repeats` opens and saves of the settings in `windir`, as the program does from start to OK,
// with nothing cached before each: the base font's size goes from 8 to 9 and back.
std::optional<double> OpenAndSave(const fs::path& windir, int repeats = 1) {
  ::setenv("WINDIR", windir.c_str(), 1);
  auto ms = qelt::bench::TimeOf([&] {
    for (int i = 0; i < repeats; ++i) {
      qelt::profile::ResetProfileCacheForTesting();
      ReadSettings();
      g_settings.baseFont.size = static_cast<int16_t>(g_settings.baseFont.size == 8 ? 9 : 8);
      if (!WriteSettings()) return false;
    }
    return true;
  });
  ::unsetenv("WINDIR");
  return ms;
}

// The best plain program on the QELT.INI of `dir`, changing the base font's value as the
// settings do.
TimedRun ChangeKeyRun(const fs::path& dir, int repeats = 1) {
  return [file = dir / "QELT.INI", repeats, nine = true]() mutable {
    return qelt::bench::TimeOf([&] {
      for (int i = 0; i < repeats; ++i, nine = !nine)
        if (!qelt::bench::ChangeKeyFloor(file, "[QELT]", "BaseFont=", nine ? "Helv,9" : "Helv,8"))
          return false;
      return true;
    });
  };
}

TimedRun ZeroFilledRun(const fs::path& dir, int repeats = 1) {
  return [file = dir / "QELT.INI", repeats] {
    return qelt::bench::TimeOf([&] {
      for (int i = 0; i < repeats; ++i)
        if (!qelt::bench::ZeroFilledFloor(file)) return false;
      return true;
    });
  };
}

// Ordinary files of range(0) bytes, [QELT] halfway, each side on a file of its own; a round
// repeats each side range(1) times, so that a small file's round is long enough to time, and
// range(2) rounds are counted. Beside the best plain program, and beside the zero-filled floor
// ("old").
void BM_SettingsPairs(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto repeats = static_cast<int>(state.range(1));
  const auto rounds = static_cast<int>(state.range(2));
  Scratch measured, best, old;
  const std::string text = qelt::bench::OrdinaryFile(size);
  for (const Scratch* side : {&measured, &best, &old}) side->Put("QELT.INI", text);
  for (auto _ : state)
    qelt::bench::RunRounds(state, rounds, [&] { return OpenAndSave(measured.dir(), repeats); },
                           {Floor{"", ChangeKeyRun(best.dir(), repeats)},
                            Floor{"old", ZeroFilledRun(old.dir(), repeats)}});
}
BENCHMARK(BM_SettingsPairs)
    ->Args({4 << 10, 40, 15})
    ->Args({1 << 20, 8, 15})
    ->Args({50 << 20, 1, 21})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The file shapes, for time and for memory.
enum Shape { kOrdinary50MB, kTinySections, kLongLine, kManyKeys100k, kManyKeys1M };

std::string FileOfShape(Shape shape) {
  switch (shape) {
    case kOrdinary50MB: return qelt::bench::OrdinaryFile(50 << 20);
    case kTinySections: return qelt::bench::TinySectionsFile(1000000);
    case kLongLine: return qelt::bench::LongLineFile(100 << 20);
    case kManyKeys100k: return qelt::bench::ManyKeysFile(100000);
    case kManyKeys1M: return qelt::bench::ManyKeysFile(1000000);
  }
  std::abort();
}

// A file of another shape beside the best plain program on the same file.
void BM_ShapePairs(benchmark::State& state) {
  Scratch measured, best;
  const std::string text = FileOfShape(static_cast<Shape>(state.range(0)));
  measured.Put("QELT.INI", text);
  best.Put("QELT.INI", text);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  for (auto _ : state)
    qelt::bench::RunPairs(
        state, 15, [&] { return OpenAndSave(measured.dir()); }, ChangeKeyRun(best.dir()));
}
BENCHMARK(BM_ShapePairs)
    ->Arg(kManyKeys100k)
    ->Arg(kManyKeys1M)
    ->Arg(kTinySections)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A Windows directory of 100,000 other entries, made once for the benchmarks that use it.
const fs::path& LargeDirectory() {
  static const Scratch scratch;
  static const bool made = [] {
    qelt::bench::AddOtherEntries(scratch.dir(), 100000);
    return true;
  }();
  (void)made;
  return scratch.dir();
}

// The open and save in the directory of 100,000 entries beside the same in a small one.
void BM_LargeDirectoryPairs(benchmark::State& state) {
  const auto nameCase = static_cast<qelt::bench::NameCase>(state.range(0));
  const std::string text = qelt::bench::OrdinaryFile(1 << 10);
  const fs::path& large = LargeDirectory();
  Scratch small;
  auto in = [&](const fs::path& dir) {
    return [&, dir]() -> std::optional<double> {
      qelt::bench::PutQeltIni(dir, nameCase, text);
      return OpenAndSave(dir);
    };
  };
  for (auto _ : state) qelt::bench::RunPairs(state, 15, in(large), in(small.dir()));
  std::error_code ignored;
  for (const char* name : {"QELT.INI", "Qelt.ini"}) fs::remove(large / name, ignored);
}
BENCHMARK(BM_LargeDirectoryPairs)
    ->Arg(qelt::bench::kExactCase)
    ->Arg(qelt::bench::kMixedCase)
    ->Arg(qelt::bench::kNoFile)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A process that fills 1 GiB of memory and exits, as a compiler or a linker does.
bool LargeProcessExits() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    constexpr std::size_t kSize = std::size_t{1} << 30;
    void* memory =
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) ::_exit(1);
    std::memset(memory, 1, kSize);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each side's run of the 50 MB file right after a large process has exited: the memory it
// gave back is what the next large buffer is made of. The figures that count here are the
// worst rounds.
void BM_AfterLargeExitPairs(benchmark::State& state) {
  Scratch measured, best, old;
  const std::string text = qelt::bench::OrdinaryFile(50 << 20);
  for (const Scratch* side : {&measured, &best, &old}) side->Put("QELT.INI", text);
  auto afterExit = [](TimedRun run) -> TimedRun {
    return [run] { return LargeProcessExits() ? run() : std::nullopt; };
  };
  for (auto _ : state)
    qelt::bench::RunRounds(state, 11, afterExit([&] { return OpenAndSave(measured.dir()); }),
                           {Floor{"", afterExit(ChangeKeyRun(best.dir()))},
                            Floor{"old", afterExit(ZeroFilledRun(old.dir()))}});
}
BENCHMARK(BM_AfterLargeExitPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs settings_once (beside this program) on the file; the peak it prints is the whole
// process's: code, libraries, the cached file and what the save needs.
void BM_PeakMemory(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  Scratch scratch;
  const std::string text = FileOfShape(shape);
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
    ->Arg(kManyKeys1M)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
