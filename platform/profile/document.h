// A profile file held as its bytes: read as Windows reads it, edited line by line.
//
// The document is a list of sections, each a run of the file's bytes from its header line up to
// the next header (the run before the first header is the preamble, which no name finds).
// Sections nobody edits stay views of the file as read; an edit copies only its own section.
// So every byte that no edit touches is written back as it was read.
#ifndef QELTCFG_PLATFORM_PROFILE_DOCUMENT_H
#define QELTCFG_PLATFORM_PROFILE_DOCUMENT_H

#include <cstddef>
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
  struct Section {
    std::shared_ptr<const std::string> edited;  // the section's own text once it is edited
    const std::string* store = nullptr;         // the file as read, or `edited`
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t nameBegin = 0;  // the name in the header line, counted from `begin`
    std::size_t nameSize = 0;
    bool preamble = false;
    std::string_view Text() const {
      return std::string_view(*store).substr(begin, end - begin);
    }
    std::string_view Name() const {
      return std::string_view(*store).substr(begin + nameBegin, nameSize);
    }
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The index of the first section of that name, or kNone.
  std::size_t FindSection(std::string_view section) const;
  void Replace(std::size_t index, std::string text);

  std::shared_ptr<const std::string> bytes_;
  std::size_t bomSize_ = 0;
  std::string lineBreak_ = "\r\n";  // the break the file already uses; CR LF for a new file
  std::vector<Section> sections_;   // sections_[0] is the preamble
  // The answers of FindSection so far, by folded name. A file of many sections is searched
  // for the names asked about, not indexed whole.
  mutable std::unordered_map<std::string, std::size_t> lookups_;
};

}  // namespace qelt::profile

#endif
