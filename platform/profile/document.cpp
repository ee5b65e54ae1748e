#include "platform/profile/document.h"

#include <algorithm>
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
    // Lead and trail bytes go in pairs: a trail byte of 0x5D inside a name is not the ']'. A
    // name of plain ASCII before the first ']' has no pairs, so that ']' ends it.
    std::size_t close = text.find(']', i + 1);
    if (close != std::string_view::npos) {
      const bool plain = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     text.begin() + static_cast<std::ptrdiff_t>(close),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!plain) {
        close = std::string_view::npos;
        for (std::size_t j = i + 1; j < text.size(); j += text::CharLength(text, j)) {
          if (text[j] == ']') {
            close = j;
            break;
          }
        }
      }
    }
    if (close != std::string_view::npos) {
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
  std::string_view value = text.substr(info.valueBegin);
  if (std::size_t nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  value = TrimRight(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  info.value = value;
  return info;
}

namespace {

struct Header {
  std::size_t lineBegin = 0;
  std::size_t textEnd = 0;  // where the header line's break begins
  std::string_view name;
};

// The first section line of `text` (whole lines) that begins at or after `from`, a line start
// or a line's break. Only a line whose first non-blank byte is '[' can be a section line, so
// the search goes from '[' to '[' instead of line by line. A '[' that is a trail byte follows
// its lead byte, never a blank or a line break, so it is passed over.
std::optional<Header> FindHeader(std::string_view text, std::size_t from) {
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
    LineInfo info = ClassifyLine(text.substr(lineBegin, textEnd - lineBegin));
    if (info.kind == LineInfo::Kind::kSection) return Header{lineBegin, textEnd, info.name};
  }
  return std::nullopt;
}

// Where the last line of a text of whole lines begins.
std::size_t LastLineBegin(std::string_view text) {
  std::size_t end = text.size();
  if (text.ends_with("\r\n"))
    end -= 2;
  else if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    end -= 1;
  while (end > 0 && text[end - 1] != '\n' && text[end - 1] != '\r') --end;
  return end;
}

}  // namespace

// Builds a segment's new pieces from parts of the old ones and lines of its own; views that
// follow each other in memory become one piece.
class Document::PieceBuilder {
 public:
  void View(const Piece& piece, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::string_view text = piece.text.substr(from, to - from);
    if (!pieces_.empty() && pieces_.back().owner == piece.owner &&
        pieces_.back().text.data() + pieces_.back().text.size() == text.data()) {
      pieces_.back().text = std::string_view(pieces_.back().text.data(), pieces_.back().text.size() + text.size());
      return;
    }
    pieces_.push_back(Piece{piece.owner, text});
  }
  void Whole(const Piece& piece) { View(piece, 0, piece.text.size()); }
  void Own(std::string text) {
    if (text.empty()) return;
    auto owner = std::make_shared<const std::string>(std::move(text));
    const std::string_view view(*owner);
    pieces_.push_back(Piece{std::move(owner), view});
  }
  // The last byte so far, or NUL.
  char LastByte() const { return pieces_.empty() ? '\0' : pieces_.back().text.back(); }
  // Appends `extra` to the last line so far, which becomes a line of the segment's own, so
  // that every piece still holds whole lines.
  void ExtendLastLine(std::string_view extra) {
    if (pieces_.empty()) {
      Own(std::string(extra));
      return;
    }
    Piece last = pieces_.back();
    pieces_.pop_back();
    const std::size_t begin = LastLineBegin(last.text);
    View(last, 0, begin);
    std::string line(last.text.substr(begin));
    line.append(extra);
    Own(std::move(line));
  }
  std::vector<Piece> Take() { return std::move(pieces_); }

 private:
  std::vector<Piece> pieces_;
};

Document::Document() : Document(std::make_shared<const std::string>()) {}

Document::Document(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {
  const std::string_view text(*bytes_);
  if (text.starts_with(kBom)) bomSize_ = kBom.size();
  if (auto lineBreak = FirstLineBreak(text, bomSize_)) lineBreak_ = *lineBreak;
  if (text.size() > bomSize_) segments_.push_back(Segment{false, {}, {Piece{nullptr, text.substr(bomSize_)}}});
}

void Document::Reshape(Segment& section, std::vector<Piece> pieces) {
  section.pieces = std::move(pieces);
  LineReader reader(section.pieces.front().text);
  LineSpan header;
  reader.Next(header);
  section.name = ClassifyLine(section.pieces.front().text.substr(0, header.textEnd)).name;
}

Document::SegmentRef Document::SplitRun(SegmentRef run, std::size_t piece,
                                        std::size_t headerBegin) const {
  const std::vector<Piece> old = std::move(run->pieces);
  PieceBuilder before, section, after;
  for (std::size_t k = 0; k < piece; ++k) before.Whole(old[k]);
  before.View(old[piece], 0, headerBegin);
  // The section ends where the next section line begins.
  const Header own = *FindHeader(old[piece].text, headerBegin);
  bool ended = false;
  for (std::size_t k = piece; k < old.size(); ++k) {
    const std::size_t from = k == piece ? headerBegin : 0;
    if (ended) {
      after.Whole(old[k]);
      continue;
    }
    const auto next = FindHeader(old[k].text, k == piece ? own.textEnd : 0);
    const std::size_t end = next ? next->lineBegin : old[k].text.size();
    section.View(old[k], from, end);
    after.View(old[k], end, old[k].text.size());
    ended = next.has_value();
  }
  Segment found{true, {}, {}};
  Reshape(found, section.Take());
  std::vector<Piece> rest = after.Take();
  run->pieces = before.Take();
  SegmentRef at = run;
  if (run->pieces.empty()) {
    *run = std::move(found);
  } else {
    at = segments_.insert(std::next(run), std::move(found));
  }
  if (!rest.empty()) segments_.insert(std::next(at), Segment{false, {}, std::move(rest)});
  return at;
}

std::optional<Document::SegmentRef> Document::FindSection(std::string_view section) const {
  std::string folded = text::FoldCase(section);
  if (auto it = lookups_.find(folded); it != lookups_.end()) return it->second;
  std::optional<SegmentRef> found;
  for (auto it = segments_.begin(); it != segments_.end() && !found; ++it) {
    if (it->section) {
      if (text::EqualNoCase(it->name, section)) found = it;
      continue;
    }
    for (std::size_t k = 0; k < it->pieces.size() && !found; ++k) {
      const std::string_view text = it->pieces[k].text;
      for (auto header = FindHeader(text, 0); header; header = FindHeader(text, header->textEnd)) {
        if (text::EqualNoCase(header->name, section)) {
          found = SplitRun(it, k, header->lineBegin);
          break;
        }
      }
    }
  }
  lookups_.emplace(std::move(folded), found);
  return found;
}

namespace {

// Calls `visit(piece, line)` for each line of a section after its header, in order, until it
// returns false.
template <typename Pieces, typename Visit>
void ForEachBodyLine(const Pieces& pieces, Visit visit) {
  bool header = true;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    LineReader reader(pieces[k].text);
    LineSpan line;
    while (reader.Next(line)) {
      if (header) {
        header = false;
        continue;
      }
      if (!visit(k, line)) return;
    }
  }
}

// The byte after `end` of piece `k`, in that piece or the next one; NUL at the end.
template <typename Pieces>
char ByteAfter(const Pieces& pieces, std::size_t k, std::size_t end) {
  if (end < pieces[k].text.size()) return pieces[k].text[end];
  return k + 1 < pieces.size() ? pieces[k + 1].text.front() : '\0';
}

}  // namespace

std::optional<std::string_view> Document::Find(std::string_view section,
                                               std::string_view key) const {
  const auto found = FindSection(section);
  if (!found) return std::nullopt;
  std::optional<std::string_view> value;
  const auto& pieces = (*found)->pieces;
  ForEachBodyLine(pieces, [&](std::size_t k, const LineSpan& line) {
    LineInfo info = ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin));
    if (!IsKeyLine(info) || !text::EqualNoCase(info.name, key)) return true;
    // A name-only line found first answers with nothing, so that the default is read.
    if (info.kind == LineInfo::Kind::kKey) value = info.value;
    return false;
  });
  return value;
}

std::optional<std::vector<std::string_view>> Document::KeyNames(std::string_view section) const {
  const auto found = FindSection(section);
  if (!found) return std::nullopt;
  std::vector<std::string_view> names;
  const auto& pieces = (*found)->pieces;
  ForEachBodyLine(pieces, [&](std::size_t k, const LineSpan& line) {
    LineInfo info = ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin));
    if (info.kind == LineInfo::Kind::kKey) names.push_back(info.name);
    return true;
  });
  return names;
}

std::vector<std::string_view> Document::SectionNames() const {
  std::vector<std::string_view> names;
  auto add = [&](std::string_view name) { names.push_back(name); };
  for (const Segment& segment : segments_) {
    if (segment.section) {
      add(segment.name);
      continue;
    }
    for (const Piece& piece : segment.pieces)
      for (auto header = FindHeader(piece.text, 0); header;
           header = FindHeader(piece.text, header->textEnd))
        add(header->name);
  }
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
  const std::string value = FileForm(rawValue);
  const auto found = FindSection(section);
  if (!found) {
    // A new section at the end, after one blank line; the last line gets a break if it has
    // none, and no blank line is added after a blank last line or to an empty file.
    if (!segments_.empty()) {
      Segment& lastSegment = segments_.back();
      const std::string_view lastPiece = lastSegment.pieces.back().text;
      const LastLine last = FindLastLine(lastPiece);
      PieceBuilder ended;
      for (const Piece& piece : lastSegment.pieces) ended.Whole(piece);
      if (!last.hasBreak) ended.ExtendLastLine(lineBreak_);
      std::string blank;
      // After a CR, an LF would read as part of a CR LF break, not as a line of its own.
      if (last.hasBreak && !last.blank && lastPiece.ends_with('\r') && lineBreak_.starts_with('\n'))
        blank += '\r';
      if (!last.blank) blank += lineBreak_;
      ended.Own(std::move(blank));
      if (lastSegment.section)
        Reshape(lastSegment, ended.Take());
      else
        lastSegment.pieces = ended.Take();
    }
    std::string text;
    text.append("[").append(section).append("]").append(lineBreak_);
    text.append(key).append("=").append(value).append(lineBreak_);
    PieceBuilder added;
    added.Own(std::move(text));
    Segment segment{true, {}, {}};
    Reshape(segment, added.Take());
    segments_.push_back(std::move(segment));
    lookups_[text::FoldCase(section)] = std::prev(segments_.end());
    return;
  }

  Segment& target = **found;
  const std::vector<Piece>& pieces = target.pieces;
  // The line after which a new key goes: the last key line, or the header.
  std::size_t lastKeyPiece = 0;
  LineSpan lastKey;
  {
    LineReader reader(pieces.front().text);
    reader.Next(lastKey);
  }
  std::optional<std::pair<std::size_t, LineSpan>> match;
  std::size_t matchValueBegin = 0;
  bool same = false, nameOnly = false;
  ForEachBodyLine(pieces, [&](std::size_t k, const LineSpan& line) {
    LineInfo info = ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin));
    if (!IsKeyLine(info)) return true;
    if (text::EqualNoCase(info.name, key)) {
      match.emplace(k, line);
      matchValueBegin = info.valueBegin;
      nameOnly = info.kind == LineInfo::Kind::kNameOnly;
      same = !nameOnly && info.value == rawValue;
      return false;
    }
    lastKeyPiece = k;
    lastKey = line;
    return true;
  });
  // A line that already reads as the value stays as it is, quotes and blanks included.
  if (same) return;

  PieceBuilder edited;
  if (match) {
    // In place: the line keeps its key as written, the blanks before the value and its break.
    const auto [k, line] = *match;
    const std::string_view text = pieces[k].text;
    for (std::size_t j = 0; j < k; ++j) edited.Whole(pieces[j]);
    edited.View(pieces[k], 0, line.begin);
    std::string changed(text.substr(line.begin, matchValueBegin));
    if (nameOnly) changed.append("=");  // a name-only line gets its value
    changed.append(value).append(text.substr(line.textEnd, line.end - line.textEnd));
    edited.Own(std::move(changed));
    edited.View(pieces[k], line.end, text.size());
    for (std::size_t j = k + 1; j < pieces.size(); ++j) edited.Whole(pieces[j]);
    Reshape(target, edited.Take());
    return;
  }
  // In a file of CR breaks, a CR before an empty line ended by LF would read as one CR LF
  // break and swallow that line.
  const bool lfFollows = ByteAfter(pieces, lastKeyPiece, lastKey.end) == '\n';
  std::string line;
  line.append(key).append("=").append(value).append(lfFollows && lineBreak_ == "\r" ? "\r\n" : lineBreak_);
  for (std::size_t j = 0; j < lastKeyPiece; ++j) edited.Whole(pieces[j]);
  edited.View(pieces[lastKeyPiece], 0, lastKey.end);
  if (lastKey.end == lastKey.textEnd) {
    // The last line of the file, without a break: it gets one before the new line.
    edited.ExtendLastLine(lineBreak_ + line);
  } else {
    edited.Own(std::move(line));
  }
  edited.View(pieces[lastKeyPiece], lastKey.end, pieces[lastKeyPiece].text.size());
  for (std::size_t j = lastKeyPiece + 1; j < pieces.size(); ++j) edited.Whole(pieces[j]);
  Reshape(target, edited.Take());
}

void Document::Delete(std::string_view section, std::string_view key) {
  const auto found = FindSection(section);
  if (!found) return;
  Segment& target = **found;
  const std::vector<Piece>& pieces = target.pieces;
  PieceBuilder kept;
  std::size_t keptPiece = 0;  // bytes before (keptPiece, keptUpTo) are in `kept` or removed
  std::size_t keptUpTo = 0;
  bool removed = false;
  auto keepUpTo = [&](std::size_t k, std::size_t end) {
    for (; keptPiece < k; ++keptPiece, keptUpTo = 0)
      kept.View(pieces[keptPiece], keptUpTo, pieces[keptPiece].text.size());
    kept.View(pieces[k], keptUpTo, end);
    keptUpTo = end;
  };
  ForEachBodyLine(pieces, [&](std::size_t k, const LineSpan& line) {
    LineInfo info = ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin));
    if (!IsKeyLine(info) || !text::EqualNoCase(info.name, key)) return true;
    keepUpTo(k, line.begin);
    keptUpTo = line.end;
    // A CR left before an empty line ended by LF would read as one CR LF break and swallow
    // that line: the line before ends in CR LF instead.
    if (kept.LastByte() == '\r' && ByteAfter(pieces, k, line.end) == '\n') kept.ExtendLastLine("\n");
    removed = true;
    return true;
  });
  if (!removed) return;
  keepUpTo(pieces.size() - 1, pieces.back().text.size());
  Reshape(target, kept.Take());
}

void Document::DeleteSection(std::string_view section) {
  const auto found = FindSection(section);
  if (!found) return;
  const SegmentRef gone = *found;
  // Answers that named it go; the others stay true.
  for (auto it = lookups_.begin(); it != lookups_.end();) {
    if (it->second == gone)
      it = lookups_.erase(it);
    else
      ++it;
  }
  segments_.erase(gone);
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
  for (const Segment& segment : segments_)
    for (const Piece& piece : segment.pieces) add(piece.text);
  return pieces;
}

std::string Document::Bytes() const {
  std::string out;
  for (std::string_view piece : Pieces()) out.append(piece);
  return out;
}

}  // namespace qelt::profile
