#include "platform/profile/lines.h"

#include <cstring>

#include "platform/text/text.h"

namespace qelt::profile {
namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Windows compares names as C strings: a NUL inside a name ends it. (Blanks are dropped
// first, so "ab \0x" names "ab ".)
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// The last ']' after `from` that is a character of its own, or npos.
std::size_t LastClosingBracket(std::string_view text, std::size_t from, Encoding encoding) {
  if (encoding == Encoding::kUtf8) {
    const std::size_t close = text.rfind(']');
    return close != std::string_view::npos && close >= from ? close : std::string_view::npos;
  }
  std::size_t close = std::string_view::npos;
  for (std::size_t j = from; j < text.size(); j += text::CharLength(text, j))
    if (text[j] == ']') close = j;
  return close;
}

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

LineReader::LineReader(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

bool LineReader::Next(LineSpan& line) {
  if (pos_ >= text_.size()) return false;
  const char* data = text_.data();
  const std::size_t size = text_.size();
  if (!lfFound_ || nextLf_ < pos_) {
    lfFound_ = true;
    const void* lf = std::memchr(data + pos_, '\n', size - pos_);
    nextLf_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
  }
  // A CR can only end the line before the next LF; search no further than that.
  const void* cr = std::memchr(data + pos_, '\r', nextLf_ - pos_);
  line.begin = pos_;
  if (cr) {
    line.textEnd = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    line.end = line.textEnd + 1;
    if (line.end < size && data[line.end] == '\n') ++line.end;
  } else {
    line.textEnd = nextLf_;
    line.end = nextLf_ < size ? nextLf_ + 1 : size;
  }
  pos_ = line.end;
  return true;
}

LineInfo ClassifyLine(std::string_view text, Encoding encoding) {
  LineInfo info;
  std::size_t i = SkipBlanks(text, 0);
  if (i == text.size()) {
    info.kind = LineInfo::Kind::kBlank;
    return info;
  }
  if (text[i] == ';') {
    info.kind = LineInfo::Kind::kComment;
    return info;
  }
  if (text[i] == '[') {
    if (std::size_t close = LastClosingBracket(text, i + 1, encoding);
        close != std::string_view::npos) {
      std::size_t nameBegin = SkipBlanks(text, i + 1);
      info.kind = LineInfo::Kind::kSection;
      info.name = UpToNul(TrimRight(text.substr(nameBegin, close - nameBegin)));
      return info;
    }
    // No ']': not a section line; it may still be a key line.
  }
  // '=' (0x3D) is below every trail byte, so the first one found is a character of its own.
  std::size_t eq = text.find('=', i);
  if (eq == std::string_view::npos) {
    info.name = UpToNul(TrimRight(text.substr(i)));
    if (!info.name.empty()) info.kind = LineInfo::Kind::kNameOnly;
    info.valueBegin = text.size();
    return info;
  }
  info.name = UpToNul(TrimRight(text.substr(i, eq - i)));
  if (info.name.empty()) return info;  // "=value" names no key
  info.kind = LineInfo::Kind::kKey;
  info.valueBegin = SkipBlanks(text, eq + 1);
  std::string_view value = UpToNul(text.substr(info.valueBegin));
  value = TrimRight(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  info.value = value;
  return info;
}

// Only a line whose first non-blank byte is '[' can be a section line, so the search goes
// from '[' to '[' instead of line by line. A '[' that is a trail byte follows its lead byte,
// never a blank or a line break, so it is passed over.
std::optional<Header> FindHeader(std::string_view text, std::size_t from, Encoding encoding) {
  std::size_t pos = from;
  while (pos < text.size()) {
    const void* found = std::memchr(text.data() + pos, '[', text.size() - pos);
    if (!found) break;
    const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t lineBegin = bracket;
    while (lineBegin > 0 && IsBlank(text[lineBegin - 1])) --lineBegin;
    pos = bracket + 1;
    if (lineBegin > 0 && text[lineBegin - 1] != '\n' && text[lineBegin - 1] != '\r') continue;
    std::size_t textEnd = bracket;
    while (textEnd < text.size() && text[textEnd] != '\n' && text[textEnd] != '\r') ++textEnd;
    pos = textEnd;
    LineInfo info = ClassifyLine(text.substr(lineBegin, textEnd - lineBegin), encoding);
    if (info.kind == LineInfo::Kind::kSection) return Header{lineBegin, textEnd, info.name};
  }
  return std::nullopt;
}

std::optional<std::string> FirstLineBreak(std::string_view text, std::size_t start) {
  LineReader reader(text, start);
  LineSpan line;
  if (reader.Next(line) && line.end > line.textEnd)
    return std::string(text.substr(line.textEnd, line.end - line.textEnd));
  return std::nullopt;
}

LastLine FindLastLine(std::string_view text) {
  LastLine last;
  if (text.empty()) return last;
  last.exists = true;
  const std::size_t begin = LastLineBegin(text);
  std::size_t end = begin;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  last.hasBreak = end < text.size();
  last.blank = SkipBlanks(text, begin) == end;
  return last;
}

std::size_t LastLineBegin(std::string_view text) {
  std::size_t end = text.size();
  if (text.ends_with("\r\n")) end -= 2;
  else if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) end -= 1;
  while (end > 0 && text[end - 1] != '\n' && text[end - 1] != '\r') --end;
  return end;
}

bool SameName(std::string_view a, std::string_view b, Encoding encoding) {
  if (encoding == Encoding::kShiftJis) return text::EqualNoCase(a, b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string FoldName(std::string_view name, Encoding encoding) {
  if (encoding == Encoding::kShiftJis) return text::FoldCase(name);
  std::string out(name);
  for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace qelt::profile
