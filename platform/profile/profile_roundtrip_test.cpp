// Round trip over random files: after the writes that saving the settings makes, every byte
// outside the three keys' lines is as it was, and reading gives back what was written.
#include <algorithm>
#include <random>

#include "platform/profile/profile_test_support.h"

namespace qelt::profile::testing {
namespace {

struct Line {
  std::string text;
  std::string lineBreak;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  *os << '"' << Shown(line.text) << Shown(line.lineBreak) << '"';
}

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(i)), ""});
      break;
    }
    std::size_t next = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    lines.push_back({std::string(bytes.substr(i, end - i)), std::string(bytes.substr(end, next - end))});
    i = next;
  }
  return lines;
}

std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The generated files keep to a simple shape, so the lines are told apart here without the
// engine's rules: only section lines start with '[', their names run to the last ']' that is
// no trail byte, and the three keys are ASCII.
std::optional<std::string> SectionName(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return std::nullopt;
  std::size_t close = std::string::npos;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
    if (lead && next >= 0x40 && next <= 0xFC && next != 0x7F) ++i;
    else if (c == ']') close = i;
  }
  if (close == std::string::npos) return std::nullopt;
  return Lower(Trim(t.substr(1, close - 1)));
}

// The lower-case name of one of the three keys that the line holds, or "".
std::string SettingsKeyOf(const std::string& text) {
  std::string t = Trim(text);
  std::size_t eq = t.find('=');
  if (t.empty() || t[0] == ';' || t[0] == '[' || eq == std::string::npos) return "";
  std::string key = Lower(Trim(t.substr(0, eq)));
  return key == "basefont" || key == "newfont" || key == "buttonlang" ? key : "";
}

// The lines with those of the three keys in the first [QELT] taken out, and those of the
// keys deleted in every [QELT].
std::vector<Line> WithoutSettingsKeys(const std::vector<Line>& lines,
                                      const std::vector<std::string>& deleted, bool* hadSection) {
  std::vector<Line> kept;
  int qeltSections = 0;
  bool inFirst = false, inQelt = false;
  for (const Line& line : lines) {
    if (auto name = SectionName(line.text)) {
      inQelt = *name == "qelt";
      inFirst = inQelt && ++qeltSections == 1;
    } else if (const std::string key = SettingsKeyOf(line.text); !key.empty()) {
      if (inFirst) continue;
      if (inQelt && std::find(deleted.begin(), deleted.end(), key) != deleted.end()) continue;
    }
    kept.push_back(line);
  }
  *hadSection = qeltSections > 0;
  return kept;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string File() {
    const bool mixed = Chance(20);
    const std::string fileBreak = Chance(50) ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (int i = Pick(3); i > 0; --i) lines.push_back(Chance(50) ? Comment() : Junk());
    for (int s = Pick(5); s > 0; --s) {
      lines.push_back(Header());
      for (int i = Pick(7); i > 0; --i) lines.push_back(BodyLine());
    }
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bytes += lines[i];
      if (i + 1 < lines.size() || !Chance(30)) bytes += mixed ? (Chance(50) ? "\r\n" : "\n") : fileBreak;
    }
    return bytes;
  }

  std::string Face() {
    static const char* const faces[] = {"Helv", "MS Sans Serif", "\x82\x6C\x82\x72 \x96\xBE\x92\xA9",
                                        "\x83\x5C\x81\x5D", "Courier New"};
    return faces[Pick(5)] + std::string(",") + std::to_string(static_cast<int>(Pick(200)) - 50);
  }
  bool Chance(int percent) { return Pick(100) < percent; }
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

 private:
  std::string Blanks() { return std::string(static_cast<std::size_t>(Pick(3)), Chance(50) ? ' ' : '\t'); }
  std::string OddBytes() {
    std::string s;
    for (int i = Pick(6); i > 0; --i) {
      int kind = Pick(4);
      if (kind == 0) s += "\x83\x5C";                                   // trail byte '\'
      if (kind == 1) s += "\x81\x5D";                                   // trail byte ']'
      if (kind == 2) s += static_cast<char>(0x80 + Pick(0x80));         // any high byte
      if (kind == 3) s += static_cast<char>("a=;\"' \t\0"[Pick(8)]);  // ASCII, NUL included
    }
    return s;
  }
  std::string Comment() { return Blanks() + ";" + OddBytes(); }
  std::string Junk() { return "junk" + OddBytes(); }
  std::string Header() {
    static const char* const names[] = {"QELT", "qelt", "Other", "\x83\x5C\x83\x5C", "Fonts"};
    std::string name = names[Pick(5)];
    return Chance(50) ? "[" + name + "]" : Blanks() + "[" + Blanks() + name + Blanks() + "] ;" + OddBytes();
  }
  std::string BodyLine() {
    static const char* const keys[] = {"BaseFont", "basefont", "NEWFONT", "NewFont",
                                       "ButtonLang", "Other", "X", "\x83\x41"};
    switch (Pick(5)) {
      case 0: return Comment();
      case 1: return Blanks();
      case 2: return Junk();
      default: return Blanks() + keys[Pick(8)] + Blanks() + "=" + Blanks() + OddBytes();
    }
  }

  std::mt19937 random_;
};

class RoundTripTest : public ProfileTest {};

TEST_F(RoundTripTest, KeepsEveryOtherByteAndReadsBack) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator gen(seed);
    const std::string before = gen.File();
    const std::string baseFont = gen.Face();
    const std::optional<std::string> newFont =
        gen.Chance(50) ? std::optional<std::string>(gen.Face()) : std::nullopt;
    const char* buttonLang = gen.Chance(33) ? nullptr : gen.Chance(50) ? "Japanese" : "English";
    const std::string what = "seed " + std::to_string(seed) + ", file: " + Shown(before);

    ResetProfileCacheForTesting();
    PutBytes(File(), before);
    // The writes of WriteSettings, in its order.
    ASSERT_TRUE(Write("QELT", "BaseFont", baseFont.c_str())) << what;
    ASSERT_TRUE(Write("QELT", "NewFont", newFont ? newFont->c_str() : nullptr)) << what;
    ASSERT_TRUE(Write("QELT", "ButtonLang", buttonLang)) << what;
    ASSERT_TRUE(Flush()) << what;
    const std::string after = Bytes(File());

    bool hadSection = false, hasSection = false;
    std::vector<std::string> deleted;
    if (!newFont) deleted.push_back("newfont");
    if (!buttonLang) deleted.push_back("buttonlang");
    std::vector<Line> expected = WithoutSettingsKeys(SplitLines(before), deleted, &hadSection);
    std::vector<Line> actual = WithoutSettingsKeys(SplitLines(after), deleted, &hasSection);
    ASSERT_TRUE(hasSection) << what;
    // New lines take the file's first line break, CR LF when it has none.
    const std::vector<Line> beforeLines = SplitLines(before);
    std::string fileBreak = "\r\n";
    if (!beforeLines.empty() && !beforeLines[0].lineBreak.empty()) fileBreak = beforeLines[0].lineBreak;
    // A last line without a break gets one when a line goes after it.
    if (!expected.empty() && expected.back().lineBreak.empty() && actual.size() >= expected.size() &&
        actual[expected.size() - 1].lineBreak == fileBreak)
      expected.back().lineBreak = fileBreak;
    if (!hadSection) {
      // A new section at the end, after one blank line unless the file ends with one.
      if (!expected.empty()) {
        if (expected.back().lineBreak.empty()) expected.back().lineBreak = fileBreak;
        if (!Trim(expected.back().text).empty()) expected.push_back({"", fileBreak});
      }
      expected.push_back({"[QELT]", fileBreak});
    }
    EXPECT_EQ(actual, expected) << what << "\nafter: " << Shown(after);

    ResetProfileCacheForTesting();
    EXPECT_EQ(Shown(Read("QELT", "BaseFont")), Shown(baseFont)) << what;
    EXPECT_EQ(Shown(Read("QELT", "NewFont")), Shown(newFont.value_or("<default>"))) << what;
    EXPECT_EQ(Read("QELT", "ButtonLang"), buttonLang ? buttonLang : "<default>") << what;
    if (HasFailure()) break;  // one seed's story is enough
  }
}

}  // namespace
}  // namespace qelt::profile::testing
