// The character set each typeface is reported in: the stand-in's EnumFonts over fontconfig
// against Windows' (Wine's), both given the same font files and nothing else.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "batch.h"
#include "tests/support/shown_bytes.h"
#include "differences.h"
#include "font_calls.h"
#include "platform/gdi/gdi.h"
#include "session_for_tests.h"
#include "tests/support/skip_unless_ci.h"
#include "tests/support/file_bytes.h"
#include "tests/support/font_set.h"
#include "tests/support/temp_dir.h"

namespace qelt::compare {
namespace {

// DejaVu, IPA Gothic, the URW fonts (among them the OpenType symbol fonts Standard Symbols PS
// and D050000L) and one bitmap font of X.
std::vector<std::filesystem::path> Folders() {
  return qelt::testing::FontPaths({"DejaVu-Folder", "IPAGothic-Folder", "URW-OpenType-Folder"});
}

// face name -> character sets, from the "face" lines of font_calls.h.
std::map<std::string, std::set<int>> FacesOf(const std::string& output) {
  // Sets merge repeated lines, so a face printed twice with one character set counts once. The
  // three-word "set" lines are dropped by the size check, and the type is not kept.
  std::map<std::string, std::set<int>> faces;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.size() == 4 && w[0] == "face") faces[Unhex(w[1])].insert(std::stoi(w[2]));
  }
  return faces;
}

// {0, 128} gives "0,128", in ascending order as std::set keeps it.
std::string Sets(const std::set<int>& sets) {
  std::string out;
  for (int s : sets) out += (out.empty() ? "" : ",") + std::to_string(s);
  return out;
}

TEST(FontsAgainstWine, EachTypefaceInACharacterSetWindowsReports) {
  QELTCFG_WINE_SESSION_OR_SKIP(wine);
  const std::vector<std::filesystem::path> folders = Folders();
  const std::filesystem::path bitmapFont = qelt::testing::FontPath("X-Bitmap-10x20");
  std::vector<std::filesystem::path> all = folders;
  all.push_back(bitmapFont);
  if (const std::string missing = qelt::testing::MissingFont(all); !missing.empty())
    QELT_SKIP_UNLESS_CI(missing + " is missing (./dev installs it)");

  // One fontconfig for both: the set's directories and a copy of the bitmap font.
  const std::filesystem::path root = wine->Scratch() / "fonts";
  // This also makes root itself, which must exist before fonts.conf is written there. Only the one
  // bitmap file is copied, so its neighbours in the original folder stay out of the comparison.
  std::filesystem::create_directories(root / "bitmap");
  std::filesystem::copy_file(bitmapFont, root / "bitmap" / bitmapFont.filename(),
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream conf(root / "fonts.conf");
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const std::filesystem::path& dir : folders) conf << "  <dir>" << dir.string() << "</dir>\n";
  conf << "  <dir>" << (root / "bitmap").string() << "</dir>\n  <cachedir>" << (root / "cache").string()
       << "</cachedir>\n</fontconfig>\n";
  // Closing flushes the file, which both the Wine process and this process read by path from here
  // on.
  conf.close();

  // The variable must be set before Run, so that the helper starts with this font configuration.
  wine->SetVariable("FONTCONFIG_FILE", (root / "fonts.conf").string());
  const std::filesystem::path outPath = wine->Scratch() / "fonts.out";
  std::string log;
  ASSERT_TRUE(wine->Run({HelperPath(), "fonts", WineSession::WindowsPath(outPath)}, 120, log)) << log;
  const auto windows = FacesOf(qelt::testing::Bytes(outPath));
  ASSERT_FALSE(windows.empty()) << "Wine reported no faces";

  const char* saved = std::getenv("FONTCONFIG_FILE");
  // The value is copied because setenv may invalidate the pointer getenv returned. After this,
  // saved serves only to tell a variable that was unset from one that was set, even to an empty
  // text.
  const std::string savedConf = saved ? saved : "";
  ::setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  // The faces are reloaded after each change of FONTCONFIG_FILE: here for the test's own fonts,
  // and again below so that later tests in this process don't keep them.
  gdi::ReloadScreenFaces();
  std::ostringstream standInOut;
  PrintScreenFaces(standInOut);
  if (saved) ::setenv("FONTCONFIG_FILE", savedConf.c_str(), 1);
  else ::unsetenv("FONTCONFIG_FILE");
  gdi::ReloadScreenFaces();
  const auto standIn = FacesOf(standInOut.str());

  const std::map<std::string, Difference> listed = ReadDifferences();
  auto listedAs = [&](const std::string& name) { return listed.contains("fonts/" + name); };
  std::vector<std::string> failures;
  int explained = 0;
  for (const auto& [face, sets] : standIn) {
    const auto w = windows.find(face);
    // This failure doesn't end the checks for the face: the lowest character set goes on to be
    // compared. A face's set is never empty, since FacesOf creates the entry and inserts into it
    // at once.
    if (sets.size() != 1) failures.push_back(face + ": the stand-in reports it more than once");
    if (w == windows.end()) {
      failures.push_back(face + ": only the stand-in reports it (in " + Sets(sets) + ")");
      continue;
    }
    const int chosen = *sets.begin();
    if (!w->second.contains(chosen)) {
      failures.push_back(face + ": the stand-in reports " + Sets(sets) + ", Windows " + Sets(w->second));
      continue;
    }
    // Windows' single set is the chosen one by now, so there was no choice to explain.
    if (w->second.size() == 1) continue;
    // One call per typeface: which of Windows' character sets the stand-in takes.
    const std::string why = chosen == SHIFTJIS_CHARSET ? "a Japanese face reported under Shift-JIS alone"
                            : chosen == ANSI_CHARSET   ? "a face of several character sets reported as ANSI"
                                                       : "";
    if (why.empty() || !listedAs(why))
      failures.push_back(face + ": the stand-in chose " + Sets(sets) + " of Windows' " + Sets(w->second) +
                         (why.empty() ? " by no listed rule" : "; '" + why + "' is not listed"));
    else
      ++explained;
  }
  for (const auto& [face, sets] : windows)
    if (!standIn.contains(face)) failures.push_back(face + ": only Windows reports it (in " + Sets(sets) + ")");

  std::cout << "[ fonts ] " << standIn.size() << " faces of the stand-in, " << windows.size()
            << " of Windows; " << explained << " reported in one of several sets as listed\n";
  // Failures are gathered and shown together, so that one run lists every face that disagrees.
  std::ostringstream shown;
  for (const std::string& f : failures) shown << "  " << qelt::testing::Shown(f) << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " faces disagree:\n" << shown.str();
}

}  // namespace
}  // namespace qelt::compare
