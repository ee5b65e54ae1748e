// The screen's typefaces from fontconfig: character sets, names, and the whole list over a
// font set of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/font_set.h"
#include "tests/support/shown_bytes.h"
#include "tests/support/temp_dir.h"

namespace qelt::gdi {

// Beside ScreenFace, where gtest looks for it.
void PrintTo(const ScreenFace& f, std::ostream* os) {
  *os << "{\"" << qelt::testing::Shown(f.name) << "\", charset " << int(f.charSet) << ", type "
      << int(f.fontType) << "}";
}

namespace {

namespace fs = std::filesystem;
using qelt::testing::Hex;
using qelt::testing::Shown;

// ---- Character sets ------------------------------------------------------------------------

TEST(CharSetFor, FollowsWhatTheTypefaceCovers) {
  struct Case {
    const char* label;
    Coverage coverage;
    BYTE expected;
  };
  auto langs = [](std::vector<std::string> l, bool latin1 = false) {
    Coverage c;
    c.langs = std::move(l);
    c.coversLatin1 = latin1;
    return c;
  };
  Coverage symbolEncoded = langs({"en"}, true);
  symbolEncoded.symbolFont = true;
  Coverage dingbats;
  dingbats.hasSymbolPrivateUse = true;
  dingbats.langs = {"ru"};
  Coverage empty;
  empty.hasGlyphs = false;
  const std::vector<Case> cases = {
      {"Japanese", langs({"en", "ja"}, true), SHIFTJIS_CHARSET},
      {"pan-CJK is Japanese", langs({"ja", "ko", "zh-cn", "zh-tw"}), SHIFTJIS_CHARSET},
      {"Western", langs({"de", "en", "fr"}, true), ANSI_CHARSET},
      {"English only, no Latin-1", langs({"en"}), ANSI_CHARSET},
      {"English and Cyrillic, no Latin-1", langs({"en", "ru"}), kRussianCharSet},
      {"English and Chinese, no Latin-1", langs({"en", "zh-cn"}), kGb2312CharSet},
      {"Type 1 symbols: Latin-1 map, no language", langs({}, true), SYMBOL_CHARSET},
      {"Latin and Cyrillic", langs({"en", "ru", "uk"}, true), ANSI_CHARSET},
      {"symbol encoding", symbolEncoded, SYMBOL_CHARSET},
      {"private-use dingbats", dingbats, SYMBOL_CHARSET},
      {"no language at all", langs({}), SYMBOL_CHARSET},
      {"mathematics only", langs({"und-zmth"}), SYMBOL_CHARSET},
      {"Korean", langs({"ko"}), HANGEUL_CHARSET},
      {"Traditional Chinese", langs({"zh-tw"}), CHINESEBIG5_CHARSET},
      {"Hong Kong Chinese", langs({"zh-hk"}), CHINESEBIG5_CHARSET},
      {"Simplified Chinese", langs({"zh-cn", "zh-sg"}), kGb2312CharSet},
      {"Greek", langs({"el"}), kGreekCharSet},
      {"Turkish", langs({"tr"}), kTurkishCharSet},
      {"Hebrew", langs({"he", "yi"}), kHebrewCharSet},
      {"Arabic", langs({"ar", "fa"}), kArabicCharSet},
      {"Baltic", langs({"lt", "lv"}), kBalticCharSet},
      {"Cyrillic", langs({"bg", "ru"}), kRussianCharSet},
      {"Thai", langs({"th"}), kThaiCharSet},
      {"Central European", langs({"cs", "pl"}), kEastEuropeCharSet},
      {"Devanagari: nothing fits", langs({"hi", "mr"}), OEM_CHARSET},
      {"\"jv\" is not \"ja\"", langs({"jv"}), OEM_CHARSET},
      {"empty character map", empty, OEM_CHARSET},
  };
  for (const Case& c : cases) {
    std::string l;
    for (const std::string& lang : c.coverage.langs) l += lang + " ";
    EXPECT_EQ(int(CharSetFor(c.coverage)), int(c.expected))
        << c.label << ": langs {" << l << "} latin1 " << c.coverage.coversLatin1 << " symbol "
        << c.coverage.symbolFont << " private-use " << c.coverage.hasSymbolPrivateUse;
  }
}

// ---- Names ----------------------------------------------------------------------------------

// "IPAゴシック" in code page 932.
const std::string kIpaGothic = "IPA\x83\x53\x83\x56\x83\x62\x83\x4e";
const std::string kIpaPGothic = "IPA P\x83\x53\x83\x56\x83\x62\x83\x4e";

TEST(FaceNameFor, JapaneseFacesTakeTheirJapaneseName) {
  struct Case {
    const char* label;
    std::vector<FamilyName> families;
    BYTE charSet;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Japanese name", {{"IPAGothic", "en"}, {"IPAゴシック", "ja"}}, SHIFTJIS_CHARSET,
       kIpaGothic},
      {"ja-JP", {{"IPAGothic", "en"}, {"IPAゴシック", "ja-JP"}}, SHIFTJIS_CHARSET, kIpaGothic},
      {"no Japanese name", {{"Droid Sans Fallback", "en"}}, SHIFTJIS_CHARSET,
       "Droid Sans Fallback"},
      {"not a Japanese face", {{"IPAGothic", "en"}, {"IPAゴシック", "ja"}}, ANSI_CHARSET,
       "IPAGothic"},
      // As Windows names it: the family of the style, after the typographic family.
      {"last of several", {{"DejaVu Sans", "en"}, {"DejaVu Sans Condensed", "en"}},
       ANSI_CHARSET, "DejaVu Sans Condensed"},
      {"last in the first's language", {{"Foo", "en"}, {"Foo Light", "en"}, {"Fu", "de"}},
       ANSI_CHARSET, "Foo Light"},
      {"no language given", {{"Foo", ""}}, ANSI_CHARSET, "Foo"},
      {"no families", {}, ANSI_CHARSET, std::nullopt},
      {"empty name", {{"", "en"}}, ANSI_CHARSET, std::nullopt},
      {"unwritable Japanese name", {{"Foo", "en"}, {"Caf\u00e9", "ja"}}, SHIFTJIS_CHARSET,
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = FaceNameFor(c.families, c.charSet);
    EXPECT_EQ(got, c.expected) << c.label << ": got " << (got ? Hex(*got) : "nothing");
  }
}

TEST(Utf8ToShiftJis, WritesCodePage932AndRefusesWhatItCannot) {
  struct Case {
    const char* label;
    std::string utf8;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Arial", "Arial"},
      {"backslash stays 0x5C", "A\\B", "A\\B"},
      {"kanji", "明朝", "\x96\xbe\x92\xa9"},
      {"half-width katakana", "ｱｲ", "\xb1\xb2"},
      {"Windows' own addition: circled one", "①", "\x87\x40"},
      {"Latin-1 letter", "Caf\u00e9", std::nullopt},
      {"emoji", "Face \U0001F600", std::nullopt},
      {"bidi override", "ab\u202Ecd", std::nullopt},
      {"escape", "Bad\x1b[31m", std::nullopt},
      {"tab", "Tab\tName", std::nullopt},
      {"new line", "Two\nLines", std::nullopt},
      {"DEL", "Del\x7f", std::nullopt},
      {"C1 CSI", "Bad\u009b31m", std::nullopt},
      {"C1 NEL", "Next\u0085Line", std::nullopt},
      {"invalid UTF-8", "Bad\xff", std::nullopt},
      {"cut UTF-8", "\xe6\x98", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = Utf8ToShiftJis(c.utf8);
    EXPECT_EQ(got, c.expected) << c.label << ": input " << Hex(c.utf8) << " got "
                               << (got ? Hex(*got) : "nothing");
  }
}

// ---- The list over a fontconfig of the test's own ------------------------------------------

std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// A font folder holding links to chosen package fonts, and a fonts.conf that lists only it,
// selected with FONTCONFIG_FILE; fontconfig's list is read again on entry and on exit.
class OwnFontconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "fonts");
    fs::create_directories(root_ / "cache");
    const char* old = std::getenv("FONTCONFIG_FILE");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
  }
  void TearDown() override {
    if (hadOld_)
      setenv("FONTCONFIG_FILE", old_.c_str(), 1);
    else
      unsetenv("FONTCONFIG_FILE");
    ReloadScreenFaces();
  }

  // The fonts of tests/support/fonts.txt that `names` name, linked into the test's folder;
  // the first that this machine lacks, and its package, or empty.
  std::string Link(std::initializer_list<std::string_view> names) {
    const std::vector<fs::path> fonts = qelt::testing::FontPaths(names);
    std::string missing = qelt::testing::MissingFont(fonts);
    if (missing.empty())
      for (const fs::path& font : fonts) fs::create_symlink(font, root_ / "fonts" / font.filename());
    return missing;
  }

  // `scanEdits`: <match target="scan"> rules, to give fonts names of a test's choosing.
  void Select(const std::string& scanEdits = "") {
    fs::path conf = root_ / "fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<dir>" << XmlEscape((root_ / "fonts").string()) << "</dir>\n"
        << "<cachedir>" << XmlEscape((root_ / "cache").string()) << "</cachedir>\n"
        << scanEdits << "</fontconfig>\n";
    out.close();
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    ReloadScreenFaces();
  }

  // A scan rule that gives one font file the family `family` (XML text) instead of its own.
  std::string Rename(const std::string& file, const std::string& family) {
    return "<match target=\"scan\"><test name=\"file\"><string>" +
           XmlEscape((root_ / "fonts" / file).string()) +
           "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" + family +
           "</string></edit></match>\n";
  }

  const qelt::testing::TempDir temp_{"qeltcfg-gdi-"};  // removed after TearDown
  const fs::path root_ = temp_.path();
  bool hadOld_ = false;
  std::string old_;
};

std::string Describe(const std::vector<ScreenFace>& faces) {
  std::string out;
  for (const ScreenFace& f : faces)
    out += "  {\"" + Shown(f.name) + "\", charset " + std::to_string(f.charSet) +
           ", type " + std::to_string(f.fontType) + "}\n";
  return out;
}

TEST_F(OwnFontconfig, ReportsEachTypefaceOnceJapaneseAlsoVertical) {
  const std::string missing =
      Link({"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono", "DejaVuSerif", "IPAGothic", "IPAPGothic"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  Select();

  const std::vector<ScreenFace> expected = {
      {"DejaVu Sans", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"DejaVu Sans Mono", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"DejaVu Serif", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {kIpaPGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {"@" + kIpaPGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {kIpaGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {"@" + kIpaGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
  };
  std::vector<ScreenFace> faces = ListScreenFaces();
  EXPECT_EQ(faces, expected) << "got:\n" << Describe(faces) << "expected:\n" << Describe(expected);
}

// As Windows (Wine) names them: a condensed or light cut is a typeface of its own, under the
// family of its style; X's bitmap fonts are no fonts of Windows and are left out.
TEST_F(OwnFontconfig, StylesOfTheirOwnFamilyAreTypefacesAndXBitmapsAreLeftOut) {
  const std::string missing = Link({"DejaVuSans", "DejaVuSansCondensed", "DejaVuSans-ExtraLight", "X-Bitmap-10x20"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  Select();
  const std::vector<ScreenFace> expected = {
      {"DejaVu Sans", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"DejaVu Sans Condensed", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {"DejaVu Sans Light", ANSI_CHARSET, TRUETYPE_FONTTYPE},
  };
  std::vector<ScreenFace> faces = ListScreenFaces();
  EXPECT_EQ(faces, expected) << "got:\n" << Describe(faces) << "expected:\n" << Describe(expected);
}

// Names from a font are untrusted: what cannot be shown safely in Shift-JIS is left out, and
// a long name is cut on a character boundary.
TEST_F(OwnFontconfig, LeavesOutNamesThatCannotBeShownAndCutsLongOnes) {
  const std::string missing =
      Link({"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono", "DejaVuSerif", "DejaVuSerif-Bold"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  // 16 kanji: 32 bytes in code page 932.
  const std::string longName = "日本語書体名前日本語書体名前日本";
  Select(Rename("DejaVuSerif.ttf", "Bad&#x9b;31mName") +
         Rename("DejaVuSerif-Bold.ttf", "Caf&#xe9;") +
         Rename("DejaVuSansMono.ttf", "Mono&#x7f;Del") +
         Rename("DejaVuSans-Bold.ttf", longName));

  std::string cut = *Utf8ToShiftJis("日本語書体名前日本語書体名前日");  // 30 bytes
  const std::vector<ScreenFace> expected = {
      {"DejaVu Sans", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {cut, ANSI_CHARSET, TRUETYPE_FONTTYPE},
  };
  std::vector<ScreenFace> faces = ListScreenFaces();
  EXPECT_EQ(faces, expected) << "got:\n" << Describe(faces) << "expected:\n" << Describe(expected);
}

// The list is read once per process; ReloadScreenFaces reads it again.
TEST_F(OwnFontconfig, ListIsKeptUntilReloaded) {
  if (const std::string missing = Link({"DejaVuSans"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
  Select();
  ASSERT_EQ(ListScreenFaces().size(), 1u);
  ASSERT_EQ(Link({"DejaVuSerif"}), "");
  EXPECT_EQ(ListScreenFaces().size(), 1u) << "read again without being asked";
  ReloadScreenFaces();
  EXPECT_EQ(ListScreenFaces().size(), 2u) << Describe(ListScreenFaces());
}

// Read before the dialog asks for it, the list is the one read when it is asked for, and
// read once.
TEST_F(OwnFontconfig, ListReadBeforehandIsTheListReadWhenAskedFor) {
  if (const std::string missing = Link({"DejaVuSans", "IPAGothic"}); !missing.empty())
    GTEST_SKIP() << missing << " is missing";
  Select();
  const std::vector<ScreenFace> asked = ListScreenFaces();
  ASSERT_EQ(asked.size(), 3u) << Describe(asked);
  ReloadScreenFaces();
  ReadScreenFaces();
  ASSERT_EQ(Link({"DejaVuSerif"}), "");
  ReadScreenFaces();
  const std::vector<ScreenFace> before = ListScreenFaces();
  EXPECT_EQ(before, asked) << "got:\n" << Describe(before);
}

// The program reads the list while another thread sets the process's locale: the list is the
// one read in the locale set.
TEST_F(OwnFontconfig, ListReadWhileAnotherThreadSetsTheLocaleIsTheListReadInIt) {
  if (const std::string missing = Link({"DejaVuSans", "IPAGothic"}); !missing.empty())
    GTEST_SKIP() << missing << " is missing";
  Select();
  const char* set = nullptr;
  std::thread setting([&] {
    set = std::setlocale(LC_ALL, "ja_JP.UTF-8");
    if (set == nullptr) set = std::setlocale(LC_ALL, "C.UTF-8");
  });
  ReadScreenFaces();
  setting.join();
  ASSERT_NE(set, nullptr) << "neither ja_JP.UTF-8 nor C.UTF-8 is installed";
  const std::vector<ScreenFace> beside = ListScreenFaces();
  ReloadScreenFaces();
  const std::vector<ScreenFace> asked = ListScreenFaces();
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(asked.size(), 3u) << Describe(asked);
  EXPECT_EQ(beside, asked) << "got:\n" << Describe(beside);
}

// URW's Type 1 symbol fonts, as fontconfig sees them: glyphs at Latin-1 code points and no
// language. (Their OpenType builds map the same glyphs through Unicode and come out Latin.)
TEST_F(OwnFontconfig, SymbolFontsAreSymbolCharSet) {
  const std::string missing = Link({"StandardSymbolsPS-Type1", "D050000L-Type1", "NimbusSans-Type1"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  Select();
  const std::vector<ScreenFace> expected = {
      {"D050000L", SYMBOL_CHARSET, 0},
      {"Nimbus Sans", ANSI_CHARSET, 0},
      {"Standard Symbols PS", SYMBOL_CHARSET, 0},
  };
  std::vector<ScreenFace> faces = ListScreenFaces();
  EXPECT_EQ(faces, expected) << "got:\n" << Describe(faces) << "expected:\n" << Describe(expected);
}

// What the system sees: the same list through CreateIC and EnumFonts.
int16_t CALLBACK Collect(const LOGFONT* lf, const TEXTMETRIC* tm, int16_t fontType,
                         LPARAM lParam) {
  EXPECT_EQ(lf->lfCharSet, tm->tmCharSet) << lf->lfFaceName;
  reinterpret_cast<std::vector<ScreenFace>*>(lParam)->push_back(
      {lf->lfFaceName, lf->lfCharSet, static_cast<BYTE>(fontType)});
  return 1;
}

TEST_F(OwnFontconfig, EnumFontsReportsTheFontconfigList) {
  if (const std::string missing = Link({"DejaVuSans", "IPAGothic"}); !missing.empty())
    GTEST_SKIP() << missing << " is missing";
  Select();
  std::vector<ScreenFace> seen;
  HDC dc = CreateIC("DISPLAY", NULL, NULL, NULL);
  EXPECT_EQ(EnumFonts(dc, NULL, Collect, reinterpret_cast<LPARAM>(&seen)), 1);
  DeleteDC(dc);
  const std::vector<ScreenFace> expected = {
      {"DejaVu Sans", ANSI_CHARSET, TRUETYPE_FONTTYPE},
      {kIpaGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
      {"@" + kIpaGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
  };
  EXPECT_EQ(seen, expected) << "got:\n" << Describe(seen);
}

}  // namespace
}  // namespace qelt::gdi
