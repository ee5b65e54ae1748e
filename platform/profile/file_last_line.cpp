// A last line that another program is still writing stays last.
//
// When a file that changed after it was read ends in a line without a break, that line may
// be half written: "Theirs=", with "x" and its break to come. Lines that a save adds after it
// would give it a break of our own and split it, the rest becoming a line of its own. So the
// added lines go before it instead: key lines added to its section just before it, in the
// same section; a section added at the end just before the header of the line's section. The
// line then ends the file as it did, and the rest of it lands where it belongs.
#include <memory>
#include <string>
#include <string_view>

#include "platform/profile/document.h"
#include "platform/profile/file_io_internal.h"

namespace qelt::profile {
namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

std::size_t BreakLength(std::string_view text, std::size_t at) {
  if (at >= text.size() || !IsBreak(text[at])) return 0;
  return text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
}

// Where the first section header line of `lines` (whole lines) begins; npos when none.
std::size_t FirstHeader(std::string_view lines) {
  LineSpan line;
  for (LineReader reader(lines); reader.Next(line);) {
    if (ClassifyLine(lines.substr(line.begin, line.textEnd - line.begin)).kind == LineInfo::Kind::kSection)
      return line.begin;
  }
  return std::string_view::npos;
}

// Where the last section header line of `text` before `end` begins; npos when none.
std::size_t LastHeaderBefore(std::string_view text, std::size_t end) {
  std::size_t found = std::string_view::npos;
  LineSpan line;
  for (LineReader reader(text.substr(0, end)); reader.Next(line);) {
    if (ClassifyLine(text.substr(line.begin, line.textEnd - line.begin)).kind == LineInfo::Kind::kSection)
      found = line.begin;
  }
  return found;
}

}  // namespace

void KeepUnfinishedLastLine(SaveContent& content) {
  if (!content.changedSinceRead || content.unchanged) return;
  std::string disk;
  for (std::string_view piece : content.old) disk += piece;
  if (disk.empty() || IsBreak(disk.back())) return;
  const std::size_t lastStart = disk.find_last_of("\r\n") + 1;  // npos + 1: the only line
  const std::string_view last = std::string_view(disk).substr(lastStart);

  std::string text;
  for (std::string_view piece : content.pieces) text += piece;
  // The unfinished line, given a break by the save and followed by the lines it added.
  std::size_t at = text.rfind(last);
  while (at != std::string::npos && ((at > 0 && !IsBreak(text[at - 1])) || BreakLength(text, at + last.size()) == 0))
    at = at == 0 ? std::string::npos : text.rfind(last, at - 1);
  if (at == std::string::npos) return;
  const std::size_t addedStart = at + last.size() + BreakLength(text, at + last.size());
  const std::string_view added = std::string_view(text).substr(addedStart);
  if (added.empty() || !IsBreak(added.back())) return;

  // Added keys of the line's own section go right before it; an added section goes before the
  // header of the line's section, which needs one.
  const std::size_t header = FirstHeader(added);
  std::string_view keys = added.substr(0, header == std::string_view::npos ? added.size() : header);
  const std::string_view sections = header == std::string_view::npos ? std::string_view() : added.substr(header);
  // The blank line that the save puts before a new section then separates it from the next.
  std::string_view blank;
  if (!sections.empty() && keys.find_first_not_of("\r\n") == std::string_view::npos) std::swap(blank, keys);
  const std::size_t ownHeader = sections.empty() ? 0 : LastHeaderBefore(text, at);
  if (ownHeader == std::string_view::npos) return;  // no header before it: a section cannot go in between

  auto moved = std::make_shared<std::string>();
  moved->reserve(text.size());
  moved->append(text, 0, ownHeader);
  moved->append(sections);
  moved->append(blank);
  moved->append(text, ownHeader, at - ownHeader);
  moved->append(keys);
  moved->append(last);
  content.owned = moved;
  content.pieces = {*moved};
}

}  // namespace qelt::profile
