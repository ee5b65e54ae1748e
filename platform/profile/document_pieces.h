// How a document's segments are rebuilt from their pieces, for the files of the document.
#ifndef QELTCFG_PLATFORM_PROFILE_DOCUMENT_PIECES_H
#define QELTCFG_PLATFORM_PROFILE_DOCUMENT_PIECES_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile/document.h"
#include "platform/profile/lines.h"

namespace qelt::profile {

// Builds a segment's new pieces from parts of the old ones and lines of its own; views that
// follow each other in memory become one piece.
class Document::PieceBuilder {
 public:
  void View(const Piece& piece, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::string_view text = piece.text.substr(from, to - from);
    if (!pieces_.empty() && pieces_.back().owner == piece.owner &&
        pieces_.back().text.data() + pieces_.back().text.size() == text.data()) {
      pieces_.back().text =
          std::string_view(pieces_.back().text.data(), pieces_.back().text.size() + text.size());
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

}  // namespace qelt::profile

#endif
