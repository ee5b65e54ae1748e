#include "profile_differences.h"

#include <iconv.h>

#include <algorithm>

#include "batch.h"
#include "tests/support/shown_bytes.h"

namespace qelt::compare {
namespace {

// The names of the listed differences (tests/wine/differences.txt, area "profile").
constexpr const char* kNotCp932 = "bytes that are no code page 932 characters kept";
constexpr const char* kCutValue = "a cut value ends on a character boundary";
constexpr const char* kCutList = "a cut list of names ends with two NULs";
constexpr const char* kEmptyList = "an empty list of names is two NULs";
constexpr const char* kQuotedWrite = "values that would lose blanks or quotes written quoted";
constexpr const char* kDuplicatesDeleted = "every duplicate deleted";
constexpr const char* kEmptyKeyName = "a line that begins with '=' names no key";
constexpr const char* kCutQuoted = "a text in quotes cut after its quotes are off";
constexpr const char* kFlush = "writes saved at the flush";
constexpr const char* kDeletedEverywhere = "a key deleted from every section of its name";
constexpr const char* kBreakRefused = "a value holding a line break refused";
constexpr const char* kKeyRefused = "a key that would not read back refused";
constexpr const char* kCommentNoKey = "a comment line is no key";
constexpr const char* kListDefault = "a default read as a list ends with two NULs";
constexpr const char* kInt16 = "GetProfileInt reads 16 bits";
constexpr const char* kEmptyHeaderKept = "a [] header kept";
constexpr const char* kUtf8NotCp932 = "a UTF-8 file's bytes that are no code page 932 characters";

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A header line whose name is empty: Windows writes the file again without it.
bool HasEmptyHeader(const std::string& file) {
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find_first_of("\r\n", at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    const std::size_t open = line.find_first_not_of(" \t");
    if (open != std::string::npos && line[open] == '[') {
      const std::size_t close = line.find_first_not_of(" \t", open + 1);
      if (close != std::string::npos && line[close] == ']') return true;
    }
    at = end + 1;
  }
  return false;
}

// Two headers of one name, case ignored (ASCII names are enough for the generated ones).
bool HasDuplicateSection(const std::string& file) {
  std::set<std::string> seen;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find_first_of("\r\n", at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    at = end + 1;
    const std::size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '[') continue;
    for (char& ch : line)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (!seen.insert(line.substr(open)).second) return true;
  }
  return false;
}

// A line whose first byte after blanks is '=' or a NUL: Windows reads it as a key with an empty
// name.
bool HasEmptyKeyLine(const std::string& file) {
  bool lineStart = true;
  for (char c : file) {
    if (c == '\r' || c == '\n') {
      lineStart = true;
    } else if (lineStart && (c == '=' || c == '\0')) {  // a name that ends before it begins
      return true;
    } else if (c != ' ' && c != '\t' && c != '\v' && c != '\f') {
      lineStart = false;
    }
  }
  return false;
}

// True when the bytes go from the codeset `from` to `to` and back unchanged.
bool RoundTrips(const std::string& bytes, const char* from, const char* to) {
  iconv_t there = iconv_open(to, from), back = iconv_open(from, to);
  bool same = false;
  if (there != reinterpret_cast<iconv_t>(-1) && back != reinterpret_cast<iconv_t>(-1)) {
    std::string source = bytes, middle(bytes.size() * 4 + 8, '\0'), end(bytes.size() * 4 + 8, '\0');
    char* sp = source.data();
    char* mp = middle.data();
    std::size_t sl = source.size(), ml = middle.size();
    if (iconv(there, &sp, &sl, &mp, &ml) != static_cast<std::size_t>(-1) && sl == 0) {
      char* mp2 = middle.data();
      std::size_t ml2 = middle.size() - ml;
      char* ep = end.data();
      std::size_t el = end.size();
      if (iconv(back, &mp2, &ml2, &ep, &el) != static_cast<std::size_t>(-1) && ml2 == 0)
        same = std::string(end.data(), end.size() - el) == bytes;
    }
  }
  if (there != reinterpret_cast<iconv_t>(-1)) iconv_close(there);
  if (back != reinterpret_cast<iconv_t>(-1)) iconv_close(back);
  return same;
}

// True when the bytes go to UTF-16 and back through code page 932 unchanged, as Windows reads
// a file (through Unicode) without replacing anything.
bool RoundTripsCp932(const std::string& bytes) {
  return bytes.empty() || RoundTrips(bytes, "CP932", "UTF-16LE");
}

// True when a file with a byte-order mark is well-formed UTF-8 whose every character code page
// 932 has, or is a Latin-1 one that it reads as its best fit: Windows then reads it as the
// stand-in does.
bool Utf8InCp932(const std::string& file) {
  std::string body = file.substr(kBom.size());
  // Latin-1 (U+00A0 to U+00FF: C2 or C3 and a continuation byte) out of the way.
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]), d = static_cast<unsigned char>(body[i + 1]);
    if ((c == 0xC3 || (c == 0xC2 && d >= 0xA0)) && (d & 0xC0) == 0x80) body.replace(i, 2, "x");
  }
  return body.empty() || RoundTrips(body, "UTF-8", "CP932");
}

struct ReadResult {
  long result = 0;
  std::string bytes;
};

ReadResult ParseRead(const std::string& line) {
  ReadResult r;
  const std::vector<std::string> w = Words(line);
  if (w.size() == 2) {
    r.result = std::stol(w[0]);
    r.bytes = w[1] == "-" ? std::string() : Unhex(w[1]);
  }
  return r;
}

// A read's words: SECTION KEY DEFAULT SIZE, whichever call it is.
struct ReadCall {
  MaybeText section, key, fallback;
  int size = 0;
};

ReadCall ParseReadCall(const std::vector<std::string>& w) {
  const std::size_t at = w[0] == "get" ? 2 : 1;
  return {FromWord(w[at]), FromWord(w[at + 1]), FromWord(w[at + 2]), std::stoi(w[at + 3])};
}

bool HoldsLineBreak(const MaybeText& text) {
  return text && text->find_first_of("\r\n") != std::string::npos;
}

// Without the bytes Windows left unwritten and the NULs at the end.
std::string Content(std::string bytes, bool dropUnwritten) {
  if (dropUnwritten)
    bytes.erase(std::remove(bytes.begin(), bytes.end(), static_cast<char>(kUnwritten)), bytes.end());
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

bool NeedsQuotes(const std::string& value) {
  if (value.empty()) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(value.front()) || blank(value.back()) ||
         (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''));
}

// What explains one read's disagreement, or nothing.
std::string ExplainRead(const ReadCall& call, const ReadResult& windows, const ReadResult& standIn,
                        const std::string& file) {
  const bool list = !call.section || !call.key;
  // Windows lists the empty names; when one comes first, it returns the default instead.
  if (list && call.key == std::nullopt && call.section && HasEmptyKeyLine(file)) return kEmptyKeyName;
  if (list && windows.bytes == std::string(1, '\0') && standIn.bytes == std::string(2, '\0') &&
      windows.result == 0 && standIn.result == 0)
    return kEmptyList;
  // A default in place of a list: Windows ends it with one NUL.
  if (list && call.section && windows.result == standIn.result &&
      windows.bytes.size() + 1 == standIn.bytes.size() && standIn.bytes == windows.bytes + '\0')
    return kListDefault;
  // A text cut by the buffer: Windows may leave the half of a double-byte character unwritten
  // (and count it), or end a cut list with a single NUL; the texts agree otherwise.
  // A buffer of two bytes holds no name of a section's keys: both give the default instead, so
  // such a read is never a cut list.
  const bool cut = windows.result >= call.size - 2 && !(list && call.section && call.size <= 2);
  if (cut && Content(windows.bytes, true) == Content(standIn.bytes, false)) return list ? kCutList : kCutValue;
  if (cut && list) {
    // The last name cut on a character boundary, shorter by the half character.
    const std::string w = Content(windows.bytes, true), s = Content(standIn.bytes, false);
    // Or the whole list but its final NUL, where the stand-in cut the last name.
    if (w.size() <= s.size() + 3 && w.starts_with(s)) return kCutList;
  }
  // The default in place of a key list too short for a name, cut as a value.
  if (list && call.section && call.size <= 2 && !cut &&
      Content(windows.bytes, true) == Content(standIn.bytes, false))
    return kCutValue;
  // A text in quotes: the stand-in takes them off and then cuts; Windows cuts first, so its
  // text is shorter by the opening quote. So is a default given for a list of keys.
  if (!list || call.section) {
    const std::string w = Content(windows.bytes, true), s = Content(standIn.bytes, false);
    if (s.starts_with(w) && s.size() - w.size() <= 2 && s.size() + 3 >= static_cast<std::size_t>(call.size))
      return kCutQuoted;
  }
  if (cut && !list) {
    const std::string w = Content(windows.bytes, true), s = Content(standIn.bytes, false);
    if (w.size() == s.size() + 1 && w.starts_with(s)) return kCutValue;
  }
  return {};
}

std::string Report(const ProfileCase& c, const std::vector<std::string>& calls,
                   const std::vector<std::string>& windows, const std::vector<std::string>& standIn,
                   std::size_t first) {
  std::string out = "case " + std::to_string(c.number) + " (seed " + std::to_string(c.seed) +
                    ")\n  file: \"" + qelt::testing::Shown(c.file.substr(0, 3000)) +
                    (c.file.size() > 3000 ? "\"..." : "\"") + "\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    out += (i == first ? "  >> " : "     ") + Readable(calls[i]).substr(0, 200) + "\n";
    const std::string& w = i < windows.size() ? windows[i] : "(none)";
    const std::string& s = i < standIn.size() ? standIn[i] : "(none)";
    if (w == s) {
      out += "        both:     " + w.substr(0, 200) + "\n";
    } else {
      out += "        Windows:  " + w.substr(0, 200) + "\n";
      out += "        stand-in: " + s.substr(0, 200) + "\n";
    }
  }
  return out;
}

}  // namespace

CaseVerdict CompareCase(const ProfileCase& c, const std::vector<std::string>& windows,
                        const std::vector<std::string>& standIn) {
  CaseVerdict verdict;
  std::vector<std::string> calls;  // the calls that print a result
  const bool bom = c.file.starts_with(kBom);
  bool notCp932 = bom ? false : !RoundTripsCp932(c.file);
  const bool utf8NotCp932 = bom && !Utf8InCp932(c.file);
  for (const std::string& call : c.calls) {
    if (call.rfind("put ", 0) == 0 || call.rfind("mkdir ", 0) == 0) continue;  // no result
    calls.push_back(call);
    // The texts of the call: after the name of the call and its file, before a read's size.
    const std::vector<std::string> words = Words(call);
    const bool read = words[0] == "get" || words[0] == "getp";
    for (std::size_t i = 1; i + (read ? 1 : 0) < words.size(); ++i) {
      const MaybeText text = words[i].find(':') == std::string::npos ? FromWord(words[i]) : std::nullopt;
      if (text && !RoundTripsCp932(*text)) notCp932 = true;
    }
  }
  verdict.calls = static_cast<int>(calls.size());
  bool quotedWrite = false, deleted = false, written = false;
  std::string refused;  // the listed difference of a write the stand-in refused
  std::size_t first = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::vector<std::string> words = Words(calls[i]);
    const std::string w = i < windows.size() ? windows[i] : "(none)";
    const std::string s = i < standIn.size() ? standIn[i] : "(none)";
    if (words[0] == "set" && words.size() == 5) {
      const MaybeText value = FromWord(words[4]);
      if (value && NeedsQuotes(*value)) quotedWrite = true;
      if (!value) deleted = true;
    }
    if (words[0] == "setp" && words.size() == 4) {
      const MaybeText value = FromWord(words[3]);
      if (value && NeedsQuotes(*value)) quotedWrite = true;
      if (!value) deleted = true;
    }
    // Windows writes the file again at each write.
    if (words[0] == "set" || words[0] == "setp") written = true;
    if (w == s) continue;
    std::string why;
    if (notCp932) {
      // Windows reads the file through Unicode: such bytes come back as other characters, and
      // a lead byte takes the '=' or blank after it into its character.
      why = kNotCp932;
    } else if (words[0] == "flush" && w == "0" && s == "1") {
      why = kFlush;
    } else if ((words[0] == "set" || words[0] == "setp") && w == "1" && s == "0" &&
               HoldsLineBreak(FromWord(words.back()))) {
      why = refused = kBreakRefused;
    } else if ((words[0] == "set" || words[0] == "setp") && w == "1" && s == "0") {
      why = refused = kKeyRefused;
    } else if (words[0] == "geti" || words[0] == "getpi") {
      const bool numbers = !w.empty() && !s.empty() &&
                           w.find_first_not_of("0123456789") == std::string::npos &&
                           s.find_first_not_of("0123456789") == std::string::npos;
      if (numbers && std::stoull(w) % 65536 == std::stoull(s)) why = kInt16;
    } else if (words[0] == "get" || words[0] == "getp") {
      const ReadCall call = ParseReadCall(words);
      why = ExplainRead(call, ParseRead(w), ParseRead(s), c.file);
      const std::size_t first =
          call.key ? call.key->find_first_not_of(" \t\v\f\r\n") : std::string::npos;
      if (why.empty() && first != std::string::npos && (*call.key)[first] == ';')
        why = kCommentNoKey;
      // Windows finds a line that begins with '=' by the empty name.
      if (why.empty() && call.key && first == std::string::npos && HasEmptyKeyLine(c.file))
        why = kEmptyKeyName;
    }
    // After such a write or on such a file, reads differ as the listed difference says.
    if (why.empty() && words[0].starts_with("get")) {
      if (utf8NotCp932) why = kUtf8NotCp932;
      else if (!refused.empty()) why = refused;
      else if (quotedWrite) why = kQuotedWrite;
      else if (written && HasEmptyHeader(c.file)) why = kEmptyHeaderKept;
      else if (deleted) why = HasDuplicateSection(c.file) ? kDeletedEverywhere : kDuplicatesDeleted;
    }
    if (!why.empty()) {
      verdict.differences.insert(why);
      continue;
    }
    first = i;
    break;
  }
  if (first < calls.size() || !verdict.differences.empty())
    verdict.report = Report(c, calls, windows, standIn, first);
  if (first < calls.size()) verdict.unexplained = verdict.report;
  return verdict;
}

}  // namespace qelt::compare
