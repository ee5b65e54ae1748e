// How long the user waits, in a pseudo-terminal, beside what the machine cannot do faster, in
// interleaved pairs (bench/pairs.h):
//  - start to the first complete frame of the dialog (the Cancel button, the last control,
//    drawn), with no QELT.INI, a 1 MB one and a 50 MB one, beside `fc-list : family lang` run
//    the same way, which reads the same font list; with 50 MB beside the larger of fc-list and
//    a program that reads the file alone, which a program could do at the same time, and
//    beside the same with the read done in this warm process, alone and beside fc-list;
//  - the same first frame in a Windows directory of 100,000 entries whose qelt.ini and win.ini
//    are in lower case, beside the same directory with QELT.INI and WIN.INI;
//  - from OK to exit in a Windows directory of 100,000 other entries, beside the same in a
//    small one, with QELT.INI in upper case, in mixed case, and missing;
//  - start to exit after OK on a 50 MB QELT.INI (the wait for the first frame plus the wait
//    from Enter to the end), beside fc-list plus the floors of bench/floor.h on the same file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/floor.h"
#include "bench/pairs.h"
#include "tests/e2e/pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A Windows directory and a runtime directory of the benchmark's own; the machine's fonts.
struct Sandbox {
  Sandbox() {
    fs::create_directories(windows());
    fs::create_directories(scratch.dir() / "run");
    fs::permissions(scratch.dir() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::path windows() const { return scratch.dir() / "windows"; }
  std::vector<std::string> Isolated(std::vector<std::string> command) const {
    command.insert(command.begin(), {QELTCFG_E2E_ISOLATE, "--run", (scratch.dir() / "run").string(), "--"});
    return command;
  }
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
        "WINDIR=" + windows().string(), "XDG_RUNTIME_DIR=" + (scratch.dir() / "run").string(),
    };
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
    return env;
  }
  qelt::bench::Scratch scratch;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The user's waits in one run of the program: from its start to its first complete frame, and
// after Enter (OK) from the key to the last byte it wrote (the terminal given back, after the
// save).
struct DialogTimes {
  double frame = 0;
  double okToExit = 0;
};

// Starts the program, waits for its first complete frame, then presses Enter (OK) when `ok`,
// else Esc. nullopt when it did not open or did not end with 0.
std::optional<DialogTimes> RunDialog(const Sandbox& sandbox, bool ok,
                                     const char* program_path = QELTCFG_PROGRAM) {
  qelt::testing::PtyProgram::Options options;
  // The lock lies where the user's identity puts it: each run has a /run of its own (a mount
  // namespace), so that runs elsewhere on the machine and a copy the user has open never meet
  // it. fc-list is started the same way, so that the namespace's cost is on both sides.
  options.argv = sandbox.Isolated({program_path});
  options.environment = sandbox.Environment();
  const auto start = Clock::now();
  qelt::testing::PtyProgram program(options);
  if (!program.WaitForText("取消", 20s)) return std::nullopt;
  // The frame was complete with the last byte of it that arrived.
  DialogTimes times;
  times.frame = Ms(program.LastOutputTime() - start);
  const auto pressed = Clock::now();
  program.Send(ok ? "\r" : "\x1b");
  if (program.WaitExit(20s) != 0) return std::nullopt;
  times.okToExit = Ms(program.LastOutputTime() - pressed);
  return times;
}

// Milliseconds to the first frame; with `ok`, plus those from Enter to the end.
std::optional<double> TimeDialog(const Sandbox& sandbox, bool ok = false) {
  const auto times = RunDialog(sandbox, ok);
  if (!times) return std::nullopt;
  return ok ? times->frame + times->okToExit : times->frame;
}

// A program in the same conditions as qeltcfg: started in a pseudo-terminal in a mount
// namespace of its own, its output read by the same harness, done with the last byte it writes.
std::optional<double> TimeToLastByte(const Sandbox& sandbox, std::vector<std::string> argv) {
  qelt::testing::PtyProgram::Options options;
  options.argv = sandbox.Isolated(std::move(argv));
  options.environment = sandbox.Environment();
  const auto start = Clock::now();
  qelt::testing::PtyProgram program(options);
  if (program.WaitExit(10s) != 0) return std::nullopt;
  return Ms(program.LastOutputTime() - start);
}

std::optional<double> TimeFcList(const Sandbox& sandbox) {
  return TimeToLastByte(sandbox, {"/usr/bin/fc-list", ":", "family", "lang"});
}

enum FileShape { kNoFile, kOneMegabyte, kFiftyMegabytes };

void BM_FirstFramePairs(benchmark::State& state) {
  const auto shape = static_cast<FileShape>(state.range(0));
  Sandbox sandbox;
  const fs::path file = sandbox.windows() / "QELT.INI";
  if (shape != kNoFile)
    qelt::bench::PutFile(file,
                         qelt::bench::OrdinaryFile(shape == kOneMegabyte ? 1 << 20 : 50 << 20));
  auto dialog = [&] { return TimeDialog(sandbox); };
  auto fcList = [&] { return TimeFcList(sandbox); };
  for (auto _ : state) {
    if (shape != kFiftyMegabytes) {
      qelt::bench::RunPairs(state, 41, dialog, fcList);
      continue;
    }
    // What the program must do before this frame, each part at its best and each as a program
    // of its own, started the same way: list the fonts, as fc-list does, and read the file, as
    // read_once does (the best floor's read, into pages that a new process must be given).
    auto larger = [&]() -> std::optional<double> {
      const auto fonts = TimeFcList(sandbox);
      const auto read = TimeToLastByte(sandbox, {QELTCFG_READ_ONCE, file.string()});
      if (!fonts || !read) return std::nullopt;
      return std::max(*fonts, *read);
    };
    // The same with the read in this process, which is warm: it is given back the pages that
    // its last read freed.
    auto largerWarm = [&]() -> std::optional<double> {
      const auto fonts = TimeFcList(sandbox);
      const auto read = qelt::bench::TimeOf([&] { return qelt::bench::ReadFileOnly(file); });
      if (!fonts || !read) return std::nullopt;
      return std::max(*fonts, *read);
    };
    // The two at once, the read on a thread of this process while fc-list runs: on this
    // machine each slows the other (they share the memory and its caches), so a program that
    // does both at the same time cannot reach the larger of them alone.
    auto together = [&]() -> std::optional<double> {
      std::optional<double> read;
      std::thread reader(
          [&] { read = qelt::bench::TimeOf([&] { return qelt::bench::ReadFileOnly(file); }); });
      const auto fonts = TimeFcList(sandbox);
      reader.join();
      if (!fonts || !read) return std::nullopt;
      return std::max(*fonts, *read);
    };
    qelt::bench::RunRounds(state, 21, dialog,
                           {{"", larger},
                            {"warm", largerWarm},
                            {"fclist", fcList},
                            {"together", together}});
  }
}
BENCHMARK(BM_FirstFramePairs)
    ->Arg(kNoFile)
    ->Arg(kOneMegabyte)
    ->Arg(kFiftyMegabytes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// By hand, to judge a change: this build's first frame beside another build's, whose program
// QELTCFG_BENCH_OTHER_PROGRAM names (a copy of build/qeltcfg made before the change). Runs
// only when it is set; ratios.py does not ask for it.
void BM_FirstFrameAgainstOtherBuild(benchmark::State& state) {
  const char* other = std::getenv("QELTCFG_BENCH_OTHER_PROGRAM");
  if (!other) {
    state.SkipWithError("QELTCFG_BENCH_OTHER_PROGRAM is not set");
    return;
  }
  const auto shape = static_cast<FileShape>(state.range(0));
  Sandbox sandbox;
  if (shape != kNoFile)
    qelt::bench::PutFile(sandbox.windows() / "QELT.INI",
                         qelt::bench::OrdinaryFile(shape == kOneMegabyte ? 1 << 20 : 50 << 20));
  auto frame = [&](const char* path) {
    return [&sandbox, path]() -> std::optional<double> {
      const auto times = RunDialog(sandbox, false, path);
      if (!times) return std::nullopt;
      return times->frame;
    };
  };
  for (auto _ : state)
    qelt::bench::RunPairs(state, 61, frame(QELTCFG_PROGRAM), frame(other));
}
BENCHMARK(BM_FirstFrameAgainstOtherBuild)
    ->Arg(kNoFile)
    ->Arg(kOneMegabyte)
    ->Arg(kFiftyMegabytes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 100,000 other entries beside QELT.INI and WIN.INI, whose names are given in lower case
// before each measured run and in upper case before each run beside it. With `withQelt`
// false the measured runs find no QELT.INI of any case, which takes a scan of the directory.
void DirectoryPairs(benchmark::State& state, bool withQelt) {
  Sandbox sandbox;
  const fs::path dir = sandbox.windows();
  qelt::bench::AddOtherEntries(dir, 100000);
  qelt::bench::PutFile(dir / "WIN.INI", "[FontSubstitutes]\r\nHelv=DejaVu Sans\r\n");
  qelt::bench::PutFile(dir / "QELT.INI", "[QELT]\r\nBaseFont=DejaVu Sans,10\r\n");
  const char* const lowerQelt = withQelt ? "qelt.ini" : "elsewhere.dat";
  auto spell = [&](bool lower) {
    std::error_code ignored;
    fs::rename(dir / (lower ? "WIN.INI" : "win.ini"), dir / (lower ? "win.ini" : "WIN.INI"), ignored);
    fs::rename(dir / (lower ? "QELT.INI" : lowerQelt), dir / (lower ? lowerQelt : "QELT.INI"), ignored);
  };
  for (auto _ : state)
    qelt::bench::RunPairs(
        state, 11,
        [&] {
          spell(true);
          return TimeDialog(sandbox);
        },
        [&] {
          spell(false);
          return TimeDialog(sandbox);
        });
}

void BM_LowerCaseNamesPairs(benchmark::State& state) { DirectoryPairs(state, true); }
BENCHMARK(BM_LowerCaseNamesPairs)->Iterations(1)->Unit(benchmark::kMillisecond);
// The directory must be scanned once to know that no QELT.INI exists in any case.
void BM_LowerCaseNoQeltPairs(benchmark::State& state) { DirectoryPairs(state, false); }
BENCHMARK(BM_LowerCaseNoQeltPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

// A QELT.INI whose "ButtonLang=Japanese" is written "japanese", which reads as Japanese and
// is written "Japanese": OK then writes the file.
std::string WithLowerCaseLanguage(std::string text) {
  text[text.find("ButtonLang=Japanese") + 11] = 'j';
  return text;
}

// From OK to exit, the program's save of a 1 KB QELT.INI in a Windows directory of 100,000
// other entries, beside the same in a small directory.
void BM_SaveInLargeDirectoryPairs(benchmark::State& state) {
  const auto nameCase = static_cast<qelt::bench::NameCase>(state.range(0));
  const std::string text = WithLowerCaseLanguage(qelt::bench::OrdinaryFile(1 << 10));
  Sandbox large, small;
  qelt::bench::AddOtherEntries(large.windows(), 100000);
  auto save = [&](const Sandbox& sandbox) {
    return [&]() -> std::optional<double> {
      qelt::bench::PutQeltIni(sandbox.windows(), nameCase, text);
      const auto times = RunDialog(sandbox, true);
      if (!times) return std::nullopt;
      return times->okToExit;
    };
  };
  for (auto _ : state) qelt::bench::RunPairs(state, 31, save(large), save(small));
}
BENCHMARK(BM_SaveInLargeDirectoryPairs)
    ->Arg(qelt::bench::kExactCase)
    ->Arg(qelt::bench::kMixedCase)
    ->Arg(qelt::bench::kNoFile)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the file system itself asks for a new name among 100,000 others: a plain program's save
// of a new 1 KB file there (NewFileFloor), beside the same in a small directory. The directory
// flushed after the rename holds the new entry in its index, which a large one spreads over more
// blocks.
void BM_NewFileInLargeDirectoryPairs(benchmark::State& state) {
  const std::string text = qelt::bench::OrdinaryFile(1 << 10);
  Sandbox large, small;
  qelt::bench::AddOtherEntries(large.windows(), 100000);
  auto save = [&](const Sandbox& sandbox) {
    return [&]() -> std::optional<double> {
      const fs::path file = sandbox.windows() / "QELT.INI";
      std::error_code ignored;
      fs::remove(file, ignored);
      // Left alone for a moment, as the program's directory is before OK.
      std::this_thread::sleep_for(30ms);
      return qelt::bench::TimeOf([&] { return qelt::bench::NewFileFloor(file, text); });
    };
  };
  for (auto _ : state) qelt::bench::RunPairs(state, 31, save(large), save(small));
}
BENCHMARK(BM_NewFileInLargeDirectoryPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

// Beside fc-list plus the zero-filled floor (the figure's first floor, kept), and fc-list plus
// the best plain program ("best"), which changes the same key.
void BM_OkOn50MBPairs(benchmark::State& state) {
  Sandbox sandbox;
  const fs::path file = sandbox.windows() / "QELT.INI";
  std::string text = WithLowerCaseLanguage(qelt::bench::OrdinaryFile(50 << 20));
  // The byte is put back before each run.
  const auto at = text.find("ButtonLang=japanese") + 11;
  qelt::bench::PutFile(file, text);
  qelt::bench::Scratch zeroFilledDir, bestDir;
  qelt::bench::PutFile(zeroFilledDir.dir() / "QELT.INI", text);
  qelt::bench::PutFile(bestDir.dir() / "QELT.INI", text);
  text.clear();
  text.shrink_to_fit();
  auto lowerCaseAgain = [&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pwrite(fd, "j", 1, static_cast<off_t>(at)) == 1;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  auto besideFcList = [&](const std::function<bool()>& floor) {
    return [&, floor]() -> std::optional<double> {
      const auto fcList = TimeFcList(sandbox);
      const auto physical = qelt::bench::TimeOf(floor);
      if (!fcList || !physical) return std::nullopt;
      return *fcList + *physical;
    };
  };
  bool upper = true;
  auto changeKey = [&] {
    upper = !upper;
    return qelt::bench::ChangeKeyFloor(bestDir.dir() / "QELT.INI", "[QELT]",
                                       "ButtonLang=", upper ? "Japanese" : "japanese");
  };
  auto zeroFilled = [&] { return qelt::bench::ZeroFilledFloor(zeroFilledDir.dir() / "QELT.INI"); };
  for (auto _ : state)
    qelt::bench::RunRounds(state, 21,
                           [&]() -> std::optional<double> {
                             if (!lowerCaseAgain()) return std::nullopt;
                             const auto ms = TimeDialog(sandbox, true);
                             // OK wrote the file: the value is now as the program writes it.
                             char written = 0;
                             const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                             if (fd >= 0 && ::pread(fd, &written, 1, static_cast<off_t>(at)) != 1)
                               written = 0;
                             if (fd >= 0) ::close(fd);
                             return written == 'J' ? ms : std::nullopt;
                           },
                           {{"", besideFcList(zeroFilled)}, {"best", besideFcList(changeKey)}});
}
BENCHMARK(BM_OkOn50MBPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
