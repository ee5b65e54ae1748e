// Fuzz target: any bytes as a profile file.
// Properties, first on the document in memory, then through the profile functions on a file:
//  - the sections and keys found are those of a plain line-by-line reading of the file;
//  - a file with no change, or with a key set to the text it already holds, is the input byte
//    for byte;
//  - setting a key changes only that key's line, adding a key or a section only adds its lines,
//    deleting a key or a section removes only its lines; each reads back as written;
//  - a read fills at most the buffer it is given, NUL-terminated, cut on a character boundary.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/document.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "platform/windows.h"
#include "tests/support/fuzz_windir.h"

namespace {

using qelt::profile::ClassifyLine;
using qelt::profile::Document;
using qelt::profile::Encoding;
using qelt::profile::LineInfo;
using qelt::text::EqualNoCase;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What the checks are about, printed with a failure: the section, key and value in use.
std::string g_context;

// Bytes made readable: controls and bytes above 0x7E as \xNN.
std::string Shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, static_cast<char>(c)) : hex;
  }
  return out;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n%s\n", what, g_context.c_str());
    std::abort();
  }
}

struct Line {
  std::string_view text;
  std::string_view lineBreak;
  bool operator==(const Line&) const = default;
};

// CR LF, LF and CR each end a line; a last line without a break is a line.
std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.push_back({bytes.substr(i), {}});
      break;
    }
    const std::size_t next = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    lines.push_back({bytes.substr(i, end - i), bytes.substr(end, next - end)});
    i = next;
  }
  return lines;
}

// The file read plainly, one line at a time: the reference the document is held against.
struct Reading {
  std::string_view bom;
  std::vector<Line> lines;
  std::vector<LineInfo> infos;
  struct Section {
    std::string_view name;
    std::size_t header;  // line index of the header; lines (header, end) are its body
    std::size_t end;
  };
  std::vector<Section> sections;

  explicit Reading(std::string_view bytes) {
    if (bytes.starts_with(kBom)) bom = bytes.substr(0, kBom.size());
    const Encoding encoding = bom.empty() ? Encoding::kShiftJis : Encoding::kUtf8;
    lines = SplitLines(bytes.substr(bom.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      infos.push_back(ClassifyLine(lines[i].text, encoding));
      if (infos[i].kind == LineInfo::Kind::kSection) {
        if (!sections.empty()) sections.back().end = i;
        sections.push_back({infos[i].name, i, lines.size()});
      }
    }
  }

  // A `[]` header names nothing: "" is the lines before the first header, which the unit
  // tests hold to.
  const Section* FirstSection(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const Section& s : sections)
      if (EqualNoCase(s.name, name)) return &s;
    return nullptr;
  }
  // The key's lines in every section of the section's name, as a delete removes them.
  std::vector<std::size_t> KeyLinesOfEvery(const Section& first, std::string_view key) const {
    std::vector<std::size_t> found;
    for (const Section& s : sections)
      if (EqualNoCase(s.name, first.name))
        for (std::size_t i : KeyLines(s, key)) found.push_back(i);
    return found;
  }
  // Line indices of the key's lines in the section's body, name-only lines too.
  std::vector<std::size_t> KeyLines(const Section& s, std::string_view key) const {
    std::vector<std::size_t> found;
    for (std::size_t i = s.header + 1; i < s.end; ++i)
      if ((infos[i].kind == LineInfo::Kind::kKey || infos[i].kind == LineInfo::Kind::kNameOnly) &&
          EqualNoCase(infos[i].name, key))
        found.push_back(i);
    return found;
  }
  // Every key line's name, duplicates too, as Windows lists them.
  std::vector<std::string_view> KeyNames(const Section& s) const {
    std::vector<std::string_view> names;
    for (std::size_t i = s.header + 1; i < s.end; ++i)
      if (infos[i].kind == LineInfo::Kind::kKey) names.push_back(infos[i].name);
    return names;
  }
  // Every header's name, duplicates too.
  std::vector<std::string_view> SectionNames() const {
    std::vector<std::string_view> names;
    for (const Section& s : sections) names.push_back(s.name);
    return names;
  }
  // The break a new line gets: the first one of the file, CR LF in a file of one line.
  std::string_view LineBreak() const {
    return lines.empty() || lines[0].lineBreak.empty() ? std::string_view("\r\n") : lines[0].lineBreak;
  }
};

std::uint64_t Hash(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\v\f") == std::string_view::npos; }

// A value that reads back as itself: no break or NUL, no blank or quote at its ends. Taken
// from the input, so that its bytes vary with it (lead bytes, trail bytes of '[', ']', '\').
std::string NewValue(std::string_view bytes, std::uint64_t h) {
  std::string value = "v";
  const std::size_t from = bytes.empty() ? 0 : (h >> 8) % bytes.size();
  for (char c : bytes.substr(from, 12))
    if (c != '\r' && c != '\n' && c != '\0') value += c;
  value += 'z';
  return value;
}

// A name no section or key of the file has, case ignored.
std::string UnusedName(const std::vector<std::string_view>& names, std::string_view stem) {
  for (int n = 0;; ++n) {
    std::string name = std::string(stem) + std::to_string(n);
    bool used = false;
    for (std::string_view existing : names) used = used || EqualNoCase(existing, name);
    if (!used) return name;
  }
}

// `after` is `before` with the lines [at, at + removed) replaced by `added`; the line before `at`
// may gain a break where it had none (it ended the file).
void CheckSplice(const std::vector<Line>& before, const std::vector<Line>& after, std::size_t at,
                 std::size_t removed, const std::vector<Line>& added, const char* what) {
  Check(after.size() + removed == before.size() + added.size(), what);
  for (std::size_t i = 0; i < at; ++i) {
    const bool gainsBreak = i + 1 == at && before[i].lineBreak.empty();
    Check(after[i].text == before[i].text &&
              (gainsBreak ? !after[i].lineBreak.empty() : after[i].lineBreak == before[i].lineBreak),
          what);
  }
  for (std::size_t i = 0; i < added.size(); ++i) Check(after[at + i] == added[i], what);
  for (std::size_t i = at + removed; i < before.size(); ++i)
    Check(after[i - removed + added.size()] == before[i], what);
}

// ---- The document in memory ----------------------------------------------------------------

struct Choice {
  const Reading::Section* section = nullptr;
  std::string_view key;  // empty: the section has no key
  std::size_t keyLine = 0;
};

Choice Choose(const Reading& reading, std::uint64_t h) {
  Choice choice;
  const auto names = reading.SectionNames();
  if (names.empty()) return choice;
  choice.section = reading.FirstSection(names[h % names.size()]);
  if (!choice.section) return choice;
  const auto keys = reading.KeyNames(*choice.section);
  if (keys.empty()) return choice;
  choice.key = keys[(h >> 16) % keys.size()];
  choice.keyLine = reading.KeyLines(*choice.section, choice.key).front();
  return choice;
}

// Setting a key's first line, to the value it reads as and to a new one.
void CheckSetKey(const std::shared_ptr<const std::string>& file, const Reading& reading,
                 const Choice& choice, std::string_view section, bool nameOnly,
                 const std::string& value) {
  const std::string_view bytes(*file);
  const std::string_view key = choice.key;
  const LineInfo& info = reading.infos[choice.keyLine];
  const std::string_view line = reading.lines[choice.keyLine].text;
  if (!nameOnly) {
    Document same(file);
    same.Set(section, key, info.value);
    Check(same.Bytes() == bytes, "setting the value a key reads as changes no byte");
  }

  Document set(file);
  set.Set(section, key, value);
  const std::string setBytes = set.Bytes();
  Check(setBytes.starts_with(reading.bom), "the byte order mark stays");
  const std::string edited = std::string(line.substr(0, info.valueBegin)) + (nameOnly ? "=" : "") + value;
  CheckSplice(reading.lines, SplitLines(std::string_view(setBytes).substr(reading.bom.size())),
              choice.keyLine, 1, {{edited, reading.lines[choice.keyLine].lineBreak}},
              "setting a key changes only its line");
  Check(set.Find(section, key) == std::string_view(value), "a key set reads back");
}

// Deleting a key removes every line of it in the section and nothing else.
void CheckDeleteKey(const std::shared_ptr<const std::string>& file, const Reading& reading,
                    const Choice& choice, std::string_view section) {
  const std::string_view key = choice.key;
  Document deleted(file);
  deleted.Delete(section, key);
  const std::string deletedBytes = deleted.Bytes();
  const auto keyLines = reading.KeyLinesOfEvery(*choice.section, key);
  const auto after = SplitLines(std::string_view(deletedBytes).substr(reading.bom.size()));
  Check(after.size() + keyLines.size() == reading.lines.size(), "deleting a key removes its lines");
  for (std::size_t i = 0, j = 0, k = 0; i < reading.lines.size(); ++i) {
    if (k < keyLines.size() && keyLines[k] == i) {
      ++k;
      continue;
    }
    // A lone CR before a removed line may become the removed line's break, so that it
    // does not join an empty LF line after it.
    const bool breakMayChange = k < keyLines.size() && keyLines[k] == i + 1 &&
                                reading.lines[i].lineBreak == "\r";
    Check(after[j].text == reading.lines[i].text &&
              (breakMayChange ? !after[j].lineBreak.empty()
                              : after[j].lineBreak == reading.lines[i].lineBreak),
          "deleting a key removes only its lines");
    ++j;
  }
  Check(!deleted.Find(section, key), "a deleted key is gone");
}

// A new key goes right after the section's last key line, or after its header.
void CheckAddKey(const std::shared_ptr<const std::string>& file, const Reading& reading,
                 const Choice& choice, std::string_view section, const std::string& value) {
  const std::string key = UnusedName(reading.KeyNames(*choice.section), "fuzz");
  Document added(file);
  added.Set(section, key, value);
  const std::string addedBytes = added.Bytes();
  std::size_t at = choice.section->header + 1;
  for (std::size_t i = choice.section->header + 1; i < choice.section->end; ++i)
    if (reading.infos[i].kind == LineInfo::Kind::kKey || reading.infos[i].kind == LineInfo::Kind::kNameOnly)
      at = i + 1;
  // Before an empty LF line, a CR break would join it: the new line ends in CR LF then.
  const bool lfFollows = at < reading.lines.size() && reading.lines[at].text.empty() &&
                         reading.lines[at].lineBreak == "\n";
  const std::string_view lineBreak =
      lfFollows && reading.LineBreak() == "\r" ? "\r\n" : reading.LineBreak();
  CheckSplice(reading.lines, SplitLines(std::string_view(addedBytes).substr(reading.bom.size())), at,
              0, {{key + "=" + value, lineBreak}}, "a new key adds only its line");
  Check(added.Find(section, key) == std::string_view(value), "a key added reads back");
}

// Deleting a section removes its lines and nothing else.
void CheckDeleteSection(const std::shared_ptr<const std::string>& file, const Reading& reading,
                        const Choice& choice, std::string_view section) {
  Document removed(file);
  removed.DeleteSection(section);
  const std::string removedBytes = removed.Bytes();
  CheckSplice(reading.lines, SplitLines(std::string_view(removedBytes).substr(reading.bom.size())),
              choice.section->header, choice.section->end - choice.section->header, {},
              "deleting a section removes only its lines");
}

void CheckDocument(const std::shared_ptr<const std::string>& file, const Reading& reading,
                   const Choice& choice, std::uint64_t h) {
  const std::string_view bytes(*file);
  Document document(file);
  Check(document.Bytes() == bytes, "a document without changes is the file as read");
  Check(document.SectionNames() == reading.SectionNames(), "the sections of a line-by-line reading");
  if (!choice.section) return;
  const std::string_view section = choice.section->name;
  Check(document.KeyNames(section) == reading.KeyNames(*choice.section),
        "the keys of a line-by-line reading");
  const std::string value = NewValue(bytes, h);
  g_context = "section [" + Shown(section) + "] key <" + Shown(choice.key) + "> new value <" +
              Shown(value) + ">";

  // A name-only first line reads as no value.
  const bool nameOnly = !choice.key.empty() && reading.infos[choice.keyLine].kind == LineInfo::Kind::kNameOnly;
  if (!choice.key.empty())
    Check(nameOnly ? !document.Find(section, choice.key)
                   : document.Find(section, choice.key) == reading.infos[choice.keyLine].value,
          "a key's value is that of its first line");
  // A key such as "[k" (from a line "[k=1") is read but never written: a value holding ']'
  // would make its line a section line. The profile functions refuse it (checked below).
  if (!choice.key.empty() && choice.key[0] != '[') {
    CheckSetKey(file, reading, choice, section, nameOnly, value);
    CheckDeleteKey(file, reading, choice, section);
  }
  CheckAddKey(file, reading, choice, section, value);
  CheckDeleteSection(file, reading, choice, section);
}

void CheckNewSection(const std::shared_ptr<const std::string>& file, const Reading& reading,
                     std::uint64_t h) {
  const std::string section = UnusedName(reading.SectionNames(), "Fuzz");
  const std::string value = NewValue(*file, h);
  Document document(file);
  document.Set(section, "k", value);
  const std::string bytes = document.Bytes();
  const std::string_view lineBreak = reading.LineBreak();
  std::vector<Line> added;
  if (!reading.lines.empty() && !Blank(reading.lines.back().text)) {
    // After a lone CR, the blank line must not start with the LF that would join it.
    const bool afterCr = reading.lines.back().lineBreak == "\r";
    added.push_back({"", afterCr && lineBreak.starts_with('\n') ? "\r\n" : lineBreak});
  }
  const std::string header = "[" + section + "]";
  const std::string line = "k=" + value;
  added.push_back({header, lineBreak});
  added.push_back({line, lineBreak});
  CheckSplice(reading.lines, SplitLines(std::string_view(bytes).substr(reading.bom.size())),
              reading.lines.size(), 0, added, "a new section adds only its lines, at the end");
  Check(document.Find(section, "k") == std::string_view(value), "a new section reads back");
}

// ---- Through the profile functions, on a file ------------------------------------------------

const std::filesystem::path& Windir() { return qelt::testing::FuzzWindir("qeltcfg-profile-fuzz-"); }

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HoldsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

constexpr char kGuard = '\x5A';
constexpr std::size_t kGuardSize = 16;

// A read into a buffer of `size` bytes with guard bytes after it: nothing written past it, the
// text NUL-terminated, as long as fits and never ending inside a double-byte character.
void CheckValueRead(const std::string& section, const std::string& key, std::string_view full,
                    int16_t size) {
  std::vector<char> buffer(static_cast<std::size_t>(size) + kGuardSize, kGuard);
  const int16_t n = GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(), size,
                                            "QELT.INI");
  for (std::size_t i = 0; i < kGuardSize; ++i)
    Check(buffer[static_cast<std::size_t>(size) + i] == kGuard, "a read stays in its buffer");
  Check(n >= 0 && n < size && buffer[static_cast<std::size_t>(n)] == '\0', "a read is NUL-terminated");
  const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
  Check(full.starts_with(got), "a read gives the start of the value");
  Check(static_cast<std::size_t>(n) ==
            qelt::text::CutOnCharBoundary(full, static_cast<std::size_t>(size) - 1),
        "a value is cut as late as fits, on a character boundary");
}

// A key list into a buffer of `size`: names each ended by NUL, two NULs at the end, the last
// name possibly cut on a character boundary.
void CheckKeyList(const std::string& section, const std::vector<std::string_view>& keys, int16_t size) {
  std::vector<char> buffer(static_cast<std::size_t>(size) + kGuardSize, kGuard);
  const int16_t n = GetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(), size, "QELT.INI");
  for (std::size_t i = 0; i < kGuardSize; ++i)
    Check(buffer[static_cast<std::size_t>(size) + i] == kGuard, "a list stays in its buffer");
  std::size_t whole = 0;  // the list's length uncut, without its final NUL
  for (std::string_view key : keys) {
    key = key.substr(0, key.find('\0'));
    if (!key.empty()) whole += key.size() + 1;
  }
  // Cut, Windows counts the buffer's size less two.
  const bool cut = whole + 1 >= static_cast<std::size_t>(size);
  Check(cut ? n == std::max(size - 2, 0) : n == static_cast<int16_t>(whole), "a list's count");
  Check(n >= 0 && n < size && buffer[static_cast<std::size_t>(n)] == '\0', "a list ends in NUL");
  Check(cut || n == 0 || buffer[static_cast<std::size_t>(n) - 1] == '\0', "a list ends in two NULs");
  std::size_t at = 0;
  for (std::string_view key : keys) {
    key = key.substr(0, key.find('\0'));
    if (key.empty()) continue;
    if (at >= static_cast<std::size_t>(n)) break;
    const std::string_view got(buffer.data() + at);
    if (got == key) {
      at += got.size() + 1;
      continue;
    }
    // Only the last name can be cut: on a character boundary (maybe to nothing), then two
    // NULs.
    Check(cut && key.starts_with(got) && qelt::text::CutOnCharBoundary(key, got.size()) == got.size() &&
              (got.empty() || buffer[at + got.size() + 1] == '\0'),
          "a list holds the key names in order, only the last one cut");
    at = static_cast<std::size_t>(n);
    break;
  }
  // Cut just after a whole name, the count (the buffer's size less two) ends at that name's NUL.
  Check(at == static_cast<std::size_t>(n) || (cut && at == static_cast<std::size_t>(n) + 1),
        "a list holds nothing but the key names");
}

// The flush returns FALSE whatever happens; a failed save shows in the last error.
bool Flushed() {
  SetLastError(0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, "QELT.INI");
  return GetLastError() == 0;
}

void CheckFile(std::string_view bytes, const Reading& reading, const Choice& choice, std::uint64_t h) {
  const std::filesystem::path path = Windir() / "QELT.INI";
  PutFile(path, bytes);
  qelt::profile::ResetProfileCacheForTesting();
  Check(Flushed(), "a flush succeeds");
  Check(FileBytes(path) == bytes, "a flush without changes leaves the file as it was");
  // A name that a NUL cut after a blank ("ab \0x" names "ab ") cannot be asked for: the
  // profile functions drop the blanks around the names they are given.
  auto askable = [](std::string_view name) {
    return !HoldsNul(name) && (name.empty() || !qelt::profile::IsBlank(name.back()));
  };
  // A file in UTF-8 is read and written through code page 932: the document's checks cover it.
  if (!reading.bom.empty()) return;
  // A file in UTF-16 is never written.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    Check(WritePrivateProfileString("s", "k", "v", "QELT.INI") == FALSE && errno == EILSEQ,
          "a file in UTF-16 is not written");
    return;
  }
  if (!choice.section || !askable(choice.section->name)) return;
  const std::string section(choice.section->name);

  CheckKeyList(section, reading.KeyNames(*choice.section), static_cast<int16_t>(1 + h % 48));
  if (choice.key.empty() || !askable(choice.key)) return;
  // A line holding a NUL is read only up to it, as Windows reads it, its blanks before the NUL
  // included; a write gives it anew. The document's checks above cover it.
  if (HoldsNul(reading.lines[choice.keyLine].text)) return;
  const std::string key(choice.key);
  const LineInfo& info = reading.infos[choice.keyLine];
  const std::size_t sizes = std::min<std::size_t>(info.value.size() + 2, 32000);
  CheckValueRead(section, key, info.value, static_cast<int16_t>(1 + (h >> 24) % sizes));
  CheckValueRead(section, key, info.value, 4096);
  // A name-only first line reads as no value, so that writing what it reads fills it in; the
  // document's checks above cover that write.
  if (info.kind == LineInfo::Kind::kNameOnly) return;

  // A key such as "[k" reads from the file but cannot be written: refused, the file kept.
  const bool writable = key[0] != '[';
  {
    const BOOL ok = WritePrivateProfileString(section.c_str(), key.c_str(),
                                              std::string(info.value).c_str(), "QELT.INI");
    Check(ok == (writable ? TRUE : FALSE), "a key read from the file can be written unless unsafe");
    Check(ok || errno == EINVAL, "an unsafe key is refused as invalid");
    Check(Flushed(), "a flush succeeds");
    Check(FileBytes(path) == bytes, "setting the value a key reads as changes no byte on disk");
  }
  if (!writable) return;

  const std::string value = NewValue(bytes, h);
  Check(WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), "QELT.INI") == TRUE,
        "a key is written");
  Check(Flushed(), "a flush succeeds");
  const std::string after = FileBytes(path);
  const std::string line =
      std::string(reading.lines[choice.keyLine].text.substr(0, info.valueBegin)) + value;
  Check(after.starts_with(reading.bom), "the byte order mark stays on disk");
  CheckSplice(reading.lines, SplitLines(std::string_view(after).substr(reading.bom.size())),
              choice.keyLine, 1, {{line, reading.lines[choice.keyLine].lineBreak}},
              "writing a key changes only its line on disk");
  qelt::profile::ResetProfileCacheForTesting();
  CheckValueRead(section, key, value, 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  const std::uint64_t h = Hash(*file);
  const Reading reading(*file);
  const Choice choice = Choose(reading, h);
  CheckDocument(file, reading, choice, h);
  CheckNewSection(file, reading, h);
  CheckFile(*file, reading, choice, h);
  return 0;
}
