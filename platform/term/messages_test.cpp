// The terminal's own texts: the language they are chosen in, and the notice of a terminal too
// small for the dialog, which fits whatever the terminal's size.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/term/internal.h"
#include "platform/term/term.h"
#include "tests/support/skip_unless_ci.h"

namespace qelt::term {
namespace {

TEST(MessageLanguage, AsGettextChoosesForAProgramTranslatedIntoJapanese) {
  const struct {
    const char* lcMessages;
    const char* languageList;
    Language expected;
  } cases[] = {
      {"ja_JP.UTF-8", "", Language::Japanese},
      {"ja_JP.eucJP", "", Language::Japanese},
      {"ja_JP", "", Language::Japanese},
      {"ja", "", Language::Japanese},
      {"ja_JP.UTF-8@euro", "", Language::Japanese},
      {"jam_JM", "", Language::English},  // another language that begins with the letters
      {"en_US.UTF-8", "", Language::English},
      {"de_DE.UTF-8", "", Language::English},
      {"C", "ja", Language::English},  // LANGUAGE counts only where the locale is not C
      {"POSIX", "ja", Language::English},
      {"C.UTF-8", "ja", Language::English},
      {"", "ja", Language::English},
      {"de_DE.UTF-8", "ja", Language::Japanese},
      {"de_DE.UTF-8", "fr:ja_JP:en", Language::Japanese},  // French has no texts: skipped
      {"ja_JP.UTF-8", "en_GB:ja", Language::English},
      {"ja_JP.UTF-8", "fr", Language::English},  // a list with neither: the texts' own English
      {"ja_JP.UTF-8", ":", Language::English},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageLanguage(c.lcMessages, c.languageList), c.expected)
        << "LC_MESSAGES " << c.lcMessages << ", LANGUAGE \"" << c.languageList << "\"";
  }
}

// Cells as the terminal draws these texts: ASCII one, every other character two.
int Cells(const std::string& utf8) {
  int cells = 0;
  for (const wchar_t wc : internal::Utf8ToWide(utf8)) cells += wc < 0x80 ? 1 : 2;
  return cells;
}

TEST(NoticeLines, FitEveryTerminalAndSayTheSizeNeeded) {
  for (const Language language : {Language::English, Language::Japanese}) {
    for (int cols = 6; cols <= 56; ++cols) {
      for (int rows = 1; rows <= 18; ++rows) {
        const auto lines = internal::NoticeLines(57, 19, cols, rows, language);
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows) +
                     (language == Language::Japanese ? " in Japanese" : " in English"));
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(static_cast<int>(lines.size()), rows);
        std::string all;
        for (const std::string& line : lines) {
          EXPECT_LE(Cells(line), cols) << line;
          all += line + " ";
        }
        EXPECT_NE(all.find("57x19"), std::string::npos) << all;
      }
    }
  }
  // A terminal roomy enough for the whole wording says its own size too.
  const auto english = internal::NoticeLines(57, 19, 50, 12, Language::English);
  const auto japanese = internal::NoticeLines(57, 19, 50, 12, Language::Japanese);
  EXPECT_EQ(english, (std::vector<std::string>{"The dialog needs 57x19 cells;", "this terminal has 50x12.",
                                               "Enlarge it, or press Esc to cancel."}));
  EXPECT_EQ(japanese, (std::vector<std::string>{"ダイアログの表示には 57x19 の大きさが必要です。",
                                                "この端末は 50x12 です。",
                                                "端末を広げるか、Esc キーで取り消してください。"}));
}

// The process's locale for one test, as setlocale sets it; the one before comes back.
class LocaleFor {
 public:
  LocaleFor() : saved_(std::setlocale(LC_ALL, nullptr)) {
    if (const char* list = std::getenv("LANGUAGE")) language_ = list;
    unsetenv("LANGUAGE");
  }
  ~LocaleFor() {
    std::setlocale(LC_ALL, saved_.c_str());
    if (language_) setenv("LANGUAGE", language_->c_str(), 1);
  }
  LocaleFor(const LocaleFor&) = delete;
  LocaleFor& operator=(const LocaleFor&) = delete;

 private:
  std::string saved_;
  std::optional<std::string> language_;
};

TEST(ChooseMessage, JapaneseWhereTheLocaleSpeaksAndShowsIt) {
  const LocaleFor restore;
  const bool japanese = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr;
  if (!japanese) QELT_SKIP_UNLESS_CI("the locale ja_JP.UTF-8 is not generated (locale-gen)");
  EXPECT_EQ(ChooseMessage("open", "開いています"), "開いています");
  setenv("LANGUAGE", "en", 1);
  EXPECT_EQ(ChooseMessage("open", "開いています"), "open");
  unsetenv("LANGUAGE");
  // Japanese messages in an ASCII codeset: the English.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(ChooseMessage("open", "開いています"), "open");
}

TEST(InTheLocaleCodeset, ConvertsAndMarksWhatTheCodesetLacks) {
  const LocaleFor restore;
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(InTheLocaleCodeset("caf\u00e9 開く"), "caf\u00e9 開く");
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(InTheLocaleCodeset("caf\u00e9 開く"), "caf? ??");
}

}  // namespace
}  // namespace qelt::term
