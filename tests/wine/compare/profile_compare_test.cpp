// The stand-in's profile engine against Windows' (Wine's): the same generated files and the
// same calls, run once by the Win32 helper under Wine and once here in-process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "batch.h"
#include "differences.h"
#include "platform/profile/profile.h"
#include "profile_calls.h"
#include "profile_cases.h"
#include "profile_differences.h"
#include "session_for_tests.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace qelt::compare {
namespace {

// The output of a batch, case by case: each case's result lines in the order of its calls.
std::map<int, std::vector<std::string>> ByCase(const std::string& output) {
  std::map<int, std::vector<std::string>> out;
  std::istringstream in(output);
  // Points into the map, whose elements stay in place as others are added. It is null until the
  // first "case" line, so whatever the output holds before that is dropped.
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    // "case 12" gives 12 and creates its entry at once, so a case that printed its header but no
    // results is present with an empty list rather than absent.
    if (line.rfind("case ", 0) == 0) current = &out[std::stoi(line.substr(5))];
    else if (current) current->push_back(line);
  }
  return out;
}

// Runs the batch in this process, with WINDIR pointing at a temporary directory for the duration.
// The environment belongs to the whole process, so it must be put back before returning.
std::string StandInOutput(const std::string& batch) {
  qelt::testing::TempDir windows("qeltcfg-compare-windows-"), run("qeltcfg-compare-run-");
  const char* saved = std::getenv("WINDIR");
  // Copied before setenv, which may invalidate the text that getenv returned. After that, `saved`
  // only tells whether the variable was set at all, so that an unset one is unset again and not
  // left empty.
  const std::string savedWindir = saved ? saved : "";
  ::setenv("WINDIR", windows.path().c_str(), 1);
  std::istringstream in(batch);
  std::ostringstream out;
  // Each case starts with an empty cache, as a new program would, so that a file written
  // again within one time-stamp tick is not taken for the one cached.
  RunProfileBatch(in, out, {run.path().string(), windows.path().string(), '/'},
                  [] { profile::ResetProfileCacheForTesting(); });
  // Once more after the last case, since both temporary directories go away on return and the
  // cache should not outlive their files.
  profile::ResetProfileCacheForTesting();
  if (saved) ::setenv("WINDIR", savedWindir.c_str(), 1);
  else ::unsetenv("WINDIR");
  return out.str();
}

TEST(ProfileAgainstWine, GeneratedFilesReadAlikeOnBothPlatforms) {
  QELTCFG_WINE_SESSION_OR_SKIP(wine);
  const uint64_t seed = EnvNumber("QELTCFG_COMPARE_SEED", 20261220);
  const int count = static_cast<int>(EnvNumber("QELTCFG_PROFILE_CASES", 10000));
  const std::vector<ProfileCase> cases = MakeProfileCases(seed, count);
  const std::string batch = BatchOf(cases);

  const std::filesystem::path batchPath = wine->Scratch() / "profile.batch";
  const std::filesystem::path runDir = wine->Scratch() / "profile-run";
  const std::filesystem::path outPath = wine->Scratch() / "profile.out";
  std::filesystem::create_directories(runDir);
  // The temporary stream closes at the end of this statement, so the batch is wholly on disk
  // before the helper is started.
  std::ofstream(batchPath, std::ios::binary) << batch;
  std::string log, standInOutput;
  // `standInOutput` is filled by the callback handed to Run, so it may be read only after Run has
  // returned. A failed run ends the test here.
  ASSERT_TRUE(wine->Run({HelperPath(), "profile", WineSession::WindowsPath(batchPath),
                         WineSession::WindowsPath(runDir), WineSession::WindowsPath(outPath)},
                        600, log, [&] { standInOutput = StandInOutput(batch); }))
      << log;
  const auto windows = ByCase(qelt::testing::Bytes(outPath));
  const auto standIn = ByCase(standInOutput);

  const std::map<std::string, Difference> listed = ReadDifferences();
  std::map<std::string, int> explained;
  std::map<std::string, int> shapes;
  // Starting each shape at zero keeps one that no case holds in the tally, where the check for n
  // == 0 finds it.
  for (const std::string& shape : ProfileShapes()) shapes[shape] = 0;
  std::vector<std::string> failures;
  int calls = 0;
  for (const ProfileCase& c : cases) {
    for (const std::string& shape : c.shapes) ++shapes[shape];
    const auto w = windows.find(c.number);
    const auto s = standIn.find(c.number);
    // A case absent from either output is a failure of its own; its shapes are already counted,
    // its calls are not.
    if (w == windows.end() || s == standIn.end()) {
      failures.push_back("case " + std::to_string(c.number) + " has no output");
      continue;
    }
    const CaseVerdict verdict = CompareCase(c, w->second, s->second);
    calls += verdict.calls;
    for (const auto& name : verdict.differences) {
      ++explained[name];
      // A difference that the comparison can name passes only if the list has it under "profile/";
      // otherwise it fails once for each case that shows it.
      if (!listed.contains("profile/" + name))
        failures.push_back("case " + std::to_string(c.number) + ": difference '" + name +
                           "' is not listed in tests/wine/differences.txt\n" + verdict.report);
    }
    if (!verdict.unexplained.empty()) failures.push_back(verdict.unexplained);
  }
  std::cout << "[ profile ] seed " << seed << ": " << cases.size() << " cases, " << calls
            << " calls compared with Wine\n";
  // Too small a count fails here too: a single case cannot hold both a directory in the file's
  // place and a missing directory, as one draw chooses between them.
  for (const auto& [shape, n] : shapes) {
    std::cout << "[ profile ] " << n << " cases hold " << shape << "\n";
    if (n == 0) failures.push_back("no case holds " + shape + ": the generator has lost it");
  }
  for (const auto& [name, n] : explained)
    std::cout << "[ profile ] " << n << " cases differ as listed: " << name << "\n";
  // Every disagreement, for a closer look: QELTCFG_COMPARE_REPORT names the file.
  if (const char* report = std::getenv("QELTCFG_COMPARE_REPORT")) {
    // Opening truncates the file, so a run without failures leaves an empty report.
    std::ofstream all(report, std::ios::binary);
    for (const std::string& f : failures) all << f << "\n";
  }
  std::ostringstream shown;
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) shown << failures[i] << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " cases disagree (seed " << seed
                                << "; QELTCFG_COMPARE_SEED and QELTCFG_PROFILE_CASES choose "
                                   "the cases):\n"
                                << shown.str();
}

}  // namespace
}  // namespace qelt::compare
