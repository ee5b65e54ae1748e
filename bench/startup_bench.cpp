// How long the user waits for the dialog: from starting the program in a pseudo-terminal to
// the first complete frame on its screen (the Cancel button, the last control, drawn), beside
// `fc-list : family lang` run as a process in the same run, which reads the same font list
// and is the floor the program is measured against (target: within 1.5 times). The program's
// peak memory is reported as a counter.
#include <fcntl.h>
#include <sys/wait.h>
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

void BM_FcListFamilyLang(benchmark::State& state) {
  Sandbox sandbox;
  const auto env = sandbox.Environment();
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("fc-list"), const_cast<char*>(":"),
                  const_cast<char*>("family"), const_cast<char*>("lang"), nullptr};
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execvpe("fc-list", argv, envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("fc-list failed");
      return;
    }
  }
}
BENCHMARK(BM_FcListFamilyLang)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
