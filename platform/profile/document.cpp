#include "platform/profile/document.h"

#include <algorithm>
#include <cstring>

#include "platform/profile/document_pieces.h"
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

}  // namespace

Document::Document() : Document(std::make_shared<const std::string>()) {}

Document::Document(std::shared_ptr<const std::string> bytes)
    : Document(bytes, std::string_view(*bytes)) {}

Document::Document(std::shared_ptr<const void> owner, std::string_view text)
    : owner_(std::move(owner)), bytes_(text) {
  if (text.starts_with(kBom)) {
    bomSize_ = kBom.size();
    encoding_ = Encoding::kUtf8;
  }
  if (auto lineBreak = FirstLineBreak(text, bomSize_)) lineBreak_ = *lineBreak;
  if (text.size() > bomSize_)
    segments_.push_back(Segment{Kind::kRun, {}, {Piece{nullptr, text.substr(bomSize_)}}, {}});
}

void Document::Reshape(Segment& segment, std::vector<Piece> pieces) const {
  segment.pieces = std::move(pieces);
  segment.keys.clear();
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
  Segment found{Kind::kSection, {}, {}, {}};
  Reshape(found, section.Take());
  std::vector<Piece> rest = after.Take();
  run->pieces = before.Take();
  SegmentRef at = run;
  if (run->pieces.empty()) {
    *run = std::move(found);
  } else {
    at = segments_.insert(std::next(run), std::move(found));
  }
  if (!rest.empty()) segments_.insert(std::next(at), Segment{Kind::kRun, {}, std::move(rest), {}});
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
    return segments_.insert(first, Segment{Kind::kTop, {}, std::move(topPieces), {}});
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
      if (const auto header = FindNamedHeader(it->pieces[k].text, 0, section, encoding_))
        return SplitRun(it, k, header->lineBegin);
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
    segments_.push_front(Segment{Kind::kTop, {}, added.Take(), {}});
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
    // Bytes added at its end only: its lines begin where they did.
    std::size_t size = 0;
    for (const Piece& piece : lastSegment.pieces) size += piece.text.size();
    Edit(lastSegment, ended.Take(), size, {});
  }
  // A lead byte at the name's end would take the ']' for its trail byte: a blank keeps them
  // apart, and reading drops it.
  const bool loneLead = encoding_ == Encoding::kShiftJis && text::EndsInLoneLeadByte(section);
  text.append("[").append(section).append(loneLead ? " ]" : "]").append(lineBreak_);
  text.append(key).append("=").append(value).append(lineBreak_);
  PieceBuilder added;
  added.Own(std::move(text));
  Segment segment{Kind::kSection, {}, {}, {}};
  Reshape(segment, added.Take());
  segments_.push_back(std::move(segment));
  lookups_[FoldName(section, encoding_)] = std::prev(segments_.end());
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
  add(bytes_.substr(0, bomSize_));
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
