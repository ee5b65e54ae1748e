// How long the user waits for the dialog: from starting the program in a pseudo-terminal to
// the first complete frame on its screen (the Cancel button, the last control, drawn), beside
// `fc-list : family lang` run as a process in the same run and the same pseudo-terminal, which
// reads the same font list and is the floor the program is measured against (target: within
// 1.5 times). The program's
// peak memory is reported as a counter.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/e2e/pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A Windows directory and a runtime directory of the benchmark's own; the machine's fonts.
struct Sandbox {
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "qeltcfg-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    fs::create_directories(root / "windows");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
        "WINDIR=" + (root / "windows").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
    };
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
    return env;
  }
  fs::path root;
};

void BM_StartToFirstFrame(benchmark::State& state) {
  Sandbox sandbox;
  long peakKiB = 0;
  for (auto _ : state) {
    qelt::testing::PtyProgram::Options options;
    options.argv = {QELTCFG_PROGRAM};
    options.environment = sandbox.Environment();
    const auto start = Clock::now();
    qelt::testing::PtyProgram program(options);
    if (!program.WaitForText("取消", 20s)) {
      state.SkipWithError("the dialog did not open");
      return;
    }
    // The frame was complete with the last byte of it that arrived.
    const auto shown = program.LastOutputTime();
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    program.Send("\x1b");
    if (program.WaitExit(10s) != 0) {
      state.SkipWithError("the program did not end with 0 after Esc");
      return;
    }
    peakKiB = std::max(peakKiB, program.PeakMemoryKiB());
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// fc-list in the same conditions as the program: started in a pseudo-terminal, its output
// read by the same harness, done with the last byte it writes.
void BM_FcListFamilyLang(benchmark::State& state) {
  Sandbox sandbox;
  for (auto _ : state) {
    qelt::testing::PtyProgram::Options options;
    options.argv = {"/usr/bin/fc-list", ":", "family", "lang"};
    options.environment = sandbox.Environment();
    const auto start = Clock::now();
    qelt::testing::PtyProgram program(options);
    if (program.WaitExit(10s) != 0) {
      state.SkipWithError("fc-list failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(program.LastOutputTime() - start).count());
  }
}
BENCHMARK(BM_FcListFamilyLang)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
