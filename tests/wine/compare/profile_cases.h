// Generated profile files and the calls made on them, for the comparison with Windows.
#ifndef QELTCFG_TESTS_WINE_COMPARE_PROFILE_CASES_H
#define QELTCFG_TESTS_WINE_COMPARE_PROFILE_CASES_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qelt::compare {

struct ProfileCase {
  int number = 0;
  uint64_t seed = 0;               // MakeProfileCase(seed, number) makes it again
  std::string file;                // the file's bytes before the first call
  std::vector<std::string> calls;  // batch lines (profile_calls.h), the file's "put" first
  std::set<std::string> shapes;    // the odd shapes the case holds, of ProfileShapes()
};

// Every odd shape of file or call that the generator makes: a run counts the cases of each,
// and one that no case holds means the generator has lost it.
const std::vector<std::string>& ProfileShapes();

ProfileCase MakeProfileCase(uint64_t seed, int number);
std::vector<ProfileCase> MakeProfileCases(uint64_t seed, int count);

// The batch of all the cases, each introduced by its "case N" line.
std::string BatchOf(const std::vector<ProfileCase>& cases);

// A batch line with its texts decoded and escaped.
std::string Readable(const std::string& line);

}  // namespace qelt::compare

#endif
