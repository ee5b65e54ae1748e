#include "platform/profile/document.h"

#include <cstring>

#include "platform/text/text.h"

namespace qelt::profile {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are never Shift-JIS trail bytes, so trimming from the right cannot split a character.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Windows compares names as C strings: a NUL inside a name ends it. (Blanks are dropped
// first, so "ab \0x" names "ab ".)
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// A line that a read of its name finds.
bool IsKeyLine(const LineInfo& info) {
  return info.kind == LineInfo::Kind::kKey || info.kind == LineInfo::Kind::kNameOnly;
}

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// The break that ends the first line of the text, if any line has one.
std::optional<std::string> FirstLineBreak(std::string_view text, std::size_t start) {
  LineReader reader(text, start);
  LineSpan line;
  if (reader.Next(line) && line.end > line.textEnd)
    return std::string(text.substr(line.textEnd, line.end - line.textEnd));
  return std::nullopt;
}

struct LastLine {
  bool exists = false;
  bool hasBreak = false;
  bool blank = false;
};

// The last line of a text, found from the end so that a long section is not walked.
LastLine FindLastLine(std::string_view text) {
  LastLine last;
  if (text.empty()) return last;
  last.exists = true;
  std::size_t end = text.size();
  if (text.ends_with("\r\n")) {
    end -= 2;
  } else if (text.back() == '\n' || text.back() == '\r') {
    end -= 1;
  }
  last.hasBreak = end < text.size();
  std::size_t begin = end;
  while (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r') --begin;
  last.blank = SkipBlanks(text, begin) == end;
  return last;
}

}  // namespace

LineReader::LineReader(std::string_view text, std::size_t start)
    : text_(text), pos_(start) {}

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

LineInfo ClassifyLine(std::string_view text) {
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
    // Lead and trail bytes go in pairs: a trail byte of 0x5D inside a name is not the ']'.
    for (std::size_t j = i + 1; j < text.size(); j += text::CharLength(text, j)) {
      if (text[j] == ']') {
        std::size_t nameBegin = SkipBlanks(text, i + 1);
        info.kind = LineInfo::Kind::kSection;
        info.name = UpToNul(TrimRight(text.substr(nameBegin, j - nameBegin)));
        return info;
      }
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
  std::string_view value = text.substr(info.valueBegin);
  if (std::size_t nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  value = TrimRight(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  info.value = value;
  return info;
}

Document::Document() : Document(std::make_shared<const std::string>()) {}

Document::Document(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {
  const std::string_view text(*bytes_);
  if (text.starts_with(kBom)) bomSize_ = kBom.size();
  if (auto lineBreak = FirstLineBreak(text, bomSize_)) lineBreak_ = *lineBreak;

  sections_.push_back(Section{nullptr, bytes_.get(), bomSize_, text.size(), 0, 0, true});
  // Only a line whose first non-blank byte is '[' can be a section line, so the search goes
  // from '[' to '[' instead of line by line. A '[' that is a trail byte follows its lead
  // byte, never a blank or a line break, so it is passed over.
  std::size_t pos = bomSize_;
  while (pos < text.size()) {
    const void* found = std::memchr(text.data() + pos, '[', text.size() - pos);
    if (!found) break;
    const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t lineBegin = bracket;
    while (lineBegin > bomSize_ && IsBlank(text[lineBegin - 1])) --lineBegin;
    pos = bracket + 1;
    if (lineBegin > bomSize_ && text[lineBegin - 1] != '\n' && text[lineBegin - 1] != '\r') continue;
    std::size_t textEnd = bracket;
    while (textEnd < text.size() && text[textEnd] != '\n' && text[textEnd] != '\r') ++textEnd;
    pos = textEnd;
    LineInfo info = ClassifyLine(text.substr(lineBegin, textEnd - lineBegin));
    if (info.kind != LineInfo::Kind::kSection) continue;
    sections_.back().end = lineBegin;
    const std::size_t nameBegin = static_cast<std::size_t>(info.name.data() - text.data()) - lineBegin;
    sections_.push_back(
        Section{nullptr, bytes_.get(), lineBegin, text.size(), nameBegin, info.name.size(), false});
  }
}

std::size_t Document::FindSection(std::string_view section) const {
  std::string folded = text::FoldCase(section);
  if (auto it = lookups_.find(folded); it != lookups_.end()) return it->second;
  std::size_t found = kNone;
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (text::EqualNoCase(sections_[i].Name(), section)) {
      found = i;
      break;
    }
  }
  lookups_.emplace(std::move(folded), found);
  return found;
}

void Document::Replace(std::size_t index, std::string text) {
  Section& s = sections_[index];
  s.edited = std::make_shared<const std::string>(std::move(text));
  s.store = s.edited.get();
  s.begin = 0;
  s.end = s.edited->size();
}

std::optional<std::string_view> Document::Find(std::string_view section,
                                               std::string_view key) const {
  const std::size_t index = FindSection(section);
  if (index == kNone) return std::nullopt;
  std::string_view text = sections_[index].Text();
  LineReader reader(text);
  LineSpan line;
  reader.Next(line);  // the header
  while (reader.Next(line)) {
    LineInfo info = ClassifyLine(text.substr(line.begin, line.textEnd - line.begin));
    if (IsKeyLine(info) && text::EqualNoCase(info.name, key)) {
      if (info.kind == LineInfo::Kind::kNameOnly) return std::nullopt;
      return info.value;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string_view>> Document::KeyNames(std::string_view section) const {
  const std::size_t index = FindSection(section);
  if (index == kNone) return std::nullopt;
  std::vector<std::string_view> names;
  std::string_view text = sections_[index].Text();
  LineReader reader(text);
  LineSpan line;
  reader.Next(line);
  while (reader.Next(line)) {
    LineInfo info = ClassifyLine(text.substr(line.begin, line.textEnd - line.begin));
    if (info.kind == LineInfo::Kind::kKey) names.push_back(info.name);
  }
  return names;
}

std::vector<std::string_view> Document::SectionNames() const {
  std::vector<std::string_view> names;
  for (std::size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].Name());
  return names;
}

namespace {

// A value as the file holds it. Reading drops the blanks around a value and one pair of quotes
// around it, so a value that begins or ends with a blank, or is itself in quotes, is written
// in double quotes: it then reads back as it was written, here and on Windows.
std::string FileForm(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                      (value.front() == '"' || value.front() == '\'');
  if (!value.empty() && (blank(value.front()) || blank(value.back()) || quoted)) {
    std::string form(1, '"');
    form.append(value).push_back('"');
    return form;
  }
  return std::string(value);
}

}  // namespace

void Document::Set(std::string_view section, std::string_view key, std::string_view rawValue) {
  const std::string fileForm = FileForm(rawValue);
  const std::string_view value = fileForm;
  const std::size_t index = FindSection(section);
  if (index == kNone) {
    // A new section at the end, after one blank line; the last line gets a break if it has
    // none, and no blank line is added after a blank last line or to an empty file.
    std::string tail;
    LastLine last = FindLastLine(sections_.back().Text());
    if (last.exists) {
      // After a CR, an LF would read as part of a CR LF break, not as a line of its own.
      if (last.hasBreak && !last.blank && sections_.back().Text().ends_with('\r') &&
          lineBreak_.starts_with('\n'))
        tail += '\r';
      if (!last.hasBreak) tail += lineBreak_;
      if (!last.blank) tail += lineBreak_;
    }
    if (!tail.empty()) Replace(sections_.size() - 1, std::string(sections_.back().Text()) + tail);
    std::string text;
    text.append("[").append(section).append("]").append(lineBreak_);
    text.append(key).append("=").append(value).append(lineBreak_);
    sections_.push_back(Section{nullptr, nullptr, 0, 0, 1, section.size(), false});
    Replace(sections_.size() - 1, std::move(text));
    lookups_[text::FoldCase(section)] = sections_.size() - 1;
    return;
  }

  std::string_view text = sections_[index].Text();
  LineReader reader(text);
  LineSpan line;
  reader.Next(line);  // the header
  LineSpan lastKey = line;
  while (reader.Next(line)) {
    LineInfo info = ClassifyLine(text.substr(line.begin, line.textEnd - line.begin));
    if (!IsKeyLine(info)) continue;
    if (text::EqualNoCase(info.name, key)) {
      const bool nameOnly = info.kind == LineInfo::Kind::kNameOnly;
      // A line that already reads as the value stays as it is, quotes and blanks included.
      if (!nameOnly && info.value == rawValue) return;
      // In place: the line keeps its key as written and the blanks before the value.
      std::string edited;
      edited.reserve(text.size() + value.size() + 1);
      edited.append(text.substr(0, line.begin + info.valueBegin))
          .append(nameOnly ? "=" : "")
          .append(value)
          .append(text.substr(line.textEnd));
      Replace(index, std::move(edited));
      return;
    }
    lastKey = line;
  }
  std::string edited;
  edited.reserve(text.size() + key.size() + value.size() + 3 * lineBreak_.size());
  edited.append(text.substr(0, lastKey.end));
  if (lastKey.end == lastKey.textEnd) edited.append(lineBreak_);
  // In a file of CR breaks, a CR before an empty line ended by LF would read as one CR LF
  // break and swallow that line.
  const bool lfFollows = lastKey.end < text.size() && text[lastKey.end] == '\n';
  edited.append(key).append("=").append(value).append(lfFollows && lineBreak_ == "\r" ? "\r\n" : lineBreak_);
  edited.append(text.substr(lastKey.end));
  Replace(index, std::move(edited));
}

void Document::Delete(std::string_view section, std::string_view key) {
  const std::size_t index = FindSection(section);
  if (index == kNone) return;
  std::string_view text = sections_[index].Text();
  std::string kept;
  std::size_t keptUpTo = 0;  // bytes before this are in `kept` or removed
  bool removed = false;
  LineReader reader(text);
  LineSpan line;
  reader.Next(line);
  while (reader.Next(line)) {
    LineInfo info = ClassifyLine(text.substr(line.begin, line.textEnd - line.begin));
    if (!IsKeyLine(info) || !text::EqualNoCase(info.name, key)) continue;
    kept.append(text.substr(keptUpTo, line.begin - keptUpTo));
    keptUpTo = line.end;
    // A CR left before an empty line ended by LF would read as one CR LF break and swallow
    // that line: the line before ends in CR LF instead.
    if (!kept.empty() && kept.back() == '\r' && line.end < text.size() && text[line.end] == '\n')
      kept.push_back('\n');
    removed = true;
  }
  if (!removed) return;
  kept.append(text.substr(keptUpTo));
  Replace(index, std::move(kept));
}

void Document::DeleteSection(std::string_view section) {
  const std::size_t index = FindSection(section);
  if (index == kNone) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
  lookups_.clear();
}

std::vector<std::string_view> Document::Pieces() const {
  std::vector<std::string_view> pieces;
  const char* pieceEnd = nullptr;  // where the last piece ends, to join what follows it
  auto add = [&](std::string_view text) {
    if (text.empty()) return;
    if (!pieces.empty() && text.data() == pieceEnd)
      pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + text.size());
    else
      pieces.push_back(text);
    pieceEnd = text.data() + text.size();
  };
  add(std::string_view(*bytes_).substr(0, bomSize_));
  for (const Section& s : sections_) add(s.Text());
  return pieces;
}

std::string Document::Bytes() const {
  std::string out;
  for (std::string_view piece : Pieces()) out.append(piece);
  return out;
}

}  // namespace qelt::profile
