/*
 * Reads the listed differences into a map keyed by area and name, throwing with the line's number
 * at the first malformed or repeated entry.
 */
#include "differences.h"

#include <fstream>
#include <stdexcept>

namespace qelt::compare {

std::map<std::string, Difference> ReadDifferences() {
  const std::string path = std::string(QELTCFG_SOURCE_DIR) + "/tests/wine/differences.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, Difference> out;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // For "fonts", tab, "x", tab, "y", a is 5 and b is 7. Only the first two tabs split the line,
    // so the reason may hold more.
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos || a == 0 || b == a + 1 || b + 1 >= line.size())
      throw std::runtime_error(path + ":" + std::to_string(number) + ": not area<TAB>name<TAB>reason");
    Difference d{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    const std::string key = d.area + "/" + d.name;
    if (!out.emplace(key, std::move(d)).second)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + key + " listed twice");
  }
  return out;
}

}  // namespace qelt::compare
