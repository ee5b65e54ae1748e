// The terminal's own texts, which no resource of the program holds: the language they are
// shown in, and the notice of a terminal too small for the dialog.
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/term/internal.h"
#include "platform/term/term.h"

namespace qelt::term {
namespace {

// The language part of a locale name or of an entry of LANGUAGE ("ja_JP.UTF-8" -> "ja").
std::string_view LanguageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

bool IsCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

// The cells that a text of these messages takes: they hold ASCII and full-width Japanese only.
int MessageCells(std::string_view utf8) {
  int cells = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const internal::Utf8Char c = internal::DecodeUtf8(utf8, i);
    cells += c.cp && *c.cp < 0x80 ? 1 : 2;
    i += c.length;
  }
  return cells;
}

// The phrases in lines of at most `cols` cells, each phrase starting a line, broken at blanks;
// nullopt when a word is wider than the terminal or the lines are more than its rows.
std::optional<std::vector<std::string>> WrapPhrases(const std::vector<std::string>& phrases,
                                                     int cols, int rows) {
  std::vector<std::string> wrapped;
  for (const std::string& phrase : phrases) {
    std::string line;
    for (std::size_t at = 0; at < phrase.size();) {
      const std::size_t end = std::min(phrase.find(' ', at), phrase.size());
      const std::string word = phrase.substr(at, end - at);
      at = end + 1;
      if (MessageCells(word) > cols) return std::nullopt;
      if (!line.empty() && MessageCells(line) + 1 + MessageCells(word) > cols) {
        wrapped.push_back(std::move(line));
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    wrapped.push_back(std::move(line));
  }
  if (static_cast<int>(wrapped.size()) > rows) return std::nullopt;
  return wrapped;
}

}  // namespace

// As gettext chooses: LANGUAGE, a list of languages by preference, where the locale is not C;
// otherwise the locale's own language. English is the language of every text, Japanese the
// one other that they have.
Language MessageLanguage(std::string_view lcMessages, std::string_view languageList) {
  if (IsCLocale(lcMessages)) return Language::English;
  for (std::size_t at = 0; at < languageList.size();) {
    const std::size_t end = std::min(languageList.find(':', at), languageList.size());
    const std::string_view language = LanguageOf(languageList.substr(at, end - at));
    if (language == "ja") return Language::Japanese;
    if (language == "en" || language == "C") return Language::English;
    at = end + 1;
  }
  if (!languageList.empty()) return Language::English;
  return LanguageOf(lcMessages) == "ja" ? Language::Japanese : Language::English;
}

Language MessageLanguageOfLocale() {
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  const char* list = std::getenv("LANGUAGE");
  return MessageLanguage(messages ? messages : "", list ? list : "");
}

namespace {

// UTF-8 in the codeset of the locale's LC_CTYPE; nullopt when the codeset lacks a character.
std::optional<std::string> InLocaleCodeset(std::string_view utf8) {
  std::string out;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const wchar_t wc : internal::Utf8ToWide(utf8)) {
    const std::size_t n = std::wcrtomb(bytes, wc, &state);
    if (n == static_cast<std::size_t>(-1)) return std::nullopt;
    out.append(bytes, n);
  }
  return out;
}

}  // namespace

std::string_view ChooseMessage(std::string_view english, std::string_view japanese) {
  if (MessageLanguageOfLocale() == Language::Japanese && InLocaleCodeset(japanese)) return japanese;
  return english;
}

std::string InTheLocaleCodeset(std::string_view utf8) {
  if (auto text = InLocaleCodeset(utf8)) return *text;
  std::string ascii;
  for (const wchar_t wc : internal::Utf8ToWide(utf8)) ascii += wc < 0x80 ? static_cast<char>(wc) : '?';
  return ascii;
}

namespace internal {

// The longest wording that fits whole, so that a tiny terminal still says the size it needs
// instead of the start of a cut sentence.
std::vector<std::string> NoticeLines(int needCols, int needRows, int cols, int rows, Language language) {
  const std::string need = std::to_string(needCols) + "x" + std::to_string(needRows);
  const std::string have = std::to_string(cols) + "x" + std::to_string(rows);
  const std::vector<std::vector<std::string>> wordings =
      language == Language::Japanese
          ? std::vector<std::vector<std::string>>{
                {"ダイアログの表示には " + need + " の大きさが必要です。", "この端末は " + have + " です。",
                 "端末を広げるか、Esc キーで取り消してください。"},
                {"端末が小さすぎます。", need + " が必要です。", "Esc で取り消します。"},
                {need + " が必要"},
            }
          : std::vector<std::vector<std::string>>{
                {"The dialog needs " + need + " cells;", "this terminal has " + have + ".",
                 "Enlarge it, or press Esc to cancel."},
                {"Too small;", "needs " + need + ".", "Esc cancels."},
                {"Needs " + need},
            };
  for (const auto& wording : wordings) {
    if (auto wrapped = WrapPhrases(wording, cols, rows)) return *wrapped;
  }
  return {need};
}

}  // namespace internal
}  // namespace qelt::term
