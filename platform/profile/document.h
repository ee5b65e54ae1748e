// A profile file held as its bytes: read as Windows reads it, edited line by line.
//
// The document is a list of segments, each made of pieces of whole lines: views of the file as
// read, or lines of the document's own where an edit changed or added them. A segment is a
// section, from its header line up to the next header, or a run of bytes not looked into yet.
// At first the whole file is one run; a section is taken out of its run when a name asks for
// it. So opening a file costs nothing per section, a file of many sections is searched only as
// far as the names asked about, an edit copies only the lines it changes, and every byte that
// no edit touches is written back as it was read.
#ifndef QELTCFG_PLATFORM_PROFILE_DOCUMENT_H
#define QELTCFG_PLATFORM_PROFILE_DOCUMENT_H

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile/lines.h"

namespace qelt::profile {

class Document {
 public:
  Document();
  explicit Document(std::shared_ptr<const std::string> bytes);
  // The answers kept about sections point into the document's own list, which a move hands
  // over whole (std::list keeps its elements, and no answer holds its end); a copy would not.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  // Section "" is the lines before the first header, as Windows has it: read and written
  // there, with no header line.
  //
  // The value of the first `key` in the first section named `section`, case ignored; none
  // when its first line is a name only.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  // The key names of that section in file order; none: no section. A name that the section
  // holds twice is listed twice, as Windows lists it (a reader of it finds the first).
  std::optional<std::vector<std::string_view>> KeyNames(std::string_view section) const;
  // The section names in file order, every header's, duplicates too, as Windows lists them.
  std::vector<std::string_view> SectionNames() const;

  // Sets the value on the line of the key's first occurrence (a name-only line gets '=' and
  // the value), or adds `key=value` after the section's last key line (after its header when
  // it has none; section "": at the top of the file), or adds the section at the end of the
  // file.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key (name-only lines too) in every section of that name (for "",
  // in the sections of `[]` headers too, as Windows does).
  void Delete(std::string_view section, std::string_view key);
  // Removes the first section of that name, header and all.
  void DeleteSection(std::string_view section);

  // UTF-8 for a file that begins with a UTF-8 byte-order mark; its names and values are
  // given and found in UTF-8.
  Encoding encoding() const { return encoding_; }

  // The whole file as it now stands, as runs of bytes: each run of untouched sections is one
  // piece of the file as read, so that a save writes a few large pieces and copies nothing.
  std::vector<std::string_view> Pieces() const;
  std::string Bytes() const;

 private:
  // Whole lines: of the file as read (no owner) or of the document's own.
  struct Piece {
    std::shared_ptr<const std::string> owner;
    std::string_view text;
  };
  // kRun: bytes not looked into yet. kSection: from a header line to the next header.
  // kTop: the lines before the first header, which are section "".
  enum class Kind { kRun, kSection, kTop };
  struct Segment {
    Kind kind = Kind::kRun;
    std::string_view name;  // a section's name, in its header line
    std::vector<Piece> pieces;
  };
  // Every segment but the first begins with a header line; so only a first run can hold the
  // top, and a top is always first.
  class PieceBuilder;
  using SegmentList = std::list<Segment>;
  using SegmentRef = SegmentList::iterator;

  // The first section of that name, taken out of its run if need be; nullopt when none.
  std::optional<SegmentRef> FindSection(std::string_view section) const;
  // The same, from `from` on, without the answers kept; "" finds the sections of `[]` headers.
  std::optional<SegmentRef> FindSectionFrom(std::string_view section, SegmentRef from) const;
  // The top, taken out of the first run if need be; nullopt when the file has no lines there.
  std::optional<SegmentRef> FindTop() const;
  // Adds a section at the end of the file, or the top at its start.
  void AddSection(std::string_view section, std::string_view key, std::string_view value);
  void SetInSection(Segment& target, std::string_view key, std::string_view rawValue,
                    std::string_view value);
  // The pieces with the value on the key line at `line` of piece `k`.
  static std::vector<Piece> WithValue(const std::vector<Piece>& pieces, std::size_t k,
                                      const LineSpan& line, std::size_t valueBegin, bool nameOnly,
                                      std::string_view value);
  // The pieces with `keyLine` (no break) after line `line` of piece `k`, or at the start.
  std::vector<Piece> WithLineAfter(const std::vector<Piece>& pieces,
                                   const std::optional<std::pair<std::size_t, LineSpan>>& after,
                                   std::string_view keyLine) const;
  // Removes the key's lines from one section; a top left without lines goes.
  void DeleteIn(SegmentRef target, std::string_view key);
  // Removes a segment and the answers that named it.
  void Erase(SegmentRef gone);
  // Takes the section whose header line begins at `headerBegin` of piece `piece` out of the
  // run `run`; the bytes before and after it stay runs.
  SegmentRef SplitRun(SegmentRef run, std::size_t piece, std::size_t headerBegin) const;
  // Gives a segment new pieces, and a section its name from their header line.
  void Reshape(Segment& segment, std::vector<Piece> pieces) const;

  std::shared_ptr<const std::string> bytes_;
  std::size_t bomSize_ = 0;
  Encoding encoding_ = Encoding::kShiftJis;
  std::string lineBreak_ = "\r\n";  // the break the file already uses; CR LF for a new file
  // Runs are split into sections as names ask for them, which changes no byte of the file.
  mutable SegmentList segments_;
  // The answers of FindSection so far, by folded name (nullopt: no such section).
  mutable std::unordered_map<std::string, std::optional<SegmentRef>> lookups_;
};

}  // namespace qelt::profile

#endif
