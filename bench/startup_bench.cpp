// How long the user waits for the dialog: from starting the program in a pseudo-terminal to
// the first complete frame on its screen (the Cancel button, the last control, drawn), beside
// `fc-list : family lang` run as a process in the same run and the same pseudo-terminal, which
// reads the same font list and is the floor the program is measured against (target: within
// 1.5 times). The program's
// peak memory is reported as a counter.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// Milliseconds from starting the program to its first complete frame (the Cancel button, the
// last control, drawn); nullopt when it did not open or did not end with 0 after Esc.
std::optional<double> TimeDialogStart(const Sandbox& sandbox, long* peakKiB) {
  qelt::testing::PtyProgram::Options options;
  // The lock lies where the user's identity puts it: each run has a /run of its own (a mount
  // namespace, made in well under a millisecond), so that runs elsewhere on the machine and a
  // copy the user has open never meet it.
  options.argv = {QELTCFG_E2E_ISOLATE, "--run", (sandbox.root / "run").string(), "--", QELTCFG_PROGRAM};
  options.environment = sandbox.Environment();
  const auto start = Clock::now();
  qelt::testing::PtyProgram program(options);
  if (!program.WaitForText("取消", 20s)) return std::nullopt;
  // The frame was complete with the last byte of it that arrived.
  const auto shown = program.LastOutputTime();
  program.Send("\x1b");
  if (program.WaitExit(10s) != 0) return std::nullopt;
  *peakKiB = std::max(*peakKiB, program.PeakMemoryKiB());
  return std::chrono::duration<double, std::milli>(shown - start).count();
}

// fc-list in the same conditions as the program: started in a pseudo-terminal, its output
// read by the same harness, done with the last byte it writes.
std::optional<double> TimeFcList(const Sandbox& sandbox) {
  qelt::testing::PtyProgram::Options options;
  options.argv = {"/usr/bin/fc-list", ":", "family", "lang"};
  options.environment = sandbox.Environment();
  const auto start = Clock::now();
  qelt::testing::PtyProgram program(options);
  if (program.WaitExit(10s) != 0) return std::nullopt;
  return std::chrono::duration<double, std::milli>(program.LastOutputTime() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  Sandbox sandbox;
  long peakKiB = 0;
  for (auto _ : state) {
    const auto ms = TimeDialogStart(sandbox, &peakKiB);
    if (!ms) {
      state.SkipWithError("the dialog did not open, or did not end with 0 after Esc");
      return;
    }
    state.SetIterationTime(*ms / 1000);
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FcListFamilyLang(benchmark::State& state) {
  Sandbox sandbox;
  for (auto _ : state) {
    const auto ms = TimeFcList(sandbox);
    if (!ms) {
      state.SkipWithError("fc-list failed");
      return;
    }
    state.SetIterationTime(*ms / 1000);
  }
}
BENCHMARK(BM_FcListFamilyLang)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The two in turn, so that both see the same load on a shared machine, compared by their
// medians: the figure that the target (1.5 times) is checked against.
void BM_StartupRatio(benchmark::State& state) {
  Sandbox sandbox;
  long peakKiB = 0;
  std::vector<double> dialog, fcList;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const auto a = TimeDialogStart(sandbox, &peakKiB);
      const auto b = TimeFcList(sandbox);
      if (!a || !b) {
        state.SkipWithError("a run failed");
        return;
      }
      dialog.push_back(*a);
      fcList.push_back(*b);
    }
  }
  state.counters["frame_ms"] = Median(dialog);
  state.counters["fc_list_ms"] = Median(fcList);
  state.counters["ratio"] = Median(dialog) / Median(fcList);
  state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB);
}
BENCHMARK(BM_StartupRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
