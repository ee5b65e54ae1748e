// A small seeded generator whose sequence is the same with every compiler and library
// (std::uniform_int_distribution is not), so that a case is reproduced from its seed alone.
#ifndef QELTCFG_TESTS_WINE_COMPARE_RANDOM_H
#define QELTCFG_TESTS_WINE_COMPARE_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::compare {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // SplitMix64.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  int Between(int low, int high) { return low + static_cast<int>(Below(static_cast<std::size_t>(high - low + 1))); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

 private:
  uint64_t state_;
};

}  // namespace qelt::compare

#endif
