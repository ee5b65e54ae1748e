#include "platform/profile/document.h"

#include <algorithm>
#include <cstring>

#include "platform/text/text.h"

namespace qelt::profile {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Calls `visit(piece, line)` for each line of a segment (after its header line, if it has
// one), in order, until it returns false.
template <typename Pieces, typename Visit>
void ForEachBodyLine(const Pieces& pieces, bool header, Visit visit) {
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

// A value as the file holds it. Reading drops the blanks around a value and one pair of quotes
// around it, so a value that begins or ends with a blank, or is itself in quotes, is written
// in double quotes: it then reads back as it was written, here and on Windows.
std::string FileForm(std::string_view value) {
  const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                      (value.front() == '"' || value.front() == '\'');
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || quoted)) {
    std::string form(1, '"');
    form.append(value).push_back('"');
    return form;
  }
  return std::string(value);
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
  if (text.starts_with(kBom)) {
    bomSize_ = kBom.size();
    encoding_ = Encoding::kUtf8;
  }
  if (auto lineBreak = FirstLineBreak(text, bomSize_)) lineBreak_ = *lineBreak;
  if (text.size() > bomSize_)
    segments_.push_back(Segment{Kind::kRun, {}, {Piece{nullptr, text.substr(bomSize_)}}});
}

void Document::Reshape(Segment& segment, std::vector<Piece> pieces) const {
  segment.pieces = std::move(pieces);
  if (segment.kind != Kind::kSection) return;
  LineReader reader(segment.pieces.front().text);
  LineSpan header;
  reader.Next(header);
  segment.name =
      ClassifyLine(segment.pieces.front().text.substr(0, header.textEnd), encoding_).name;
}

Document::SegmentRef Document::SplitRun(SegmentRef run, std::size_t piece,
                                        std::size_t headerBegin) const {
  const std::vector<Piece> old = std::move(run->pieces);
  PieceBuilder before, section, after;
  for (std::size_t k = 0; k < piece; ++k) before.Whole(old[k]);
  before.View(old[piece], 0, headerBegin);
  // The section ends where the next section line begins.
  const Header own = *FindHeader(old[piece].text, headerBegin, encoding_);
  bool ended = false;
  for (std::size_t k = piece; k < old.size(); ++k) {
    const std::size_t from = k == piece ? headerBegin : 0;
    if (ended) {
      after.Whole(old[k]);
      continue;
    }
    const auto next = FindHeader(old[k].text, k == piece ? own.textEnd : 0, encoding_);
    const std::size_t end = next ? next->lineBegin : old[k].text.size();
    section.View(old[k], from, end);
    after.View(old[k], end, old[k].text.size());
    ended = next.has_value();
  }
  Segment found{Kind::kSection, {}, {}};
  Reshape(found, section.Take());
  std::vector<Piece> rest = after.Take();
  run->pieces = before.Take();
  SegmentRef at = run;
  if (run->pieces.empty()) {
    *run = std::move(found);
  } else {
    at = segments_.insert(std::next(run), std::move(found));
  }
  if (!rest.empty()) segments_.insert(std::next(at), Segment{Kind::kRun, {}, std::move(rest)});
  return at;
}

std::optional<Document::SegmentRef> Document::FindTop() const {
  if (segments_.empty() || segments_.front().kind == Kind::kSection) return std::nullopt;
  const SegmentRef first = segments_.begin();
  if (first->kind == Kind::kTop) return first;
  const std::vector<Piece>& pieces = first->pieces;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const auto header = FindHeader(pieces[k].text, 0, encoding_);
    if (!header) continue;
    PieceBuilder top, rest;
    for (std::size_t j = 0; j < k; ++j) top.Whole(pieces[j]);
    top.View(pieces[k], 0, header->lineBegin);
    rest.View(pieces[k], header->lineBegin, pieces[k].text.size());
    for (std::size_t j = k + 1; j < pieces.size(); ++j) rest.Whole(pieces[j]);
    std::vector<Piece> topPieces = top.Take();
    if (topPieces.empty()) return std::nullopt;  // the file begins with a header
    first->pieces = rest.Take();
    return segments_.insert(first, Segment{Kind::kTop, {}, std::move(topPieces)});
  }
  first->kind = Kind::kTop;  // no header at all: every line is the top's
  return first;
}

std::optional<Document::SegmentRef> Document::FindSectionFrom(std::string_view section,
                                                              SegmentRef from) const {
  for (auto it = from; it != segments_.end(); ++it) {
    if (it->kind == Kind::kSection) {
      if (SameName(it->name, section, encoding_)) return it;
      continue;
    }
    if (it->kind == Kind::kTop) continue;
    for (std::size_t k = 0; k < it->pieces.size(); ++k) {
      const std::string_view text = it->pieces[k].text;
      for (auto header = FindHeader(text, 0, encoding_); header;
           header = FindHeader(text, header->textEnd, encoding_)) {
        if (SameName(header->name, section, encoding_)) return SplitRun(it, k, header->lineBegin);
      }
    }
  }
  return std::nullopt;
}

std::optional<Document::SegmentRef> Document::FindSection(std::string_view section) const {
  std::string folded = FoldName(section, encoding_);
  if (auto it = lookups_.find(folded); it != lookups_.end()) return it->second;
  const std::optional<SegmentRef> found =
      section.empty() ? FindTop() : FindSectionFrom(section, segments_.begin());
  lookups_.emplace(std::move(folded), found);
  return found;
}

std::optional<std::string_view> Document::Find(std::string_view section,
                                               std::string_view key) const {
  const auto found = FindSection(section);
  if (!found) return std::nullopt;
  std::optional<std::string_view> value;
  const auto& pieces = (*found)->pieces;
  ForEachBodyLine(
      pieces, (*found)->kind == Kind::kSection, [&](std::size_t k, const LineSpan& line) {
        LineInfo info =
            ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin), encoding_);
        if (!IsKeyLine(info) || !SameName(info.name, key, encoding_)) return true;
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
  ForEachBodyLine(
      pieces, (*found)->kind == Kind::kSection, [&](std::size_t k, const LineSpan& line) {
        LineInfo info =
            ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin), encoding_);
        if (info.kind == LineInfo::Kind::kKey) names.push_back(info.name);
        return true;
      });
  return names;
}

std::vector<std::string_view> Document::SectionNames() const {
  std::vector<std::string_view> names;
  for (const Segment& segment : segments_) {
    if (segment.kind == Kind::kSection) {
      names.push_back(segment.name);
      continue;
    }
    if (segment.kind == Kind::kTop) continue;
    for (const Piece& piece : segment.pieces)
      for (auto header = FindHeader(piece.text, 0, encoding_); header;
           header = FindHeader(piece.text, header->textEnd, encoding_))
        names.push_back(header->name);
  }
  return names;
}

void Document::Set(std::string_view section, std::string_view key, std::string_view rawValue) {
  const std::string value = FileForm(rawValue);
  if (const auto found = FindSection(section)) SetInSection(**found, key, rawValue, value);
  else AddSection(section, key, value);
}

void Document::AddSection(std::string_view section, std::string_view key, std::string_view value) {
  std::string text;
  if (section.empty()) {
    // The top, at the start: before a file's first LF, a CR break would join it.
    const bool lfFollows =
        !segments_.empty() && segments_.front().pieces.front().text.front() == '\n';
    text.append(key).append("=").append(value).append(lfFollows && lineBreak_ == "\r" ? "\r\n"
                                                                                      : lineBreak_);
    PieceBuilder added;
    added.Own(std::move(text));
    segments_.push_front(Segment{Kind::kTop, {}, added.Take()});
    lookups_[""] = segments_.begin();
    return;
  }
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
    Reshape(lastSegment, ended.Take());
  }
  // A lead byte at the name's end would take the ']' for its trail byte: a blank keeps them
  // apart, and reading drops it.
  const bool loneLead = encoding_ == Encoding::kShiftJis && text::EndsInLoneLeadByte(section);
  text.append("[").append(section).append(loneLead ? " ]" : "]").append(lineBreak_);
  text.append(key).append("=").append(value).append(lineBreak_);
  PieceBuilder added;
  added.Own(std::move(text));
  Segment segment{Kind::kSection, {}, {}};
  Reshape(segment, added.Take());
  segments_.push_back(std::move(segment));
  lookups_[FoldName(section, encoding_)] = std::prev(segments_.end());
}

void Document::SetInSection(Segment& target, std::string_view key, std::string_view rawValue,
                            std::string_view value) {
  const std::vector<Piece>& pieces = target.pieces;
  const bool header = target.kind == Kind::kSection;
  // The line after which a new key goes: the last key line, or the header; none: the start.
  std::optional<std::pair<std::size_t, LineSpan>> after;
  if (header) {
    LineReader reader(pieces.front().text);
    after.emplace(0, LineSpan{});
    reader.Next(after->second);
  }
  std::optional<std::pair<std::size_t, LineSpan>> match;
  LineInfo matched;
  ForEachBodyLine(pieces, header, [&](std::size_t k, const LineSpan& line) {
    LineInfo info =
        ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin), encoding_);
    if (!IsKeyLine(info)) return true;
    if (!SameName(info.name, key, encoding_)) {
      after.emplace(k, line);
      return true;
    }
    match.emplace(k, line);
    matched = info;
    return false;
  });
  if (!match) {
    std::string line;
    line.append(key).append("=").append(value);
    Reshape(target, WithLineAfter(pieces, after, line));
    return;
  }
  const bool nameOnly = matched.kind == LineInfo::Kind::kNameOnly;
  // A line that already reads as the value stays as it is, quotes and blanks included.
  if (!nameOnly && matched.value == rawValue) return;
  Reshape(target,
          WithValue(pieces, match->first, match->second, matched.valueBegin, nameOnly, value));
}

std::vector<Document::Piece> Document::WithValue(const std::vector<Piece>& pieces, std::size_t k,
                                                 const LineSpan& line, std::size_t valueBegin,
                                                 bool nameOnly, std::string_view value) {
  // In place: the line keeps its key as written, the blanks before the value and its break.
  PieceBuilder edited;
  const std::string_view text = pieces[k].text;
  for (std::size_t j = 0; j < k; ++j) edited.Whole(pieces[j]);
  edited.View(pieces[k], 0, line.begin);
  std::string changed(text.substr(line.begin, valueBegin));
  if (nameOnly) changed.append("=");  // a name-only line gets its value
  changed.append(value).append(text.substr(line.textEnd, line.end - line.textEnd));
  edited.Own(std::move(changed));
  edited.View(pieces[k], line.end, text.size());
  for (std::size_t j = k + 1; j < pieces.size(); ++j) edited.Whole(pieces[j]);
  return edited.Take();
}

std::vector<Document::Piece> Document::WithLineAfter(
    const std::vector<Piece>& pieces, const std::optional<std::pair<std::size_t, LineSpan>>& after,
    std::string_view keyLine) const {
  const std::size_t k = after ? after->first : 0;
  const LineSpan at = after ? after->second : LineSpan{};
  // In a file of CR breaks, a CR before an empty line ended by LF would read as one CR LF
  // break and swallow that line.
  const bool lfFollows = ByteAfter(pieces, k, at.end) == '\n';
  std::string line(keyLine);
  line.append(lfFollows && lineBreak_ == "\r" ? "\r\n" : lineBreak_);
  PieceBuilder edited;
  for (std::size_t j = 0; j < k; ++j) edited.Whole(pieces[j]);
  edited.View(pieces[k], 0, at.end);
  if (after && at.end == at.textEnd) {
    // The last line of the file, without a break: it gets one before the new line.
    edited.ExtendLastLine(lineBreak_ + line);
  } else {
    edited.Own(std::move(line));
  }
  edited.View(pieces[k], at.end, pieces[k].text.size());
  for (std::size_t j = k + 1; j < pieces.size(); ++j) edited.Whole(pieces[j]);
  return edited.Take();
}

void Document::Delete(std::string_view section, std::string_view key) {
  // Every section of the name, as a later one that holds the key would be read after the first;
  // for "" the top and, as on Windows, the sections of `[]` headers, which no read finds.
  std::vector<SegmentRef> targets;
  const auto first = FindSection(section);
  if (first) targets.push_back(*first);
  for (auto at = FindSectionFrom(section, first ? std::next(*first) : segments_.begin()); at;
       at = FindSectionFrom(section, std::next(*at)))
    targets.push_back(*at);
  for (const SegmentRef target : targets) DeleteIn(target, key);
}

void Document::DeleteIn(SegmentRef target, std::string_view key) {
  const std::vector<Piece>& pieces = target->pieces;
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
  ForEachBodyLine(pieces, target->kind == Kind::kSection, [&](std::size_t k, const LineSpan& line) {
    LineInfo info =
        ClassifyLine(pieces[k].text.substr(line.begin, line.textEnd - line.begin), encoding_);
    if (!IsKeyLine(info) || !SameName(info.name, key, encoding_)) return true;
    keepUpTo(k, line.begin);
    keptUpTo = line.end;
    // A CR left before an empty line ended by LF would read as one CR LF break and swallow
    // that line: the line before ends in CR LF instead.
    if (kept.LastByte() == '\r' && ByteAfter(pieces, k, line.end) == '\n')
      kept.ExtendLastLine("\n");
    removed = true;
    return true;
  });
  if (!removed) return;
  keepUpTo(pieces.size() - 1, pieces.back().text.size());
  std::vector<Piece> rest = kept.Take();
  if (rest.empty()) {
    Erase(target);  // only a top can be left without lines
    return;
  }
  Reshape(*target, std::move(rest));
}

void Document::DeleteSection(std::string_view section) {
  if (const auto found = FindSection(section)) Erase(*found);
}

void Document::Erase(SegmentRef gone) {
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
