// The key lines of a document's sections: found, set and removed.
#include <algorithm>
#include <cstring>

#include "platform/profile/document.h"
#include "platform/profile/document_pieces.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

// Calls `visit(piece, line)` for each line of a segment (after its header line, if it has
// one) that may hold `key`, in order, until it returns false: those whose first byte that is
// no blank is the key's first, ASCII case ignored. No other line can, and no key line has an
// empty name.
template <typename Pieces, typename Visit>
void ForEachLineOfKey(const Pieces& pieces, bool header, std::string_view key, Visit visit) {
  if (key.empty()) return;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    LinesStartingWith lines(pieces[k].text, key.front());
    LineSpan line;
    while (lines.Next(line)) {
      if (header && k == 0 && line.begin == 0) continue;
      if (!visit(k, line)) return;
    }
  }
}

// The last key line of a segment (after its header line, if it has one): its piece and line,
// found from the end; none when it has none.
template <typename Pieces>
std::optional<std::pair<std::size_t, LineSpan>> LastKeyLine(const Pieces& pieces, bool header,
                                                            Encoding encoding) {
  for (std::size_t k = pieces.size(); k-- > 0;) {
    ReverseLineReader lines(pieces[k].text);
    LineSpan line;
    while (lines.Previous(line)) {
      if (header && k == 0 && line.begin == 0) return std::nullopt;
      const std::string_view text = pieces[k].text.substr(line.begin, line.textEnd - line.begin);
      if (IsKeyLine(ClassifyLine(text, encoding))) return std::make_pair(k, line);
    }
  }
  return std::nullopt;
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

// Where piece `k` begins in the segment's bytes.
template <typename Pieces>
std::size_t PieceOffset(const Pieces& pieces, std::size_t k) {
  std::size_t offset = 0;
  for (std::size_t j = 0; j < k; ++j) offset += pieces[j].text.size();
  return offset;
}

}  // namespace

std::optional<Document::KeyLine> Document::FirstKeyLine(Segment& segment,
                                                        std::string_view key) const {
  const std::vector<Piece>& pieces = segment.pieces;
  auto keyLine = [&](std::size_t k, const LineSpan& line) {
    const std::string_view text = pieces[k].text.substr(line.begin, line.textEnd - line.begin);
    return KeyLine{k, line, ClassifyLine(text, encoding_)};
  };
  std::string folded = FoldName(key, encoding_);
  if (const auto known = segment.keys.find(folded); known != segment.keys.end()) {
    if (!known->second) return std::nullopt;
    std::size_t k = 0, begin = *known->second;
    while (k < pieces.size() && begin >= pieces[k].text.size()) begin -= pieces[k++].text.size();
    LineSpan line;
    if (k < pieces.size() && LineReader(pieces[k].text, begin).Next(line)) return keyLine(k, line);
    segment.keys.erase(known);  // beyond the segment: never kept so, but then searched for
  }
  std::optional<KeyLine> found;
  ForEachLineOfKey(
      pieces, segment.kind == Kind::kSection, key, [&](std::size_t k, const LineSpan& line) {
        KeyLine candidate = keyLine(k, line);
        if (!IsKeyLine(candidate.info) || !SameName(candidate.info.name, key, encoding_))
          return true;
        found = candidate;
        return false;
      });
  std::optional<std::size_t> begin;
  if (found) begin = PieceOffset(pieces, found->piece) + found->line.begin;
  segment.keys.emplace(std::move(folded), begin);
  return found;
}

void Document::Edit(Segment& segment, std::vector<Piece> pieces, std::size_t from,
                    std::string_view edited) const {
  KeyLines keys = std::move(segment.keys);
  const auto moved =
      static_cast<std::ptrdiff_t>(PieceOffset(pieces, pieces.size())) -
      static_cast<std::ptrdiff_t>(PieceOffset(segment.pieces, segment.pieces.size()));
  Reshape(segment, std::move(pieces));
  for (auto& [name, begin] : keys)
    if (begin && *begin >= from)
      *begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*begin) + moved);
  if (!edited.empty()) keys.erase(FoldName(edited, encoding_));
  segment.keys = std::move(keys);
}

std::optional<std::string_view> Document::Find(std::string_view section,
                                               std::string_view key) const {
  const auto found = FindSection(section);
  if (!found) return std::nullopt;
  const std::optional<KeyLine> line = FirstKeyLine(**found, key);
  // A name-only line found first answers with nothing, so that the default is read.
  if (!line || line->info.kind != LineInfo::Kind::kKey) return std::nullopt;
  return line->info.value;
}

void Document::Set(std::string_view section, std::string_view key, std::string_view rawValue) {
  const std::string value = FileForm(rawValue);
  if (const auto found = FindSection(section)) SetInSection(**found, key, rawValue, value);
  else AddSection(section, key, value);
}

void Document::SetInSection(Segment& target, std::string_view key, std::string_view rawValue,
                            std::string_view value) {
  const std::vector<Piece>& pieces = target.pieces;
  const bool header = target.kind == Kind::kSection;
  const std::optional<KeyLine> match = FirstKeyLine(target, key);
  if (!match) {
    // The new key goes after the last key line, or after the header; none: at the start.
    auto after = LastKeyLine(pieces, header, encoding_);
    if (!after && header) {
      LineReader reader(pieces.front().text);
      after.emplace(0, LineSpan{});
      reader.Next(after->second);
    }
    const std::size_t at = after ? PieceOffset(pieces, after->first) + after->second.end : 0;
    std::string line;
    line.append(key).append("=").append(value);
    Edit(target, WithLineAfter(pieces, after, line), at, key);
    return;
  }
  const bool nameOnly = match->info.kind == LineInfo::Kind::kNameOnly;
  // A line that already reads as the value stays as it is, quotes and blanks included.
  if (!nameOnly && match->info.value == rawValue) return;
  // The line keeps its place; the lines after it move.
  const std::size_t at = PieceOffset(pieces, match->piece) + match->line.begin;
  Edit(target,
       WithValue(pieces, match->piece, match->line, match->info.valueBegin, nameOnly, value),
       at + 1, {});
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
  ForEachLineOfKey(
      pieces, target->kind == Kind::kSection, key, [&](std::size_t k, const LineSpan& line) {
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

}  // namespace qelt::profile
