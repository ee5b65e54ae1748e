// The program's resources as the platform reads them: the dialog template, its tab order and
// groups, and the help texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/resource.h"
#include "platform/user/resources.h"
#include "platform/windows.h"
#include "qeltcfg_resources.h"
#include "tests/support/help_texts.h"
#include "tests/support/program_module.h"
#include "tests/support/sjis.h"

namespace {

using qelt::testing::Sjis;
constexpr HINSTANCE kProgram = qelt::testing::kProgramInstance;
using qelt::user::DialogTemplate;

DialogTemplate LoadConfigDialog() {
  auto data = qelt::user::FindResourceData(qelt::testing::kProgramInstance, qelt::user::kRtDialog,
                                           IDD_CONFIG);
  EXPECT_TRUE(data.has_value());
  auto dialog = data ? qelt::user::ParseDialogTemplate(*data) : std::nullopt;
  EXPECT_TRUE(dialog.has_value());
  return dialog.value_or(DialogTemplate{});
}

struct ItemRow {
  const char* className;
  int id;
  std::string text;  // UTF-8
  int x, y, cx, cy;
  DWORD style;
};

TEST(ConfigDialogTemplate, HasItsCaptionStyleAndTwentyOneControlsInTemplateOrder) {
  const std::string fontCaption = "ﾌｫﾝﾄ設定(\x1e" "F\x1f" "ﾌ)";
  const std::string langCaption = "ﾎﾞﾀﾝ言語(\x1e" "L\x1f" "ﾗ)";
  const std::vector<ItemRow> rows = {
      {"STATIC", -1, fontCaption, 5, 4, 49, 10, 0x50020000},
      {"STATIC", -1, "", 4, 14, 213, 45, 0x50000007},
      {"BUTTON", IDC_AUTO_SELECT, "ﾌｫﾝﾄ自動選択", 9, 16, 67, 10, 0x50010003},
      {"STATIC", IDC_BASE_FACE_LABEL, "基準ﾌｫﾝﾄ", 8, 30, 35, 8, 0x50020000},
      {"COMBOBOX", IDC_BASE_FACE, "", 43, 27, 114, 50, 0x50210143},
      {"COMBOBOX", IDC_BASE_SIZE, "", 160, 27, 30, 50, 0x50210042},
      {"STATIC", IDC_BASE_POINT_LABEL, "ﾎﾟｲﾝﾄ", 193, 30, 20, 8, 0x50020000},
      {"STATIC", IDC_NEW_FACE_LABEL, "指定ﾌｫﾝﾄ", 8, 44, 33, 8, 0x50020000},
      {"COMBOBOX", IDC_NEW_FACE, "", 43, 41, 114, 50, 0x50210143},
      {"COMBOBOX", IDC_NEW_SIZE, "", 160, 41, 30, 50, 0x50210042},
      {"STATIC", IDC_NEW_POINT_LABEL, "ﾎﾟｲﾝﾄ", 193, 44, 20, 8, 0x50020000},
      {"STATIC", -1, langCaption, 4, 64, 49, 10, 0x50000001},
      {"STATIC", -1, "", 4, 74, 49, 34, 0x50020007},
      {"BUTTON", IDC_LANG_AUTO, "自動判別", 7, 76, 45, 9, 0x50010009},
      {"BUTTON", IDC_LANG_JAPANESE, "日本語", 7, 86, 41, 9, 0x50000009},
      {"BUTTON", IDC_LANG_ENGLISH, "英語", 7, 96, 33, 9, 0x50000009},
      {"STATIC", -1, "ﾍﾙﾌﾟ", 60, 64, 26, 10, 0x50020001},
      {"STATIC", -1, "", 58, 74, 160, 14, 0x50000007},
      {"STATIC", IDC_HELP_LINE, "", 62, 77, 152, 8, 0x50020000},
      {"BUTTON", IDOK, "了解", 136, 93, 32, 17, 0x50010001},
      {"BUTTON", IDCANCEL, "取消", 176, 93, 32, 17, 0x50010000},
  };

  DialogTemplate dialog = LoadConfigDialog();
  EXPECT_EQ(dialog.style, 0x80C80080u);
  EXPECT_EQ(dialog.x, 12);
  EXPECT_EQ(dialog.y, 29);
  EXPECT_EQ(dialog.cx, 221);
  EXPECT_EQ(dialog.cy, 115);
  EXPECT_EQ(dialog.caption, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));
  ASSERT_EQ(dialog.items.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) {
    const auto& item = dialog.items[i];
    const auto& row = rows[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1));
    EXPECT_EQ(item.className, row.className);
    EXPECT_EQ(item.id, row.id);
    EXPECT_EQ(item.text, Sjis(row.text));
    EXPECT_EQ(item.x, row.x);
    EXPECT_EQ(item.y, row.y);
    EXPECT_EQ(item.cx, row.cx);
    EXPECT_EQ(item.cy, row.cy);
    EXPECT_EQ(item.style, row.style);
  }
}

TEST(ConfigDialogTemplate, HalfWidthKatakanaAreSingleBytes) {
  DialogTemplate dialog = LoadConfigDialog();
  ASSERT_GE(dialog.items.size(), 3u);
  // "ﾌｫﾝﾄ" then "自動選択": four single bytes, then double-byte kanji.
  EXPECT_EQ(dialog.items[2].text.substr(0, 4), "\xCC\xAB\xDD\xC4");
  EXPECT_EQ(dialog.items[2].text.size(), 4u + 8u);
}

TEST(ConfigDialogTemplate, TabStopsInOrder) {
  std::vector<int> tabStops;
  for (const auto& item : LoadConfigDialog().items)
    if (item.style & WS_TABSTOP) tabStops.push_back(item.id);
  EXPECT_EQ(tabStops, (std::vector<int>{IDC_AUTO_SELECT, IDC_BASE_FACE, IDC_BASE_SIZE,
                                        IDC_NEW_FACE, IDC_NEW_SIZE, IDC_LANG_AUTO, IDOK,
                                        IDCANCEL}));
}

TEST(ConfigDialogTemplate, TheLanguageButtonsFormOneGroupFromTheirFrameToTheHelpCaption) {
  const auto items = LoadConfigDialog().items;
  ASSERT_EQ(items.size(), 21u);
  // Groups start at each WS_GROUP control; the language buttons' group starts at frame #13.
  size_t groupStart = 0;
  std::vector<size_t> groupOf(items.size());
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].style & WS_GROUP) groupStart = i;
    groupOf[i] = groupStart;
  }
  EXPECT_EQ(groupOf[13], 12u);
  EXPECT_EQ(groupOf[14], 12u);
  EXPECT_EQ(groupOf[15], 12u);
  EXPECT_EQ(groupOf[16], 16u) << "caption #17 starts the next group";
}

TEST(HelpTexts, EachHelpedControlHasItsTextAndNoOtherControlHasOne) {
  char buffer[1024];
  for (const auto& [id, text] : qelt::testing::kHelpTexts) {
    std::string expected = Sjis(text);
    EXPECT_EQ(LoadString(kProgram, id, buffer, sizeof buffer), static_cast<int>(expected.size())) << id;
    EXPECT_EQ(std::string(buffer), expected) << id;
  }
  for (int id : {0, IDC_BASE_FACE_LABEL, IDC_BASE_POINT_LABEL, IDC_NEW_FACE_LABEL,
                 IDC_NEW_POINT_LABEL, IDC_HELP_LINE, 0xFFFF, 3, 1100, 1204})
    EXPECT_EQ(LoadString(kProgram, id, buffer, sizeof buffer), 0) << id;
}

// Every resource is tagged Japanese, as Windows shows it, and the loader finds each one by its
// type and number all the same (the texts above, the dialog in the dialog's own tests).
TEST(ProgramResources, EveryOneIsJapanese) {
  const auto entries = qelt::user::ParseResourceFile({qeltcfg_resources, qeltcfg_resources_size});
  ASSERT_TRUE(entries.has_value());
  std::vector<WORD> types;
  for (const auto& entry : *entries) {
    types.push_back(entry.type.ordinal.value_or(0));
    EXPECT_EQ(entry.language, 0x0411) << "type " << types.back();  // LANG_JAPANESE, SUBLANG_DEFAULT
  }
  for (WORD type : {qelt::user::kRtDialog, qelt::user::kRtString}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "type " << type;
  }
}

}  // namespace
