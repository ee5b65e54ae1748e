// The lines of a profile file, read as Windows reads them.
#ifndef QELTCFG_PLATFORM_PROFILE_LINES_H
#define QELTCFG_PLATFORM_PROFILE_LINES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qelt::profile {

// How the file's texts are encoded: Shift-JIS, or UTF-8 in a file that begins with its
// byte-order mark, which Windows reads and writes as UTF-8.
enum class Encoding { kShiftJis, kUtf8 };

// One line of a text: [begin, textEnd) is its text, [textEnd, end) its break.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t textEnd = 0;
  std::size_t end = 0;
};

// Walks the lines of a text; CR LF, LF and CR each end a line, and a last line without a break
// is a line. (CR and LF are never Shift-JIS trail bytes, so bytes can be split here.)
class LineReader {
 public:
  explicit LineReader(std::string_view text, std::size_t start = 0);
  bool Next(LineSpan& line);

 private:
  std::string_view text_;
  std::size_t pos_;
  // The next LF at or after pos_, or the end: searched once per LF, not once per line, so that
  // a file of CR breaks is not searched to its end for every line.
  std::size_t nextLf_ = 0;
  bool lfFound_ = false;
};

// A line as Windows reads it.
struct LineInfo {
  // kNameOnly: a line without '=' that is no section or comment; Windows takes it for a key
  // without a value, which a read of that name finds first and answers with the default.
  enum class Kind { kOther, kBlank, kComment, kSection, kKey, kNameOnly };
  Kind kind = Kind::kOther;
  std::string_view name;       // section or key name, blanks around it dropped, up to a NUL
  std::string_view value;      // a key's value: cut at a NUL, blanks and a pair of quotes dropped
  std::size_t valueBegin = 0;  // where the key's value starts in the line, after '=' and blanks
                               // (kNameOnly: the line's end)
};
// A section line is '[' after blanks, and its name runs to the line's last ']' that is a
// character of its own (a Shift-JIS trail byte of 0x5D is not); what follows that ']' is
// ignored. A `[]` header names no section that a name can find.
LineInfo ClassifyLine(std::string_view text, Encoding encoding = Encoding::kShiftJis);

// The blanks that Windows drops around names and values: space, tab, vertical tab, form feed.
// (None is a Shift-JIS trail byte, so dropping them cannot split a character.)
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A line that a read of its name finds.
inline bool IsKeyLine(const LineInfo& info) {
  return info.kind == LineInfo::Kind::kKey || info.kind == LineInfo::Kind::kNameOnly;
}

struct Header {
  std::size_t lineBegin = 0;
  std::size_t textEnd = 0;  // where the header line's break begins
  std::string_view name;
};
// The first section line of `text` (whole lines) that begins at or after `from`, a line start
// or a line's break.
std::optional<Header> FindHeader(std::string_view text, std::size_t from, Encoding encoding);

// The break that ends the first line of the text from `start`, if it has one.
std::optional<std::string> FirstLineBreak(std::string_view text, std::size_t start);

struct LastLine {
  bool exists = false;
  bool hasBreak = false;
  bool blank = false;
};
// The last line of a text, found from the end so that a long section is not walked.
LastLine FindLastLine(std::string_view text);
// Where the last line of a text of whole lines begins.
std::size_t LastLineBegin(std::string_view text);

// Names compared as Windows compares them, ASCII letters in either case; in Shift-JIS a trail
// byte is never folded. UTF-8 has no byte of a character below 0x80, so its bytes fold alone.
bool SameName(std::string_view a, std::string_view b, Encoding encoding);
std::string FoldName(std::string_view name, Encoding encoding);

}  // namespace qelt::profile

#endif
