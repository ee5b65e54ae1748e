// The searches that pass over lines without reading each one must find exactly what a plain
// walk of every line finds: every text of a few bytes, from bytes that make breaks, blanks,
// the letter searched for in both cases, another letter, and a Shift-JIS lead byte (whose
// trail byte may be the letter).
#include "platform/profile/lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/shown_bytes.h"

namespace qelt::profile {
namespace {

using qelt::testing::Shown;

// Calls `check` with every text of up to `length` bytes of `alphabet`.
void ForEveryText(std::string_view alphabet, std::size_t length,
                  const std::function<void(const std::string&)>& check) {
  std::string text;
  std::function<void()> grow = [&] {
    check(text);
    if (text.size() == length) return;
    for (char c : alphabet) {
      text.push_back(c);
      grow();
      text.pop_back();
    }
  };
  grow();
}

// A line as its begin, text end and end.
using Span = std::tuple<std::size_t, std::size_t, std::size_t>;
Span SpanOf(const LineSpan& line) { return {line.begin, line.textEnd, line.end}; }

std::vector<LineSpan> LinesOf(std::string_view text) {
  std::vector<LineSpan> lines;
  LineSpan line;
  for (LineReader reader(text); reader.Next(line);) lines.push_back(line);
  return lines;
}

std::vector<Span> SpansOf(const std::vector<LineSpan>& lines) {
  std::vector<Span> spans;
  for (const LineSpan& line : lines) spans.push_back(SpanOf(line));
  return spans;
}

TEST(ReverseLineReader, GivesTheLinesOfLineReaderLastFirst) {
  ForEveryText("a \r\n", 8, [](const std::string& text) {
    std::vector<LineSpan> backward;
    LineSpan line;
    for (ReverseLineReader reader(text); reader.Previous(line);)
      backward.insert(backward.begin(), line);
    ASSERT_EQ(SpansOf(backward), SpansOf(LinesOf(text))) << Shown(text);
  });
}

TEST(LinesStartingWith, GivesTheLinesWhoseFirstByteThatIsNoBlankIsTheByte) {
  for (char first : {'b', 'B', '\x82'}) {
    ForEveryText(std::string("bBx \t\r\n\x82", 8), 6, [first](const std::string& text) {
      auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      std::vector<LineSpan> expected;
      for (const LineSpan& line : LinesOf(text)) {
        std::size_t i = line.begin;
        while (i < line.textEnd && IsBlank(text[i])) ++i;
        if (i < line.textEnd && fold(text[i]) == fold(first)) expected.push_back(line);
      }
      std::vector<LineSpan> found;
      LineSpan line;
      for (LinesStartingWith lines(text, first); lines.Next(line);) found.push_back(line);
      ASSERT_EQ(SpansOf(found), SpansOf(expected))
          << Shown(text) << " for " << Shown(std::string(1, first));
    });
  }
}

// The first header that a walk of every header finds with the name, or none.
std::optional<std::size_t> FirstHeaderNamed(std::string_view text, std::string_view name,
                                            Encoding encoding) {
  for (auto header = FindHeader(text, 0, encoding); header;
       header = FindHeader(text, header->textEnd, encoding))
    if (SameName(header->name, name, encoding)) return header->lineBegin;
  return std::nullopt;
}

TEST(FindNamedHeader, FindsWhatAWalkOfEveryHeaderFinds) {
  // '[', ']', blanks, breaks, the name's letters in both cases, another letter, a lead byte
  // whose trail byte would be ']' or a letter.
  const std::string alphabet("[]q Q\r\nx\x81", 9);
  for (Encoding encoding : {Encoding::kShiftJis, Encoding::kUtf8}) {
    for (std::string_view name : {"q", "Q", "qq", "", "\x81]", "x"}) {
      ForEveryText(alphabet, 6, [&](const std::string& text) {
        const auto header = FindNamedHeader(text, 0, name, encoding);
        const auto expected = FirstHeaderNamed(text, name, encoding);
        ASSERT_EQ(header ? std::optional(header->lineBegin) : std::nullopt, expected)
            << Shown(text) << " for [" << Shown(name) << "]";
        if (header) {
          ASSERT_EQ(header->textEnd, FindHeader(text, header->lineBegin, encoding)->textEnd);
        }
      });
    }
  }
}

TEST(SameName, FoldsOnlyAsciiLettersAndComparesWholeNames) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"case ignored", "QELT", "qelt", true},
      {"a longer name", "QELT", "QELTX", false},
      {"a shorter name", "QELTX", "QELT", false},
      {"a trail byte is not folded", "\x82\x61", "\x82\x41", false},
      {"a lone lead byte at the end", "a\x82", "A\x82", true},
      {"empty names", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameName(c.a, c.b, Encoding::kShiftJis), c.same);
  }
}

}  // namespace
}  // namespace qelt::profile
