// Timing a measured side beside its floor on a shared machine: the two run in turn, pair after
// pair (which one goes first alternates), so that both see the same load, and the figure is
// the median of the per-pair ratios, with their spread. A side may be measured beside more than
// one floor: each round then runs every side once, the first side moving one place each round.
#ifndef QELTCFG_BENCH_PAIRS_H
#define QELTCFG_BENCH_PAIRS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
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

// A floor and the name its counters carry ("" for the first floor: "ratio", "floor_ms", ...;
// "old" gives "old_ratio", "old_ms", ...).
struct Floor {
  std::string name;
  TimedRun run;
};

// Runs `rounds` rounds after one that warms every side up (not counted). Reports as counters,
// for each floor: the median of the measured side's ratios to it and their lowest and highest,
// the floor's median and its worst (slowest) round; and the measured side's median and worst.
inline bool RunRounds(benchmark::State& state, int rounds, const TimedRun& measured,
                      const std::vector<Floor>& floors) {
  const std::size_t sides = floors.size() + 1;
  std::vector<std::vector<double>> times(sides), ratios(floors.size());
  for (int round = -1; round < rounds; ++round) {
    std::vector<std::optional<double>> took(sides);
    for (std::size_t step = 0; step < sides; ++step) {
      const std::size_t side = (step + static_cast<std::size_t>(round + 1)) % sides;
      took[side] = side == 0 ? measured() : floors[side - 1].run();
      if (!took[side] || *took[side] <= 0) {
        state.SkipWithError("a run failed");
        return false;
      }
    }
    if (round < 0) continue;
    for (std::size_t side = 0; side < sides; ++side) times[side].push_back(*took[side]);
    for (std::size_t f = 0; f < floors.size(); ++f) ratios[f].push_back(*took[0] / *took[f + 1]);
    if (std::getenv("QELTCFG_BENCH_VERBOSE")) {
      std::fprintf(stderr, "round %d: %.2f ms", round, *took[0]);
      for (std::size_t f = 0; f < floors.size(); ++f)
        std::fprintf(stderr, " / %.2f ms", *took[f + 1]);
      std::fprintf(stderr, "\n");
    }
  }
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  state.counters["measured_ms"] = Median(times[0]);
  state.counters["measured_worst_ms"] = worst(times[0]);
  for (std::size_t f = 0; f < floors.size(); ++f) {
    const std::string prefix = floors[f].name.empty() ? "" : floors[f].name + "_";
    state.counters[prefix + "ratio"] = Median(ratios[f]);
    state.counters[prefix + "ratio_low"] = *std::min_element(ratios[f].begin(), ratios[f].end());
    state.counters[prefix + "ratio_high"] = worst(ratios[f]);
    const std::string side = floors[f].name.empty() ? "floor" : floors[f].name;
    state.counters[side + "_ms"] = Median(times[f + 1]);
    state.counters[side + "_worst_ms"] = worst(times[f + 1]);
  }
  state.counters["pairs"] = rounds;
  return true;
}

// The measured side beside one floor.
inline bool RunPairs(benchmark::State& state, int pairs, const TimedRun& measured,
                     const TimedRun& floor) {
  return RunRounds(state, pairs, measured, {Floor{"", floor}});
}

}  // namespace qelt::bench

#endif
