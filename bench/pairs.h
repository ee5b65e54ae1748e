// Timing a measured side beside its floor on a shared machine: the two run in turn, pair after
// pair (which one goes first alternates), so that both see the same load, and the figure is
// the median of the per-pair ratios, with their spread.
#ifndef QELTCFG_BENCH_PAIRS_H
#define QELTCFG_BENCH_PAIRS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qelt::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of one run of a side; nullopt when the run failed.
using TimedRun = std::function<std::optional<double>()>;

inline std::optional<double> TimeOf(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return std::nullopt;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct PairedFigures {
  std::vector<double> measured, floor, ratios;
};

// Runs `pairs` pairs after one pair that warms both sides up (not counted). Reports as
// counters: the median of the ratios and their lowest and highest, and each side's median.
inline bool RunPairs(benchmark::State& state, int pairs, const TimedRun& measured,
                     const TimedRun& floor) {
  PairedFigures figures;
  for (int i = -1; i < pairs; ++i) {
    std::optional<double> a, b;
    if (i % 2 == 0) {
      a = measured();
      b = floor();
    } else {
      b = floor();
      a = measured();
    }
    if (!a || !b || *b <= 0) {
      state.SkipWithError("a run failed");
      return false;
    }
    if (i < 0) continue;
    figures.measured.push_back(*a);
    figures.floor.push_back(*b);
    figures.ratios.push_back(*a / *b);
    if (std::getenv("QELTCFG_BENCH_VERBOSE")) std::fprintf(stderr, "pair %d: %.2f ms / %.2f ms\n", i, *a, *b);
  }
  state.counters["ratio"] = Median(figures.ratios);
  state.counters["ratio_low"] = *std::min_element(figures.ratios.begin(), figures.ratios.end());
  state.counters["ratio_high"] = *std::max_element(figures.ratios.begin(), figures.ratios.end());
  state.counters["measured_ms"] = Median(figures.measured);
  state.counters["floor_ms"] = Median(figures.floor);
  state.counters["pairs"] = pairs;
  return true;
}

}  // namespace qelt::bench

#endif
