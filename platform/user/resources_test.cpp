// The resource reader: the program's own compiled resources (the dialog template, the help
// texts, the icon), LoadString's cutting, and malformed files.
#include "platform/user/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/resource.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "tests/support/help_texts.h"

namespace qelt::user {
namespace {

using testing_internal::Sjis;

// Builds .res files byte by byte, as windres lays them out.
class ResBuilder {
 public:
  ResBuilder() { Entry(Ord(0), Ord(0), {}); }  // the empty entry that marks a 32-bit .res

  static std::vector<std::uint8_t> Ord(WORD n) { return {0xFF, 0xFF, LOBYTE(n), HIBYTE(n)}; }
  static std::vector<std::uint8_t> Name(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    for (char16_t c : s) Put16(out, c);
    Put16(out, 0);
    return out;
  }
  static void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
  }
  static void Align(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
  }

  ResBuilder& Entry(const std::vector<std::uint8_t>& type, const std::vector<std::uint8_t>& name,
                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> header;
    header.insert(header.end(), type.begin(), type.end());
    header.insert(header.end(), name.begin(), name.end());
    Align(header);
    Put32(header, 0);       // DataVersion
    Put16(header, 0x1030);  // MemoryFlags
    Put16(header, 0x0409);  // LanguageId
    Put32(header, 0);       // Version
    Put32(header, 0);       // Characteristics
    Put32(bytes_, static_cast<std::uint32_t>(data.size()));
    Put32(bytes_, static_cast<std::uint32_t>(header.size() + 8));
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Align(bytes_);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Puts other resources behind the reader for one test, and the program's own back after.
class ResourcesTest : public ::testing::Test {
 protected:
  void TearDown() override { SetResources(builtIn_); }
  std::span<const std::uint8_t> builtIn_ = GetResources();
};

// ---- The program's own resources -------------------------------------------------------------

TEST_F(ResourcesTest, ConfigDialogTemplateHoldsTheTwentyOneControlsInOrder) {
  const auto data = FindResourceData(kRtDialog, IDD_CONFIG);
  ASSERT_TRUE(data) << "no dialog " << IDD_CONFIG << " in the built-in resources";
  const auto t = ParseDialogTemplate(*data);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->style, 0x80C80080u);
  EXPECT_EQ((std::vector<int>{t->x, t->y, t->cx, t->cy}), (std::vector<int>{12, 29, 221, 115}));
  EXPECT_EQ(t->caption, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));

  struct Expected {
    const char* cls;
    int16_t id;
    const char* text;  // UTF-8
    int16_t x, y, cx, cy;
    DWORD style;
  };
  const Expected expected[] = {
      {"STATIC", -1, "ﾌｫﾝﾄ設定(\x1E" "F\x1Fﾌ)", 5, 4, 49, 10, 0x50020000},
      {"STATIC", -1, "", 4, 14, 213, 45, 0x50000007},
      {"BUTTON", 1101, "ﾌｫﾝﾄ自動選択", 9, 16, 67, 10, 0x50010003},
      {"STATIC", 1112, "基準ﾌｫﾝﾄ", 8, 30, 35, 8, 0x50020000},
      {"COMBOBOX", 1102, "", 43, 27, 114, 50, 0x50210143},
      {"COMBOBOX", 1103, "", 160, 27, 30, 50, 0x50210042},
      {"STATIC", 1113, "ﾎﾟｲﾝﾄ", 193, 30, 20, 8, 0x50020000},
      {"STATIC", 1114, "指定ﾌｫﾝﾄ", 8, 44, 33, 8, 0x50020000},
      {"COMBOBOX", 1104, "", 43, 41, 114, 50, 0x50210143},
      {"COMBOBOX", 1105, "", 160, 41, 30, 50, 0x50210042},
      {"STATIC", 1115, "ﾎﾟｲﾝﾄ", 193, 44, 20, 8, 0x50020000},
      {"STATIC", -1, "ﾎﾞﾀﾝ言語(\x1E" "L\x1Fﾗ)", 4, 64, 49, 10, 0x50000001},
      {"STATIC", -1, "", 4, 74, 49, 34, 0x50020007},
      {"BUTTON", 1201, "自動判別", 7, 76, 45, 9, 0x50010009},
      {"BUTTON", 1202, "日本語", 7, 86, 41, 9, 0x50000009},
      {"BUTTON", 1203, "英語", 7, 96, 33, 9, 0x50000009},
      {"STATIC", -1, "ﾍﾙﾌﾟ", 60, 64, 26, 10, 0x50020001},
      {"STATIC", -1, "", 58, 74, 160, 14, 0x50000007},
      {"STATIC", 1401, "", 62, 77, 152, 8, 0x50020000},
      {"BUTTON", 1, "了解", 136, 93, 32, 17, 0x50010001},
      {"BUTTON", 2, "取消", 176, 93, 32, 17, 0x50010000},
  };
  ASSERT_EQ(t->items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const DialogItemTemplate& got = t->items[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(e.id) + ")");
    EXPECT_EQ(got.className, e.cls);
    EXPECT_EQ(got.id, e.id);
    EXPECT_EQ(got.text, Sjis(e.text));
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
              (std::vector<int>{e.x, e.y, e.cx, e.cy}));
    EXPECT_EQ(got.style, e.style);
  }
}

TEST_F(ResourcesTest, TextsReachTheProgramInCodePage932WithSingleByteKatakana) {
  const auto t = ParseDialogTemplate(*FindResourceData(kRtDialog, IDD_CONFIG));
  ASSERT_TRUE(t);
  // "ﾌｫﾝﾄ設定(" then 0x1E 'F' 0x1F "ﾌ)": half-width katakana are the bytes 0xA1..0xDF, and
  // the access-key marks stay control bytes.
  EXPECT_EQ(t->items[0].text, std::string("\xCC\xAB\xDD\xC4\x90\xDD\x92\xE8(\x1E" "F\x1F\xCC)"));
  // 指定 is the double-byte pair 0x8E 0x77, 0x92 0xE8.
  EXPECT_EQ(t->items[7].text.substr(0, 4), "\x8E\x77\x92\xE8");
}

TEST_F(ResourcesTest, LoadStringGivesEveryHelpText) {
  for (const auto& c : qelt::testing::kHelpTexts) {
    char buffer[1024];
    const std::string want = Sjis(c.text);
    EXPECT_EQ(LoadString(0, c.id, buffer, sizeof buffer), static_cast<int16_t>(want.size()))
        << "string " << c.id;
    EXPECT_EQ(std::string(buffer), want) << "string " << c.id;
  }
}

TEST_F(ResourcesTest, LoadStringOfAMissingNumberIsZeroAndAnEmptyBuffer) {
  for (UINT id : {0u, 3u, 1106u, 1112u, 1401u, 65535u}) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(LoadString(0, id, buffer, sizeof buffer), 0) << "string " << id;
    EXPECT_STREQ(buffer, "") << "string " << id;
  }
}

TEST_F(ResourcesTest, LoadStringCutsOnACharacterBoundary) {
  // IDOK: 設 定 を ... (double-byte); IDC_NEW_SIZE: ﾌ ｫ ﾝ ﾄ (single bytes).
  const struct {
    UINT id;
    int16_t size;
    const char* want;  // UTF-8
  } cases[] = {
      {IDOK, 1, ""},     {IDOK, 2, ""},       {IDOK, 3, "設"},       {IDOK, 4, "設"},
      {IDOK, 5, "設定"}, {IDC_NEW_SIZE, 2, "ﾌ"}, {IDC_NEW_SIZE, 4, "ﾌｫﾝ"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    const std::string want = Sjis(c.want);
    EXPECT_EQ(LoadString(0, c.id, buffer, c.size), static_cast<int16_t>(want.size()))
        << "string " << c.id << " into " << c.size << " bytes";
    EXPECT_EQ(std::string(buffer), want) << "string " << c.id << " into " << c.size << " bytes";
  }
  char untouched = 'x';
  EXPECT_EQ(LoadString(0, IDOK, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(LoadString(0, IDOK, nullptr, 16), 0);
}

TEST_F(ResourcesTest, IconIsThirtyTwoSquareWithATransparentBackground) {
  const auto icon = LoadIconImage(IDI_QELTCFG);
  ASSERT_TRUE(icon) << "no icon group " << IDI_QELTCFG;
  ASSERT_EQ(icon->width, 32);
  ASSERT_EQ(icon->height, 32);
  auto at = [&](int x, int y) { return icon->rgba[static_cast<std::size_t>(y * 32 + x)]; };
  EXPECT_EQ(at(0, 0), 0u) << "corner not transparent";
  EXPECT_EQ(at(31, 31), 0u) << "corner not transparent";
  EXPECT_EQ(at(9, 3), 0xFF800000u) << "the letter A, top row: navy";
  EXPECT_EQ(at(24, 9), 0xFF0000FFu) << "the first slider's knob: red";
  EXPECT_EQ(at(29, 20), 0xFF00FFFFu) << "the second slider's knob: yellow";
  EXPECT_FALSE(LoadIconImage(IDD_CONFIG + 1));
}

// ---- Files built for the case ----------------------------------------------------------------

std::vector<std::uint8_t> StringBlock(std::initializer_list<std::u16string_view> strings) {
  std::vector<std::uint8_t> out;
  std::size_t count = 0;
  for (auto s : strings) {
    ResBuilder::Put16(out, static_cast<unsigned>(s.size()));
    for (char16_t c : s) ResBuilder::Put16(out, c);
    ++count;
  }
  for (; count < 16; ++count) ResBuilder::Put16(out, 0);
  return out;
}

TEST_F(ResourcesTest, StringsOutsideCodePage932BecomeQuestionMarks) {
  ResBuilder res;
  // Block 1: numbers 0..15. U+0100 and a lone surrogate have no CP932 code.
  res.Entry(ResBuilder::Ord(kRtString), ResBuilder::Ord(1),
            StringBlock({u"", u"A\u0100B", u"x\xD800y", u"\uFF8C\u3042"}));
  SetResources(res.bytes());
  char buffer[64];
  EXPECT_EQ(LoadString(0, 0, buffer, sizeof buffer), 0);
  LoadString(0, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "A?B");
  LoadString(0, 2, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "x?y");
  LoadString(0, 3, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "\xCC\x82\xA0");  // ﾌ as one byte, あ as two
}

// A DLGTEMPLATE with items whose classes are atoms and whose title is an ordinal, and
// DS_SETFONT's size and face, which the reader skips.
std::vector<std::uint8_t> SmallTemplate() {
  std::vector<std::uint8_t> t;
  ResBuilder::Put32(t, WS_POPUP | 0x40);  // DS_SETFONT
  ResBuilder::Put32(t, 0);
  ResBuilder::Put16(t, 2);
  for (int v : {1, 2, 100, 50}) ResBuilder::Put16(t, static_cast<unsigned>(v));
  ResBuilder::Put16(t, 0);  // no menu
  ResBuilder::Put16(t, 0);  // no class
  for (char16_t c : std::u16string_view(u"Cap")) ResBuilder::Put16(t, c);
  ResBuilder::Put16(t, 0);
  ResBuilder::Put16(t, 9);  // point size
  for (char16_t c : std::u16string_view(u"Face")) ResBuilder::Put16(t, c);
  ResBuilder::Put16(t, 0);
  auto item = [&](WORD atom, bool ordinalTitle, int16_t id) {
    ResBuilder::Align(t);
    ResBuilder::Put32(t, WS_CHILD | WS_VISIBLE);
    ResBuilder::Put32(t, 0);
    for (int v : {3, 4, 40, 10}) ResBuilder::Put16(t, static_cast<unsigned>(v));
    ResBuilder::Put16(t, static_cast<unsigned>(id));
    ResBuilder::Put16(t, 0xFFFF);
    ResBuilder::Put16(t, atom);
    if (ordinalTitle) {
      ResBuilder::Put16(t, 0xFFFF);
      ResBuilder::Put16(t, 7);
    } else {
      ResBuilder::Put16(t, 'O');
      ResBuilder::Put16(t, 'K');
      ResBuilder::Put16(t, 0);
    }
    ResBuilder::Put16(t, 2);  // creation data, skipped
    ResBuilder::Put16(t, 0xBEEF);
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
  SetResources(res.bytes());
  EXPECT_TRUE(FindResourceData(kRtDialog, u"setup"));
  EXPECT_TRUE(FindResourceData(kRtDialog, 7));
  EXPECT_FALSE(FindResourceData(kRtDialog, 8));
  EXPECT_FALSE(FindResourceData(kRtString, 7));
}

// ---- Malformed files ---------------------------------------------------------------------------

TEST_F(ResourcesTest, EveryTruncatedDialogTemplateIsRejected) {
  const auto full = *FindResourceData(kRtDialog, IDD_CONFIG);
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
  // Each prefix, and each byte set to 0xFF or 0x00, in a buffer of its own: the sanitizers
  // catch any read past its end. Whatever parses must keep its data inside the file.
  const auto builtIn = GetResources();
  const std::vector<std::uint8_t> original(builtIn.begin(), builtIn.end());
  auto check = [](const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const auto entries = ParseResourceFile(bytes);
    if (!entries) return;
    for (const ResourceEntry& e : *entries) {
      ASSERT_GE(e.data.data(), bytes.data()) << what;
      ASSERT_LE(e.data.data() + e.data.size(), bytes.data() + bytes.size()) << what;
      if (e.type.ordinal == kRtDialog) ParseDialogTemplate(e.data);
    }
  };
  for (std::size_t n = 0; n < original.size(); ++n) {
    check(std::vector<std::uint8_t>(original.begin(), original.begin() + n),
          "cut to " + std::to_string(n));
  }
  for (std::size_t i = 0; i < original.size(); ++i) {
    for (std::uint8_t v : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
      std::vector<std::uint8_t> bytes = original;
      bytes[i] = v;
      check(bytes, "byte " + std::to_string(i) + " set to " + std::to_string(v));
      SetResources(bytes);
      char buffer[64];
      LoadString(0, IDOK, buffer, sizeof buffer);
      LoadIconImage(IDI_QELTCFG);
      SetResources(original);
    }
  }
}

TEST_F(ResourcesTest, AnEmptyOrGarbageFileHasNoResources) {
  const std::vector<std::uint8_t> empty;
  ASSERT_TRUE(ParseResourceFile(empty));
  EXPECT_TRUE(ParseResourceFile(empty)->empty());
  const std::vector<std::uint8_t> garbage(37, 0xFF);
  EXPECT_FALSE(ParseResourceFile(garbage));
  SetResources(garbage);
  char buffer[8] = "x";
  EXPECT_EQ(LoadString(0, IDOK, buffer, sizeof buffer), 0);
  EXPECT_FALSE(LoadIconImage(IDI_QELTCFG));
}

}  // namespace
}  // namespace qelt::user
