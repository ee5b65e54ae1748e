// The damaged copies of a file that a reader must survive: each prefix of it, and it with
// each byte set to 0xFF or to 0x00. Each is a buffer of its own, so that the sanitizers catch
// any read past its end.
#ifndef QELTCFG_TESTS_SUPPORT_DAMAGED_COPIES_H
#define QELTCFG_TESTS_SUPPORT_DAMAGED_COPIES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::testing {

// Calls check(copy, what) for each damaged copy of `original`; `what` says which it is.
template <typename Check>
void ForEachDamagedCopy(const std::vector<std::uint8_t>& original, Check&& check) {
  for (std::size_t n = 0; n < original.size(); ++n) {
    check(std::vector<std::uint8_t>(original.begin(),
                                    original.begin() + static_cast<std::ptrdiff_t>(n)),
          "cut to " + std::to_string(n));
  }
  for (std::size_t i = 0; i < original.size(); ++i) {
    for (std::uint8_t v : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
      std::vector<std::uint8_t> bytes = original;
      bytes[i] = v;
      check(bytes, "byte " + std::to_string(i) + " set to " + std::to_string(v));
    }
  }
}

}  // namespace qelt::testing

#endif  // QELTCFG_TESTS_SUPPORT_DAMAGED_COPIES_H
