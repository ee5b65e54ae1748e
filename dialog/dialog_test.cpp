// The program's resources as the platform reads them: the properties of the dialog template
// that its behaviour rests on (what can take the focus and in which order, the groups that the
// arrow keys move in, the access keys, the default button, where the controls lie), and the
// help texts of the controls that can take the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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
using qelt::user::DialogItemTemplate;
using qelt::user::DialogTemplate;

// A combo box's closed field, in dialog units; the rest of its height is its list.
constexpr int kComboFieldUnits = 12;

DialogTemplate LoadConfigDialog() {
  auto data = qelt::user::FindResourceData(kProgram, qelt::user::kRtDialog, IDD_CONFIG);
  EXPECT_TRUE(data.has_value());
  auto dialog = data ? qelt::user::ParseDialogTemplate(*data) : std::nullopt;
  EXPECT_TRUE(dialog.has_value());
  return dialog.value_or(DialogTemplate{});
}

bool IsClass(const DialogItemTemplate& item, const char* name) {
  return lstrcmpi(item.className.c_str(), name) == 0;
}
DWORD ButtonType(const DialogItemTemplate& item) {
  return IsClass(item, "BUTTON") ? item.style & 0x0F : 0xFF;
}
bool IsRadio(const DialogItemTemplate& item) { return ButtonType(item) == BS_AUTORADIOBUTTON; }
bool IsFrame(const DialogItemTemplate& item) {
  return IsClass(item, "STATIC") && (item.style & 0x1F) == SS_BLACKFRAME;
}
bool IsComboBox(const DialogItemTemplate& item) { return IsClass(item, "COMBOBOX"); }

struct Box {
  int left, top, right, bottom;  // dialog units, right and bottom excluded
};
Box BoxOf(const DialogItemTemplate& item) {
  const int height = IsComboBox(item) ? kComboFieldUnits : item.cy;
  return {item.x, item.y, item.x + item.cx, item.y + height};
}
bool Intersect(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool StrictlyInside(const Box& inner, const Box& frame) {
  return inner.left > frame.left && inner.right < frame.right && inner.top > frame.top &&
         inner.bottom < frame.bottom;
}

std::string Name(const DialogTemplate& t, std::size_t i) {
  return "#" + std::to_string(i + 1) + " (id " + std::to_string(t.items[i].id) + ")";
}

// The index of the item that starts the group of item i: the nearest WS_GROUP at or before it.
std::size_t GroupStart(const DialogTemplate& t, std::size_t i) {
  while (i > 0 && (t.items[i].style & WS_GROUP) == 0) --i;
  return i;
}

// The letter between the access-key bytes 0x1E and 0x1F of a caption, or 0.
char AccessKey(const std::string& text) {
  const std::size_t at = text.find('\x1E');
  return at != std::string::npos && at + 2 < text.size() && text[at + 2] == '\x1F' ? text[at + 1]
                                                                                   : 0;
}

// The controls that can take the focus: the tab stops, and the radio buttons of a group that
// a tab stop enters (the arrow keys reach them).
std::set<int> Focusable(const DialogTemplate& t) {
  std::set<int> ids;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const DialogItemTemplate& item = t.items[i];
    if (item.style & WS_TABSTOP) ids.insert(item.id);
    if (IsRadio(item)) {
      for (std::size_t j = GroupStart(t, i); j <= i; ++j) {
        if (t.items[j].style & WS_TABSTOP) ids.insert(item.id);
      }
    }
  }
  return ids;
}

TEST(ConfigDialogTemplate, IsAModalDialogWithACaptionAndACloseBox) {
  const DialogTemplate dialog = LoadConfigDialog();
  for (DWORD style : {WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME}) {
    EXPECT_EQ(dialog.style & style, style) << std::hex << style;
  }
  EXPECT_EQ(dialog.style & WS_VISIBLE, 0u) << "DialogBoxParam shows it once it is set up";
  EXPECT_EQ(dialog.caption, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));
}

TEST(ConfigDialogTemplate, EveryControlLiesInsideTheDialogAndOnlyFramesHoldOthers) {
  const DialogTemplate t = LoadConfigDialog();
  ASSERT_FALSE(t.items.empty());
  const Box dialog{0, 0, t.cx, t.cy};
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const Box a = BoxOf(t.items[i]);
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= dialog.right && a.bottom <= dialog.bottom)
        << Name(t, i) << " outside the dialog";
    EXPECT_EQ(t.items[i].style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE) << Name(t, i);
    for (std::size_t j = i + 1; j < t.items.size(); ++j) {
      const Box b = BoxOf(t.items[j]);
      if (!Intersect(a, b)) continue;
      const bool aFrame = IsFrame(t.items[i]), bFrame = IsFrame(t.items[j]);
      const bool held = (aFrame && !bFrame && StrictlyInside(b, a)) ||
                        (bFrame && !aFrame && StrictlyInside(a, b));
      EXPECT_TRUE(held) << Name(t, i) << " and " << Name(t, j) << " overlap";
    }
  }
}

TEST(ConfigDialogTemplate, IdentifiersAreUniqueAndTheButtonsAreOkAndCancel) {
  const DialogTemplate t = LoadConfigDialog();
  std::set<int> ids;
  int defaults = 0;
  for (const DialogItemTemplate& item : t.items) {
    if (item.id != -1) {
      EXPECT_TRUE(ids.insert(item.id).second) << "id " << item.id << " twice";
    }
    if (ButtonType(item) == BS_DEFPUSHBUTTON) {
      ++defaults;
      EXPECT_EQ(item.id, IDOK) << "Enter confirms the dialog";
    }
    if (item.id == IDCANCEL) {
      EXPECT_EQ(ButtonType(item), BS_PUSHBUTTON) << "Esc presses it";
    }
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(ids.contains(IDCANCEL));
}

// The dialog's tab order, and the group structure under it: each tab stop begins what Tab
// reaches; the three language buttons are one group, from their frame to the help caption,
// with the first one its only tab stop, so that Tab lands on the group once and the arrows
// move among them.
TEST(ConfigDialogTemplate, TabStopsInOrderAndTheLanguageButtonsFormOneGroup) {
  const DialogTemplate t = LoadConfigDialog();
  std::vector<int> tabStops;
  for (const auto& item : t.items)
    if (item.style & WS_TABSTOP) tabStops.push_back(item.id);
  EXPECT_EQ(tabStops, (std::vector<int>{IDC_AUTO_SELECT, IDC_BASE_FACE, IDC_BASE_SIZE,
                                        IDC_NEW_FACE, IDC_NEW_SIZE, IDC_LANG_AUTO, IDOK,
                                        IDCANCEL}));
  std::set<std::size_t> radioGroups;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (!IsRadio(t.items[i])) continue;
    const std::size_t start = GroupStart(t, i);
    radioGroups.insert(start);
    EXPECT_TRUE(IsFrame(t.items[start])) << Name(t, i) << ": its group begins at its frame";
    EXPECT_TRUE(StrictlyInside(BoxOf(t.items[i]), BoxOf(t.items[start]))) << Name(t, i);
  }
  ASSERT_EQ(radioGroups.size(), 1u) << "one group of language buttons";
  const std::size_t start = *radioGroups.begin();
  std::vector<int> members, stops;
  for (std::size_t i = start; i < t.items.size() && GroupStart(t, i) == start; ++i) {
    if (i != start) members.push_back(t.items[i].id);
    if (t.items[i].style & WS_TABSTOP) stops.push_back(t.items[i].id);
  }
  EXPECT_EQ(members, (std::vector<int>{IDC_LANG_AUTO, IDC_LANG_JAPANESE, IDC_LANG_ENGLISH}));
  EXPECT_EQ(stops, (std::vector<int>{IDC_LANG_AUTO}));
  EXPECT_EQ(t.items[start + 4].text, Sjis("ﾍﾙﾌﾟ")) << "the group ends before the help caption";
}

// Each group caption's access key leads to the first tab stop after it, inside its frame: F
// to the check box, L to the language buttons. The captions hold no '&': Windows draws one.
TEST(ConfigDialogTemplate, EachAccessKeyLeadsIntoTheFrameUnderItsCaption) {
  const DialogTemplate t = LoadConfigDialog();
  std::vector<std::pair<char, int>> keys;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const char key = AccessKey(t.items[i].text);
    if (key == 0) continue;
    EXPECT_EQ(t.items[i].text.find('&'), std::string::npos) << Name(t, i);
    ASSERT_LT(i + 1, t.items.size());
    EXPECT_TRUE(IsFrame(t.items[i + 1])) << Name(t, i) << " stands over a frame";
    std::size_t target = i + 1;
    while (target < t.items.size() && (t.items[target].style & WS_TABSTOP) == 0) ++target;
    ASSERT_LT(target, t.items.size()) << Name(t, i);
    EXPECT_TRUE(StrictlyInside(BoxOf(t.items[target]), BoxOf(t.items[i + 1]))) << Name(t, target);
    keys.emplace_back(key, t.items[target].id);
  }
  EXPECT_EQ(keys,
            (std::vector<std::pair<char, int>>{{'F', IDC_AUTO_SELECT}, {'L', IDC_LANG_AUTO}}));
}

// The two font rows take turns in one place: the same columns, each label on its combo box's
// row, one row above the other.
TEST(ConfigDialogTemplate, TheTwoFontRowsShareTheirColumnsAndKeepTheirLabelsOnTheirRow) {
  const DialogTemplate t = LoadConfigDialog();
  auto item = [&](int id) {
    for (const DialogItemTemplate& it : t.items)
      if (it.id == id) return it;
    ADD_FAILURE() << "no control " << id;
    return DialogItemTemplate{};
  };
  const int rows[2][4] = {{IDC_BASE_FACE_LABEL, IDC_BASE_FACE, IDC_BASE_SIZE, IDC_BASE_POINT_LABEL},
                          {IDC_NEW_FACE_LABEL, IDC_NEW_FACE, IDC_NEW_SIZE, IDC_NEW_POINT_LABEL}};
  for (const auto& row : rows) {
    const Box field = BoxOf(item(row[1]));
    for (int id : {row[0], row[3]}) {
      const Box label = BoxOf(item(id));
      EXPECT_TRUE(label.top >= field.top && label.bottom <= field.bottom)
          << id << " beside its field";
    }
    EXPECT_TRUE(IsComboBox(item(row[1])) && (item(row[1]).style & 0x3) == CBS_DROPDOWNLIST &&
                (item(row[1]).style & CBS_SORT))
        << row[1] << ": a sorted list of faces";
    EXPECT_TRUE(IsComboBox(item(row[2])) && (item(row[2]).style & 0x3) == CBS_DROPDOWN &&
                !(item(row[2]).style & CBS_SORT))
        << row[2] << ": a size field, its sizes in numeric order";
  }
  for (int k = 0; k < 4; ++k) {
    const DialogItemTemplate base = item(rows[0][k]), specified = item(rows[1][k]);
    EXPECT_EQ(base.x, specified.x) << rows[0][k] << " and " << rows[1][k];
    EXPECT_LE(BoxOf(base).bottom, BoxOf(specified).top) << rows[0][k] << " above " << rows[1][k];
  }
}

TEST(ConfigDialogTemplate, HalfWidthKatakanaAreSingleBytes) {
  DialogTemplate dialog = LoadConfigDialog();
  ASSERT_GE(dialog.items.size(), 3u);
  // "ﾌｫﾝﾄ" then "自動選択": four single bytes, then double-byte kanji.
  EXPECT_EQ(dialog.items[2].text.substr(0, 4), "\xCC\xAB\xDD\xC4");
  EXPECT_EQ(dialog.items[2].text.size(), 4u + 8u);
}

// The help line explains the control that has the focus: every control that can take it has
// a text, and no other control has one.
TEST(HelpTexts, EveryControlThatCanTakeTheFocusHasOneAndNoOtherControl) {
  const DialogTemplate t = LoadConfigDialog();
  const std::set<int> focusable = Focusable(t);
  EXPECT_EQ(focusable.size(), 10u);
  char buffer[1024];
  for (const DialogItemTemplate& item : t.items) {
    const bool hasText =
        LoadString(kProgram, static_cast<UINT>(item.id), buffer, sizeof buffer) > 0;
    EXPECT_EQ(hasText, focusable.contains(item.id)) << "control " << item.id;
  }
}

TEST(HelpTexts, EachHelpedControlHasItsTextAndNoOtherNumberHasOne) {
  char buffer[1024];
  for (const auto& [id, text] : qelt::testing::kHelpTexts) {
    std::string expected = Sjis(text);
    EXPECT_EQ(LoadString(kProgram, id, buffer, sizeof buffer), static_cast<int>(expected.size())) << id;
    EXPECT_EQ(std::string(buffer), expected) << id;
  }
  for (int id : {0, 0xFFFF, 3, 1100, 1204})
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
