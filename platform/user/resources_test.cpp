// The resource reader: .res files and dialog templates built for each case, the modules the
// loader hands over, LoadString's cutting, and malformed files.
#include "platform/user/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/loader.h"
#include "platform/user/testing/resource_builder.h"
#include "platform/user/testing/sample_dialog.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "tests/support/damaged_copies.h"

namespace qelt::user {
namespace {

using namespace testing;  // the resource builder
using testing_internal::Sjis;

constexpr HINSTANCE kModule = 0x21;

// A module of its own for each test.
class ResourcesTest : public ::testing::Test {
 protected:
  void TearDown() override { UnregisterModuleResources(kModule); }
  void Load(const Bytes& res) {
    res_ = res;
    RegisterModuleResources(kModule, res_);
  }
  Bytes res_;
};

// Strings of the kinds LoadString cuts: double-byte only (設定を…), single bytes only.
Bytes HelpStrings() {
  return ResBuilder()
      .Entry(ResBuilder::Ord(kRtString), ResBuilder::Ord(1),
             StringBlock({u"", u"設定を保存して終了します", u"ﾌｫﾝﾄ ｻｲｽﾞを指定します"}))
      .bytes();
}

TEST_F(ResourcesTest, TemplateTextsReachTheProgramInCodePage932WithSingleByteKatakana) {
  Load(sample::Resources());
  const auto data = FindResourceData(kModule, kRtDialog, sample::kDialog);
  ASSERT_TRUE(data);
  const auto t = ParseDialogTemplate(*data);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  EXPECT_EQ((std::vector<int>{t->x, t->y, t->cx, t->cy}), (std::vector<int>{12, 29, 221, 115}));
  EXPECT_EQ(t->caption, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));
  ASSERT_EQ(t->items.size(), 21u);
  // "ﾌｫﾝﾄ設定(" then 0x1E 'F' 0x1F "ﾌ)": half-width katakana are the bytes 0xA1..0xDF, and
  // the access-key marks stay control bytes.
  EXPECT_EQ(t->items[0].text, std::string("\xCC\xAB\xDD\xC4\x90\xDD\x92\xE8(\x1E" "F\x1F\xCC)"));
  EXPECT_EQ(t->items[0].className, "STATIC");
  // 指定 is the double-byte pair 0x8E 0x77, 0x92 0xE8.
  EXPECT_EQ(t->items[7].text.substr(0, 4), "\x8E\x77\x92\xE8");
  const DialogItemTemplate& list = t->items[4];
  EXPECT_EQ(list.className, "COMBOBOX");
  EXPECT_EQ(list.id, sample::kFirstFace);
  EXPECT_EQ((std::vector<int>{list.x, list.y, list.cx, list.cy}),
            (std::vector<int>{43, 27, 114, 50}));
  EXPECT_EQ(list.style, 0x50210143u);
  EXPECT_EQ(t->items[20].className, "BUTTON");
  EXPECT_EQ(t->items[20].id, IDCANCEL);
  EXPECT_EQ(t->items[20].text, Sjis("取消"));
}

TEST_F(ResourcesTest, LoadStringGivesTheTextAndZeroForAMissingNumber) {
  Load(HelpStrings());
  char buffer[1024];
  EXPECT_EQ(LoadString(kModule, 1, buffer, sizeof buffer), 24);
  EXPECT_EQ(std::string(buffer), Sjis("設定を保存して終了します"));
  for (UINT id : {0u, 3u, 15u, 16u, 1106u, 65535u}) {
    char small[16] = "unchanged";
    EXPECT_EQ(LoadString(kModule, id, small, sizeof small), 0) << "string " << id;
    EXPECT_STREQ(small, "") << "string " << id;
  }
}

TEST_F(ResourcesTest, LoadStringCutsOnACharacterBoundary) {
  Load(HelpStrings());
  // 1: 設 定 を ... (double-byte); 2: ﾌ ｫ ﾝ ﾄ (single bytes).
  const struct {
    UINT id;
    int16_t size;
    const char* want;  // UTF-8
  } cases[] = {
      {1, 1, ""}, {1, 2, ""}, {1, 3, "設"}, {1, 4, "設"}, {1, 5, "設定"}, {2, 2, "ﾌ"}, {2, 4, "ﾌｫﾝ"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    const std::string want = Sjis(c.want);
    EXPECT_EQ(LoadString(kModule, c.id, buffer, c.size), static_cast<int16_t>(want.size()))
        << "string " << c.id << " into " << c.size << " bytes";
    EXPECT_EQ(std::string(buffer), want) << "string " << c.id << " into " << c.size << " bytes";
  }
  char untouched = 'x';
  EXPECT_EQ(LoadString(kModule, 1, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(LoadString(kModule, 1, nullptr, 16), 0);
}

TEST_F(ResourcesTest, EachInstanceReadsItsOwnModuleAndANullInstanceTheProgramsOwn) {
  // The first module handed over is the program's, which a null instance names.
  const Bytes program = ResBuilder()
      .Entry(ResBuilder::Ord(kRtString), ResBuilder::Ord(1), StringBlock({u"", u"program"}))
      .bytes();
  const Bytes library = ResBuilder()
      .Entry(ResBuilder::Ord(kRtString), ResBuilder::Ord(1), StringBlock({u"", u"library"}))
      .bytes();
  RegisterModuleResources(kModule, program);
  RegisterModuleResources(kModule + 1, library);
  char buffer[16];
  LoadString(kModule, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "program");
  LoadString(kModule + 1, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "library");
  LoadString(0, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "program");
  EXPECT_EQ(LoadString(kModule + 2, 1, buffer, sizeof buffer), 0) << "no such module";
  // Handed over again, the instance reads its new resources; ended, none.
  RegisterModuleResources(kModule, library);
  LoadString(kModule, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "library");
  UnregisterModuleResources(kModule + 1);
  EXPECT_EQ(LoadString(kModule + 1, 1, buffer, sizeof buffer), 0);
  UnregisterModuleResources(kModule);
  EXPECT_EQ(LoadString(0, 1, buffer, sizeof buffer), 0) << "the program's module ended";
}

// ---- Files built for the case ----------------------------------------------------------------

TEST_F(ResourcesTest, StringsOutsideCodePage932BecomeQuestionMarks) {
  ResBuilder res;
  // Block 1: numbers 0..15. U+0100 and a lone surrogate have no CP932 code.
  res.Entry(ResBuilder::Ord(kRtString), ResBuilder::Ord(1),
            StringBlock({u"", u"A\u0100B", u"x\xD800y", u"\uFF8C\u3042"}));
  Load(res.bytes());
  char buffer[64];
  EXPECT_EQ(LoadString(kModule, 0, buffer, sizeof buffer), 0);
  LoadString(kModule, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "A?B");
  LoadString(kModule, 2, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "x?y");
  LoadString(kModule, 3, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "\xCC\x82\xA0");  // ﾌ as one byte, あ as two
}

// A DLGTEMPLATE with items whose classes are atoms and whose title is an ordinal, and
// DS_SETFONT's size and face, which the reader skips.
Bytes SmallTemplate() {
  Bytes t;
  Put32(t, WS_POPUP | 0x40);  // DS_SETFONT
  Put32(t, 0);
  Put16(t, 2);
  for (int v : {1, 2, 100, 50}) Put16(t, static_cast<unsigned>(v));
  Put16(t, 0);  // no menu
  Put16(t, 0);  // no class
  for (char16_t c : std::u16string_view(u"Cap")) Put16(t, c);
  Put16(t, 0);
  Put16(t, 9);  // point size
  for (char16_t c : std::u16string_view(u"Face")) Put16(t, c);
  Put16(t, 0);
  auto item = [&](WORD atom, bool ordinalTitle, int16_t id) {
    Align(t);
    Put32(t, WS_CHILD | WS_VISIBLE);
    Put32(t, 0);
    for (int v : {3, 4, 40, 10}) Put16(t, static_cast<unsigned>(v));
    Put16(t, static_cast<unsigned>(id));
    Put16(t, 0xFFFF);
    Put16(t, atom);
    if (ordinalTitle) {
      Put16(t, 0xFFFF);
      Put16(t, 7);
    } else {
      Put16(t, 'O');
      Put16(t, 'K');
      Put16(t, 0);
    }
    Put16(t, 2);  // creation data, skipped
    Put16(t, 0xBEEF);
  };
  item(0x80, false, 1);
  item(0x82, true, -1);
  return t;
}

TEST_F(ResourcesTest, TemplateClassAtomsOrdinalTitlesAndFontAreRead) {
  const auto data = SmallTemplate();
  const auto t = ParseDialogTemplate(data);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->caption, "Cap");
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[0].className, "BUTTON");
  EXPECT_EQ(t->items[0].text, "OK");
  EXPECT_EQ(t->items[1].className, "STATIC");
  EXPECT_EQ(t->items[1].text, "");
  EXPECT_EQ(t->items[1].id, -1);
}

TEST_F(ResourcesTest, ResourcesAreFoundByOrdinalOrByNameCaseIgnored) {
  ResBuilder res;
  res.Entry(ResBuilder::Ord(kRtDialog), ResBuilder::Name(u"SETUP"), SmallTemplate());
  res.Entry(ResBuilder::Ord(kRtDialog), ResBuilder::Ord(7), SmallTemplate());
  Load(res.bytes());
  EXPECT_TRUE(FindResourceData(kModule, kRtDialog, u"setup"));
  EXPECT_TRUE(FindResourceData(kModule, kRtDialog, 7));
  EXPECT_FALSE(FindResourceData(kModule, kRtDialog, 8));
  EXPECT_FALSE(FindResourceData(kModule, kRtString, 7));
}

// ---- Malformed files ---------------------------------------------------------------------------

TEST_F(ResourcesTest, EveryTruncatedDialogTemplateIsRejected) {
  Load(sample::Resources());
  const auto full = *FindResourceData(kModule, kRtDialog, sample::kDialog);
  for (std::size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(ParseDialogTemplate(full.first(n))) << "template cut to " << n << " bytes";
  }
  const auto small = SmallTemplate();
  for (std::size_t n = 0; n < small.size(); ++n) {
    EXPECT_FALSE(ParseDialogTemplate(std::span(small).first(n)))
        << "small template cut to " << n << " bytes";
  }
}

TEST_F(ResourcesTest, TruncatedOrCorruptFilesNeverReadOutsideTheirBytes) {
  // Whatever parses must keep its data inside the file, and a module of it loads its strings
  // from inside the file. The sample dialog and a string table in one file.
  Bytes original = sample::Resources();
  const Bytes strings = HelpStrings();
  original.insert(original.end(), strings.begin() + 32, strings.end());  // its entries only
  ASSERT_TRUE(ParseResourceFile(original));
  ASSERT_EQ(ParseResourceFile(original)->size(), 2u);
  qelt::testing::ForEachDamagedCopy(original, [](const Bytes& bytes, const std::string& what) {
    if (const auto entries = ParseResourceFile(bytes)) {
      for (const ResourceEntry& e : *entries) {
        ASSERT_GE(e.data.data(), bytes.data()) << what;
        ASSERT_LE(e.data.data() + e.data.size(), bytes.data() + bytes.size()) << what;
        if (e.type.ordinal == kRtDialog) ParseDialogTemplate(e.data);
      }
    }
    RegisterModuleResources(kModule, bytes);
    char buffer[64];
    LoadString(kModule, 1, buffer, sizeof buffer);
    UnregisterModuleResources(kModule);
  });
}

TEST_F(ResourcesTest, AnEmptyOrGarbageFileHasNoResources) {
  const Bytes empty;
  ASSERT_TRUE(ParseResourceFile(empty));
  EXPECT_TRUE(ParseResourceFile(empty)->empty());
  const Bytes garbage(37, 0xFF);
  EXPECT_FALSE(ParseResourceFile(garbage));
  Load(garbage);
  char buffer[8] = "x";
  EXPECT_EQ(LoadString(kModule, 1, buffer, sizeof buffer), 0);
  EXPECT_FALSE(FindResourceData(kModule, kRtString, 1));
}

}  // namespace
}  // namespace qelt::user
