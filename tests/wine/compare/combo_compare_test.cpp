// The sorted combo box and GetDlgItemInt against Windows' (Wine's, code page 932): the order
// of generated names after CB_ADDSTRING, CB_FINDSTRING and CB_FINDSTRINGEXACT, CB_GETLBTEXT
// of long items, and the numbers of odd texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "batch.h"
#include "tests/support/shown_bytes.h"
#include "combo_calls.h"
#include "differences.h"
#include "platform/user/window.h"
#include "profile_cases.h"
#include "random.h"
#include "session_for_tests.h"
#include "tests/support/file_bytes.h"

namespace qelt::compare {
namespace {

// Pieces of names: letters in both cases, digits, punctuation, hyphens and apostrophes,
// half-width katakana, double-byte characters (kana, kanji, full-width letters).
const std::vector<std::string> kPieces = {
    "a", "A", "b", "B", "z", "Z", "m", "M", "ab", "AB", "Helv", "helv", "MS", "Gothic", "0", "1", "2",
    "9", "10", "-", "'", " ", "!", "#", "$", "&", "(", ")", "+", ",", ".", "/", ":", ";", "=", "@",
    "[", "]", "^", "_", "`", "{", "}", "~", "\xB1", "\xB2", "\xB6", "\xDE", "\xDF", "\xA1", "\xB0",
    "\x82\xA0", "\x82\xA2", "\x83\x41", "\x83\x43", "\x83\x40", "\x88\x9F", "\x93\xFA", "\x96\x7B",
    "\x82\x60", "\x82\x81", "\x82\x4F", "\x83\x53\x83\x56\x83\x62\x83\x4E",
};
// The long vowel marks ー, ― and ｰ, in a minority of the lists (their order is listed as
// different), so that the others compare every name.
const std::vector<std::string> kLongVowelMarks = {"\x81\x5B", "\x81\x5C", "\xB0"};

// No piece is empty, so a name has at least one byte; MakeListCalls needs that to cut a prefix of
// one byte or more. Each draw moves the generator on, so changing the order of draws gives other
// lists for the same seed.
std::string MakeName(Random& r, bool longVowels) {
  std::string name;
  const int pieces = r.Between(1, 4);
  for (int i = 0; i < pieces; ++i)
    name += longVowels && r.Chance(15) ? r.Pick(kLongVowelMarks) : r.Pick(kPieces);
  return name;
}

// One list's calls: names added (some twice, some in another case), the items, searches, long
// items read back; then the odd texts of a size field.
std::vector<std::string> MakeListCalls(Random& r) {
  std::vector<std::string> calls = {"reset"};
  std::vector<std::string> names;
  const bool longVowels = r.Chance(15);
  const int count = r.Between(2, 30);
  for (int i = 0; i < count; ++i) {
    std::string name = names.empty() || r.Chance(80) ? MakeName(r, longVowels) : r.Pick(names);
    if (r.Chance(5)) name = std::string(static_cast<std::size_t>(r.Between(120, 200)), 'x') + name;  // long
    names.push_back(name);
    calls.push_back("add " + Word(name));
  }
  calls.push_back("items");
  for (int i = 0; i < 6; ++i) {
    const std::string& name = r.Pick(names);
    // Cut by bytes, so a prefix can end inside a double-byte character: one byte of "\x82\xA0"
    // leaves the lone lead byte 82.
    const std::string prefix = name.substr(0, static_cast<std::size_t>(r.Between(1, static_cast<int>(name.size()))));
    // -1 searches from the top; the other range runs to count, one past the last index.
    const int start = r.Chance(70) ? -1 : r.Between(0, count);
    calls.push_back("find " + std::to_string(start) + " " + Word(prefix));
    calls.push_back("exact " + std::to_string(start) + " " + Word(r.Chance(50) ? name : MakeName(r, longVowels)));
  }
  for (int i = 0; i < 2; ++i) calls.push_back("item " + std::to_string(r.Between(0, count - 1)));
  return calls;
}

// Texts on both sides of the 16-bit and 32-bit limits, such as 32767 and 32768, and texts with
// blanks, signs, leading zeros or trailing characters. The empty one is written as "-", since
// Words would drop an empty word.
const std::vector<std::string> kOddNumbers = {
    "12abc", " 12", "+5", "-1", "65536", "", "abc", "0x10", "  7  ", "\t3", "-0", "32767", "32768",
    "-32768", "-32769", "65535", "-65535", "-65536", "99999", "4294967295", "4294967296", "007",
    "1 2", "+-3", "12\xB1", "\x82\x50",
};

struct Outputs {
  std::vector<std::string> calls, windows, standIn;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string StandInOutput(const std::string& batch) {
  using namespace qelt::user;
  ResetWindowsForTesting();
  RegisterWindowClass("CompareParent", DefWindowProc);
  CreateParams parent;
  parent.className = "CompareParent";
  parent.style = WS_POPUP;
  parent.rect = {0, 0, 80, 24};
  const HWND dialog = CreateWindowFrom(parent);
  CreateParams list;
  list.className = "COMBOBOX";
  list.style = WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL;
  list.id = kSortedListId;
  list.parent = dialog;
  list.rect = {0, 0, 30, 1};
  const HWND sorted = CreateWindowFrom(list);
  list.style = WS_CHILD | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
  list.id = kSizeFieldId;
  list.rect = {0, 2, 8, 1};
  CreateWindowFrom(list);
  std::istringstream in(batch);
  std::ostringstream out;
  RunComboBatch(in, out, {dialog, sorted, kSizeFieldId});
  ResetWindowsForTesting();
  return out.str();
}

// What explains one disagreement, or nothing.
bool HasLongVowelMark(const std::vector<std::string>& calls, std::size_t from, std::size_t to) {
  for (std::size_t j = from; j <= to && j < calls.size(); ++j) {
    const std::vector<std::string> w = Words(calls[j]);
    if (w.size() < 2 || w[0] != "add") continue;
    const std::string name = Unhex(w[1]);
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c == 0xB0) return true;
      if ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) {
        if (c == 0x81 && i + 1 < name.size() && (name[i + 1] == '\x5B' || name[i + 1] == '\x5C')) return true;
        // Steps over the trail byte, so that it is not read as a character of its own: in 83 B0
        // the B0 is no half-width mark.
        ++i;
      }
    }
  }
  return false;
}

// Names the known difference that accounts for two unequal result lines. The name alone excuses
// nothing: the test accepts it only when it is listed under "combo/". For add, items and exact the
// answer is empty, and the test then looks for a long vowel mark.
std::string Explain(const std::vector<std::string>& call, const std::string& windows, const std::string& standIn) {
  if (call[0] == "item") {
    // CB_GETLBTEXT has no buffer size: the stand-in copies at most the 128 bytes of the
    // system's item buffer.
    const std::vector<std::string> w = Words(windows), s = Words(standIn);
    if (w.size() == 3 && s.size() == 3 && std::stol(w[0]) > 127 && std::stol(s[1]) == 127 &&
        Unhex(w[2]).starts_with(Unhex(s[2]).substr(0, 127)))
      return "CB_GETLBTEXT copies at most 128 bytes";
  }
  // The call's name decides here; the two results are not looked at.
  if (call[0] == "find") return "CB_FINDSTRING matches a beginning byte by byte";
  if (call[0] == "int") {
    // Win32 reads 32 bits; the stand-in, as Windows 3.x, 16: a number that 16 bits cannot hold
    // is no number.
    const std::vector<std::string> w = Words(windows), s = Words(standIn);
    if (w.size() == 4 && s.size() == 4) {
      // Win32 gives a negative number unsigned as its 32-bit wrap: the text tells the sign.
      const std::string text = Unhex(call[1]);
      // An empty text arrives as the single character "-", which Unhex turns into no bytes, so it
      // does not count as negative.
      const bool negative = text.find_first_not_of(" \t") != std::string::npos &&
                            text[text.find_first_not_of(" \t")] == '-';
      long long unsignedValue = std::stoll(w[0]);
      // Undoes the wrap: for "-1", 4294967295 becomes -1 again. Zero is left alone, so "-0" stays
      // in range.
      if (negative && unsignedValue > 0) unsignedValue -= 0x100000000LL;
      const long long signedValue = std::stoll(w[2]);
      const bool unsignedFits = unsignedValue >= -65535 && unsignedValue <= 65535;
      const bool signedFits = signedValue >= -32768 && signedValue <= 32767;
      const bool unsignedAgrees = unsignedFits ? w[0] == s[0] || (std::to_string((unsignedValue + 65536) % 65536) == s[0] && w[1] == s[1])
                                               : s[0] == "0" && s[1] == "0";
      const bool signedAgrees = signedFits ? w[2] == s[2] && w[3] == s[3] : s[2] == "0" && s[3] == "0";
      if (unsignedAgrees && signedAgrees && (w[1] == s[1] || !unsignedFits) && (w[3] == s[3] || !signedFits))
        return "GetDlgItemInt reads 16 bits";
    }
  }
  return {};
}

TEST(ComboAgainstWine, SortedListsSearchesAndNumbersAgree) {
  QELTCFG_WINE_SESSION_OR_SKIP(wine);
  const uint64_t seed = EnvNumber("QELTCFG_COMPARE_SEED", 20261220);
  const int lists = static_cast<int>(EnvNumber("QELTCFG_COMBO_LISTS", 400));
  Random r(seed);
  std::vector<std::vector<std::string>> listCalls;
  std::string batch;
  for (int i = 0; i < lists; ++i) {
    listCalls.push_back(MakeListCalls(r));
    for (const std::string& c : listCalls.back()) batch += c + "\n";
  }
  // This reset ends the last list: when that list fails, skipping the rest of it stops here, and
  // the numbers are still compared.
  std::vector<std::string> intCalls = {"reset"};
  for (const std::string& text : kOddNumbers) intCalls.push_back("int " + Word(text));
  for (const std::string& c : intCalls) batch += c + "\n";

  const std::filesystem::path batchPath = wine->Scratch() / "combo.batch";
  const std::filesystem::path outPath = wine->Scratch() / "combo.out";
  // The temporary stream is destroyed, and so closed, at the end of this statement, before the
  // helper reads the file.
  std::ofstream(batchPath, std::ios::binary) << batch;
  std::string log;
  ASSERT_TRUE(wine->Run({HelperPath(), "combo", WineSession::WindowsPath(batchPath), WineSession::WindowsPath(outPath)},
                        300, log))
      << log;
  const std::vector<std::string> windows = Lines(qelt::testing::Bytes(outPath));
  const std::vector<std::string> standIn = Lines(StandInOutput(batch));
  const std::vector<std::string> calls = Lines(batch);
  // Results are paired by index below, so a run that stopped early or printed an extra line must
  // end the test here.
  ASSERT_EQ(windows.size(), calls.size()) << log;
  ASSERT_EQ(standIn.size(), calls.size());

  const std::map<std::string, Difference> listed = ReadDifferences();
  std::map<std::string, int> explained;
  std::vector<std::string> failures;
  std::size_t listStart = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "reset") listStart = i;
    if (windows[i] == standIn[i]) continue;
    const std::vector<std::string> call = Words(calls[i]);
    std::string why = Explain(call, windows[i], standIn[i]);
    // Looks only at names added since the last reset, up to and including this call, as later ones
    // cannot have changed its result.
    if (why.empty() && call[0] != "int" && HasLongVowelMark(calls, listStart, i))
      why = "a long vowel mark sorts after every other character";
    if (!why.empty() && listed.contains("combo/" + why)) {
      ++explained[why];
      continue;
    }
    std::string report = (why.empty() ? "" : "('" + why + "' is not listed) ") + Readable(calls[i]) +
                         " [" + calls[i].substr(0, 60) + "]" +
                         "\n    Windows:  " + windows[i].substr(0, 300) + "\n    stand-in: " + standIn[i].substr(0, 300);
    if (call[0] != "int") {
      report += "\n    the list's names:";
      for (std::size_t j = listStart; j < i && j < listStart + 40; ++j)
        if (calls[j].rfind("add ", 0) == 0) report += " \"" + qelt::testing::Shown(Unhex(Words(calls[j])[1])) + "\"";
    }
    // A list adds at most one report, its first unexplained difference, while each number text is
    // judged by itself.
    failures.push_back(report);
    // The rest of a list whose order differs follows from it.
    while (i + 1 < calls.size() && calls[i + 1] != "reset" && call[0] != "int") ++i;
  }
  std::cout << "[ combo ] seed " << seed << ": " << lists << " sorted lists, " << calls.size()
            << " calls compared with Wine\n";
  for (const auto& [name, n] : explained) std::cout << "[ combo ] " << n << " results differ as listed: " << name << "\n";
  // The file gets every report; the failure message shows only the first twelve.
  if (const char* report = std::getenv("QELTCFG_COMPARE_REPORT")) {
    std::ofstream all(std::string(report) + ".combo", std::ios::binary);
    for (const std::string& f : failures) all << f << "\n";
  }
  std::ostringstream shown;
  for (std::size_t i = 0; i < failures.size() && i < 12; ++i) shown << failures[i] << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " results disagree (seed " << seed << "):\n" << shown.str();
}

}  // namespace
}  // namespace qelt::compare
