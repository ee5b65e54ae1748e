// CreateIC, EnumFonts and DeleteDC over a fixed font list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace qelt::gdi {
namespace {

// "ＭＳ ゴシック" and "ＭＳ 明朝" in code page 932.
const std::string kMsGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
const std::string kMsMincho = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";
// "ア", whose trail byte has the value of 'A', and "ソ", whose trail byte is a backslash.
const std::string kA = "\x83\x41";
// In both characters the trail byte is also a plain ASCII value, so code that looks at single
// bytes would take the second half for a letter or a separator.
const std::string kSo = "\x83\x5c";

// One callback call, copied out. The character set is kept from both structures because EnumFonts
// fills LOGFONT and TEXTMETRIC separately and the two have to agree.
struct Reported {
  std::string name;
  BYTE lfCharSet;
  BYTE tmCharSet;
  int16_t fontType;
  LPARAM lParam;
  bool operator==(const Reported&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Reported. The casts to int make the BYTE fields print as numbers, not as characters.
void PrintTo(const Reported& r, std::ostream* os) {
  *os << "{\"" << r.name << "\", lfCharSet " << int(r.lfCharSet) << ", tmCharSet "
      << int(r.tmCharSet) << ", type " << r.fontType << ", lParam " << r.lParam << "}";
}

struct Recorder {
  std::vector<Reported> seen;
  int16_t answer = 1;         // what the callback returns
  std::size_t stopAfter = 0;  // return 0 on this call (1-based); 0: never
};
// Where Record puts its results. It is a global because lParam, the callback's one user argument,
// is itself under test. It must point to a live Recorder before Record is passed to EnumFonts.
Recorder* g_recorder = nullptr;

int16_t CALLBACK Record(const LOGFONT* lf, const TEXTMETRIC* tm, int16_t fontType,
                        LPARAM lParam) {
  // lfFaceName must be a C string within its 32 bytes.
  const char* end = static_cast<const char*>(std::memchr(lf->lfFaceName, '\0', LF_FACESIZE));
  // An ASSERT needs a function returning void, so the check goes on after a failure, and the copy
  // below then takes all 32 bytes and does not use the null end.
  EXPECT_NE(end, nullptr) << "lfFaceName not terminated";
  g_recorder->seen.push_back(
      {std::string(lf->lfFaceName, end ? end - lf->lfFaceName : LF_FACESIZE), lf->lfCharSet,
       tm->tmCharSet, fontType, lParam});
  // The size is taken after the push, so it counts this call: with stopAfter 2 the second face is
  // recorded and then refused. It is at least 1 here, so a stopAfter of 0 never matches.
  if (g_recorder->stopAfter == g_recorder->seen.size()) return 0;
  return g_recorder->answer;
}

// Gives each test a fixed list of six faces, an open context and a fresh recorder. The list and
// the contexts live in process-wide state, so TearDown has to undo both or they would reach later
// tests.
class EnumFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder_;
    // Deliberately not sorted by name: a fixed list is reported as given, so the expectations
    // below depend on this order.
    SetFontListForTesting(std::vector<ScreenFace>{
        {"Arial", ANSI_CHARSET, TRUETYPE_FONTTYPE},
        {kMsGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
        {"@" + kMsGothic, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
        {"Symbol", SYMBOL_CHARSET, TRUETYPE_FONTTYPE},
        {"Terminal", OEM_CHARSET, RASTER_FONTTYPE},
        {kMsMincho, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE},
    });
    dc_ = CreateIC("DISPLAY", NULL, NULL, NULL);
    // A fatal failure here skips the test body, but TearDown still runs; DeleteDC(0) then just
    // returns FALSE.
    ASSERT_NE(dc_, 0);
  }
  void TearDown() override {
    DeleteDC(dc_);
    SetFontListForTesting(std::nullopt);
    g_recorder = nullptr;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Reported& r : recorder_.seen) names.push_back(r.name);
    return names;
  }

  Recorder recorder_;
  HDC dc_ = 0;
};

TEST_F(EnumFontsTest, ReportsEveryFaceInOrderWithItsCharSetAndUserData) {
  // The value needs more than 16 bits, so an lParam narrowed on the way would arrive as 0x2380 and
  // fail the comparison.
  EXPECT_EQ(EnumFonts(dc_, NULL, Record, 0x12380), 1);
  std::vector<Reported> expected = {
      {"Arial", ANSI_CHARSET, ANSI_CHARSET, TRUETYPE_FONTTYPE, 0x12380},
      {kMsGothic, SHIFTJIS_CHARSET, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE, 0x12380},
      {"@" + kMsGothic, SHIFTJIS_CHARSET, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE, 0x12380},
      {"Symbol", SYMBOL_CHARSET, SYMBOL_CHARSET, TRUETYPE_FONTTYPE, 0x12380},
      {"Terminal", OEM_CHARSET, OEM_CHARSET, RASTER_FONTTYPE, 0x12380},
      {kMsMincho, SHIFTJIS_CHARSET, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE, 0x12380},
  };
  EXPECT_EQ(recorder_.seen, expected);
  EXPECT_EQ(ListScreenFaces().size(), expected.size());
}

TEST_F(EnumFontsTest, StopsWhenTheCallbackReturnsZero) {
  recorder_.stopAfter = 2;
  EXPECT_EQ(EnumFonts(dc_, NULL, Record, 0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Arial", kMsGothic}));
}

// Windows returns the callback's last answer; 1 when nothing was enumerated.
TEST_F(EnumFontsTest, ReturnsTheCallbacksLastAnswer) {
  // Any nonzero answer continues the enumeration, so all six faces are seen and the 7 comes from
  // the sixth call.
  recorder_.answer = 7;
  EXPECT_EQ(EnumFonts(dc_, NULL, Record, 0), 7);
  EXPECT_EQ(recorder_.seen.size(), 6u);

  recorder_.seen.clear();
  // The recorder would still answer 7, so a result of 1 shows that the callback was not called.
  EXPECT_EQ(EnumFonts(dc_, "No Such Face", Record, 0), 1);
  EXPECT_TRUE(recorder_.seen.empty());

  // An empty list still counts as set: the pointer to it is not null, so EnumFonts does not turn
  // to fontconfig.
  SetFontListForTesting(std::vector<ScreenFace>{});
  EXPECT_EQ(EnumFonts(dc_, NULL, Record, 0), 1);
  EXPECT_TRUE(recorder_.seen.empty());
}

TEST_F(EnumFontsTest, FaceNameSelectsThatTypefaceOnlyWithCaseIgnored) {
  struct Case {
    const char* label;
    std::string wanted;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"exact", "Arial", {"Arial"}},
      {"other case", "aRIAL", {"Arial"}},
      {"no prefix match", "Ari", {}},
      {"longer", "Arial Black", {}},
      {"Japanese", kMsMincho, {kMsMincho}},
      {"vertical form", "@" + kMsGothic, {"@" + kMsGothic}},
      {"empty name is all", "", {"Arial", kMsGothic, "@" + kMsGothic, "Symbol", "Terminal",
                                 kMsMincho}},
  };
  for (const Case& c : cases) {
    recorder_.seen.clear();
    // The result is not checked, since 1 comes back both when a face matched and when none did;
    // the recorded names tell the cases apart.
    EnumFonts(dc_, c.wanted.c_str(), Record, 0);
    EXPECT_EQ(Names(), c.expected) << c.label << ": EnumFonts(\"" << c.wanted << "\")";
  }
}

// lfFaceName has 32 bytes: a longer name is cut to 31, never inside a double-byte character.
TEST(EnumFontsFaceName, LongNamesAreCutOnACharacterBoundary) {
  std::string dbcs15, dbcs16;
  for (int i = 0; i < 15; ++i) dbcs15 += kA;
  dbcs16 = dbcs15 + kA;
  struct Case {
    const char* label;
    std::string name;
    std::string expected;
  };
  // The limit is 31 bytes. Sixteen double-byte characters take 32, and byte 31 would be the lead
  // of the last one, so the cut falls back to 30. With "Z" or "@" in front, 1 + 15 * 2 is exactly
  // 31 and fifteen characters fit. Likewise 29 + 2 keeps the backslash-trailed character whole and
  // drops the "x".
  const std::vector<Case> cases = {
      {"31 ASCII bytes kept", std::string(31, 'x'), std::string(31, 'x')},
      {"32 ASCII bytes cut", std::string(32, 'x'), std::string(31, 'x')},
      {"40 ASCII bytes cut", std::string(40, 'y'), std::string(31, 'y')},
      {"15 DBCS + 1 byte kept", dbcs15 + "Z", dbcs15 + "Z"},
      {"16 DBCS cut before the last", dbcs16, dbcs15},
      {"1 byte + 16 DBCS cut to 31", "Z" + dbcs16, "Z" + dbcs15},
      {"30 bytes + DBCS drops it", std::string(30, 'w') + kA, std::string(30, 'w')},
      {"vertical form of 16 DBCS", "@" + dbcs16, "@" + dbcs15},
      {"backslash trail byte kept whole", std::string(29, 'v') + kSo + "x",
       std::string(29, 'v') + kSo},
  };
  // All names go into one list and are enumerated without a filter, so the face at index i belongs
  // to case i. The size assertion below guards that indexing.
  std::vector<ScreenFace> faces;
  for (const Case& c : cases) faces.push_back({c.name, SHIFTJIS_CHARSET, TRUETYPE_FONTTYPE});
  SetFontListForTesting(faces);
  Recorder recorder;
  g_recorder = &recorder;
  HDC dc = CreateIC("DISPLAY", NULL, NULL, NULL);
  EnumFonts(dc, NULL, Record, 0);
  ASSERT_EQ(recorder.seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(recorder.seen[i].name, cases[i].expected)
        << cases[i].label << ": name of " << cases[i].name.size() << " bytes";

  // Asking for the full long name finds the face under its cut name, as on Windows.
  recorder.seen.clear();
  // The wanted name has 33 bytes. EnumFonts cuts it and the face's name alike to 31 before
  // comparing, so they meet; the "@" form differs in its first byte and stays out.
  EnumFonts(dc, ("Z" + dbcs16).c_str(), Record, 0);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].name, "Z" + dbcs15);

  DeleteDC(dc);
  // The recorder is a local of this test, so the global must let go of it before it goes out of
  // scope.
  g_recorder = nullptr;
  SetFontListForTesting(std::nullopt);
}

TEST_F(EnumFontsTest, ContextsThatAreNotOpenEnumerateNothing) {
  HDC other = CreateIC("DISPLAY", NULL, NULL, NULL);
  ASSERT_NE(other, 0);
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(other)) << "a context is released once";
  struct Case {
    const char* label;
    HDC hdc;
  };
  // The XOR flips bits of the open handle, so the result cannot equal it.
  for (const Case& c : {Case{"none", 0}, Case{"deleted", other},
                        Case{"never made", static_cast<HDC>(dc_ ^ 0x5A5A)}}) {
    // The 0 matters: an open context with nothing to report would give 1.
    EXPECT_EQ(EnumFonts(c.hdc, NULL, Record, 0), 0) << c.label << " (" << c.hdc << ")";
    EXPECT_TRUE(recorder_.seen.empty()) << c.label;
  }
  EXPECT_EQ(EnumFonts(dc_, NULL, nullptr, 0), 0) << "no callback";
  EXPECT_EQ(EnumFonts(dc_, NULL, Record, 0), 1) << "the open context still works";
}

TEST(CreateIC, OnlyTheDisplayHasAContext) {
  struct Case {
    const char* label;
    LPCSTR driver;
    LPCSTR device;
    bool expected;
  };
  // The device is looked at only when the driver is null, so the empty driver name fails as a name
  // of its own.
  const std::vector<Case> cases = {
      {"DISPLAY", "DISPLAY", NULL, true},
      {"lower case", "display", NULL, true},
      {"mixed case", "Display", NULL, true},
      {"as the device, no driver", NULL, "DISPLAY", true},
      {"printer", "PRINTER", NULL, false},
      {"prefix", "DISP", NULL, false},
      {"empty", "", NULL, false},
      {"nothing", NULL, NULL, false},
  };
  // The contexts stay open until the loop ends, so each new handle can be compared with those
  // before it.
  std::vector<HDC> open;
  for (const Case& c : cases) {
    HDC dc = CreateIC(c.driver, c.device, NULL, NULL);
    EXPECT_EQ(dc != 0, c.expected) << c.label;
    if (dc != 0) {
      for (HDC o : open) EXPECT_NE(dc, o) << c.label << ": handle of an open context reused";
      open.push_back(dc);
    }
  }
  for (HDC dc : open) EXPECT_TRUE(DeleteDC(dc));
}

// A callback that swaps the font list away must not pull the faces from under EnumFonts.
int16_t CALLBACK SwapListAway(const LOGFONT* lf, const TEXTMETRIC*, int16_t, LPARAM) {
  // This drops the state's reference to the list being enumerated; the one EnumFonts took at its
  // start keeps the faces alive.
  SetFontListForTesting(std::vector<ScreenFace>{{"Other", ANSI_CHARSET, TRUETYPE_FONTTYPE}});
  // The name is read after the swap on purpose. The zeros are fillers, as the test looks at names
  // and the number of calls.
  g_recorder->seen.push_back({lf->lfFaceName, lf->lfCharSet, 0, 0, 0});
  return 1;
}

TEST_F(EnumFontsTest, ListChangedByTheCallbackTakesEffectNextTime) {
  EnumFonts(dc_, NULL, SwapListAway, 0);
  // Six calls, ending with the old list's last face, show that the running enumeration kept its
  // list; the next call fetches the current one and finds "Other" alone.
  EXPECT_EQ(recorder_.seen.size(), 6u);
  EXPECT_EQ(recorder_.seen.back().name, kMsMincho);
  recorder_.seen.clear();
  EnumFonts(dc_, NULL, Record, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"Other"});
}

}  // namespace
}  // namespace qelt::gdi
