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

namespace qelt::profile {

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
  std::string_view name;     // section or key name, blanks around it dropped, up to a NUL
  std::string_view value;    // a key's value: cut at a NUL, blanks and a pair of quotes dropped
  std::size_t valueBegin = 0;  // where the key's value starts in the line, after '=' and blanks
                               // (kNameOnly: the line's end)
};
LineInfo ClassifyLine(std::string_view text);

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

  // The value of the first `key` in the first section named `section`, case ignored; none
  // when its first line is a name only.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  // The key names of that section in file order; none: no section. A name that the section
  // holds twice is listed twice, as Windows lists it (a reader of it finds the first).
  std::optional<std::vector<std::string_view>> KeyNames(std::string_view section) const;
  // The section names in file order, every header's, duplicates too, as Windows lists them.
  std::vector<std::string_view> SectionNames() const;

  // Sets the value on the line of the key's first occurrence (a name-only line gets '=' and
  // the value), or adds `key=value` after the section's last key line, or adds the section at
  // the end of the file.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key (name-only lines too) in the first section of that name.
  void Delete(std::string_view section, std::string_view key);
  // Removes the first section of that name, header and all.
  void DeleteSection(std::string_view section);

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
  struct Segment {
    bool section = false;
    std::string_view name;  // a section's name, in its header line
    std::vector<Piece> pieces;
  };
  class PieceBuilder;
  using SegmentList = std::list<Segment>;
  using SegmentRef = SegmentList::iterator;

  // The first section of that name, taken out of its run if need be; nullopt when none.
  std::optional<SegmentRef> FindSection(std::string_view section) const;
  // Takes the section whose header line begins at `headerBegin` of piece `piece` out of the
  // run `run`; the bytes before and after it stay runs.
  SegmentRef SplitRun(SegmentRef run, std::size_t piece, std::size_t headerBegin) const;
  // Gives a section new pieces, and its name from their header line.
  static void Reshape(Segment& section, std::vector<Piece> pieces);

  std::shared_ptr<const std::string> bytes_;
  std::size_t bomSize_ = 0;
  std::string lineBreak_ = "\r\n";  // the break the file already uses; CR LF for a new file
  // Runs are split into sections as names ask for them, which changes no byte of the file.
  mutable SegmentList segments_;
  // The answers of FindSection so far, by folded name (nullopt: no such section).
  mutable std::unordered_map<std::string, std::optional<SegmentRef>> lookups_;
};

}  // namespace qelt::profile

#endif
