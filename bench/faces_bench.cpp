// The face lists: FillFaceList into a real sorted combo box, beside what it should be close to.
//
// - 20,000 faces from a fixed font list, beside std::sort of the same names with the same
//   comparison (lstrcmpi, the order CBS_SORT keeps); target: within 3x.
// - Both character sets over this machine's fontconfig, cold (the list read again; and a whole
//   process doing nothing else) and warm (the list already read), beside `fc-list : family
//   lang` run as a process; target: no slower.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "lists/lists.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "platform/windows.h"

extern char** environ;

namespace {

constexpr std::size_t kFixedFaces = 20000;
const char kFillOnceFlag[] = "--fill-face-lists-once";

// Deterministic names of 6 to 24 bytes, a quarter of them Shift-JIS katakana, so that the
// comparison meets double-byte characters and shared prefixes as real face names have them.
std::vector<std::string> MakeNames(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const char* const prefixes[] = {"Arial", "MS ", "Noto Sans ", "DejaVu ", "", "Times "};
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = prefixes[next() % 6];
    std::size_t length = 6 + next() % 19;
    bool japanese = next() % 4 == 0;
    while (name.size() < length) {
      if (japanese && name.size() + 2 <= length) {
        name += '\x83';
        name += static_cast<char>(0x40 + next() % 0x56);  // katakana 0x8340..0x8395
      } else {
        name += static_cast<char>((next() % 2 ? 'a' : 'A') + next() % 26);
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

HWND MakeSortedCombo() {
  return qelt::user::CreateWindowFrom({.className = qelt::user::kComboBoxClass,
                                       .text = "",
                                       .style = WS_CHILD | WS_VISIBLE | WS_VSCROLL |
                                                CBS_DROPDOWNLIST | CBS_SORT,
                                       .id = 0,
                                       .parent = 0,
                                       .rect = {0, 0, 30, 1},
                                       .dropRows = 8});
}

// An empty Windows directory: no WIN.INI, so no aliases are added. Removed at exit.
void UseEmptyWindowsDirectory() {
  struct TempDir {
    TempDir() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "qeltcfg-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
    }
    ~TempDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  };
  static TempDir dir;
  setenv("WINDIR", dir.path.c_str(), 1);
}

void BM_FillFaceList_FixedList20000(benchmark::State& state) {
  UseEmptyWindowsDirectory();
  std::vector<qelt::gdi::ScreenFace> faces;
  for (std::string& name : MakeNames(kFixedFaces))
    faces.push_back({std::move(name), ANSI_CHARSET, TRUETYPE_FONTTYPE});
  qelt::gdi::SetFontListForTesting(faces);
  LRESULT count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HWND combo = MakeSortedCombo();
    state.ResumeTiming();
    FillFaceList(ANSI_CHARSET, combo);
    state.PauseTiming();
    count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    qelt::user::DestroyWindow(combo);
    state.ResumeTiming();
  }
  qelt::gdi::SetFontListForTesting(std::nullopt);
  state.counters["items"] = static_cast<double>(count);
  state.counters["faces"] = static_cast<double>(kFixedFaces);
}
BENCHMARK(BM_FillFaceList_FixedList20000)->Unit(benchmark::kMillisecond);

// The enumeration's own share of the above: the same faces to a callback that only counts.
int16_t CALLBACK CountFace(const LOGFONT*, const TEXTMETRIC*, int16_t, LPARAM lParam) {
  ++*reinterpret_cast<long*>(lParam);
  return 1;
}

void BM_EnumFonts_FixedList20000(benchmark::State& state) {
  std::vector<qelt::gdi::ScreenFace> faces;
  for (std::string& name : MakeNames(kFixedFaces))
    faces.push_back({std::move(name), ANSI_CHARSET, TRUETYPE_FONTTYPE});
  qelt::gdi::SetFontListForTesting(faces);
  long count = 0;
  for (auto _ : state) {
    count = 0;
    HDC dc = CreateIC("DISPLAY", NULL, NULL, NULL);
    EnumFonts(dc, NULL, CountFace, reinterpret_cast<LPARAM>(&count));
    DeleteDC(dc);
  }
  qelt::gdi::SetFontListForTesting(std::nullopt);
  state.counters["faces"] = static_cast<double>(count);
}
BENCHMARK(BM_EnumFonts_FixedList20000)->Unit(benchmark::kMillisecond);

void BM_StdSort20000(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames(kFixedFaces);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> copy = names;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
      return lstrcmpi(a.c_str(), b.c_str()) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["faces"] = static_cast<double>(kFixedFaces);
}
BENCHMARK(BM_StdSort20000)->Unit(benchmark::kMillisecond);

// The two above in interleaved pairs (bench/pairs.h): the figure that the target (1.5 times)
// is checked against. Only the filling and the sorting are timed.
void BM_FillFaceListPairs(benchmark::State& state) {
  UseEmptyWindowsDirectory();
  const std::vector<std::string> names = MakeNames(kFixedFaces);
  std::vector<qelt::gdi::ScreenFace> faces;
  for (const std::string& name : names) faces.push_back({name, ANSI_CHARSET, TRUETYPE_FONTTYPE});
  qelt::gdi::SetFontListForTesting(faces);
  auto fill = [&]() -> std::optional<double> {
    HWND combo = MakeSortedCombo();
    const auto ms = qelt::bench::TimeOf([&] {
      FillFaceList(ANSI_CHARSET, combo);
      return true;
    });
    const bool complete = SendMessage(combo, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(kFixedFaces);
    qelt::user::DestroyWindow(combo);
    return complete ? ms : std::nullopt;
  };
  auto sort = [&]() -> std::optional<double> {
    std::vector<std::string> copy = names;
    return qelt::bench::TimeOf([&] {
      std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpi(a.c_str(), b.c_str()) < 0;
      });
      benchmark::DoNotOptimize(copy.data());
      return true;
    });
  };
  for (auto _ : state) qelt::bench::RunPairs(state, 21, fill, sort);
  qelt::gdi::SetFontListForTesting(std::nullopt);
}
BENCHMARK(BM_FillFaceListPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the dialog does on WM_INITDIALOG: both lists, one after the other.
LRESULT FillBothLists() {
  HWND base = MakeSortedCombo();
  HWND japanese = MakeSortedCombo();
  FillFaceList(ANSI_CHARSET, base);
  FillFaceList(SHIFTJIS_CHARSET, japanese);
  LRESULT count = SendMessage(base, CB_GETCOUNT, 0, 0) + SendMessage(japanese, CB_GETCOUNT, 0, 0);
  qelt::user::DestroyWindow(base);
  qelt::user::DestroyWindow(japanese);
  return count;
}

// The first call of the process is timed apart; every iteration reads fontconfig again.
void BM_FillBothLists_FontconfigCold(benchmark::State& state) {
  UseEmptyWindowsDirectory();
  static double firstCallMs = [] {
    auto start = std::chrono::steady_clock::now();
    FillBothLists();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }();
  LRESULT count = 0;
  for (auto _ : state) {
    qelt::gdi::ReloadScreenFaces();
    count = FillBothLists();
  }
  state.counters["first_call_ms"] = firstCallMs;
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_FillBothLists_FontconfigCold)->Unit(benchmark::kMillisecond);

void BM_FillBothLists_FontconfigWarm(benchmark::State& state) {
  UseEmptyWindowsDirectory();
  FillBothLists();  // reads the list
  LRESULT count = 0;
  for (auto _ : state) count = FillBothLists();
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_FillBothLists_FontconfigWarm)->Unit(benchmark::kMicrosecond);

// Runs a program and waits for it; returns what it wrote, or nullopt when it failed.
std::optional<std::string> RunProcess(std::vector<std::string> argv) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  bool spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, n);
  close(out[0]);
  int status = 0;
  if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return std::nullopt;
  return output;
}

void BM_FcListProcess(benchmark::State& state) {
  for (auto _ : state)
    if (!RunProcess({"fc-list", ":", "family", "lang"})) state.SkipWithError("fc-list failed");
}
BENCHMARK(BM_FcListProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// This program started again to fill both lists once: the cold case as the dialog meets it.
// The child also times its first FillFaceList pair itself (in_child_ms), without its own
// start-up, which is larger than fc-list's (a bigger program with more libraries).
void BM_FillBothLists_FontconfigProcess(benchmark::State& state) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  double inChild = 0;
  for (auto _ : state) {
    std::optional<std::string> out = RunProcess({self, kFillOnceFlag});
    if (!out) {
      state.SkipWithError("the child failed");
      break;
    }
    inChild += std::atof(out->c_str());
  }
  state.counters["in_child_ms"] = inChild / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FillBothLists_FontconfigProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kFillOnceFlag) == 0) {
    UseEmptyWindowsDirectory();
    auto start = std::chrono::steady_clock::now();
    FillBothLists();
    std::printf("%f\n", std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start).count());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
