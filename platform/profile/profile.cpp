// KERNEL's profile functions over a cache of whole files.
//
// Each file is cached as the bytes last read from disk, a Document built from them, and the
// changes written since the last save. A read checks the file's stamp and reads the file
// again only when it changed; the changes are then applied to the new bytes. The save compares
// the disk's bytes with the cached ones (unless the stamp alone can tell), so that what another
// program wrote meanwhile is kept, writes only when the result differs from the disk, and
// merges again when the disk changes while it saves.
#include "platform/profile/profile.h"

#include <dirent.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/profile/document.h"
#include "platform/profile/file_io.h"
#include "platform/profile/locate.h"
#include "platform/profile/read_ahead.h"
#include "platform/profile/read_buffers.h"
#include "platform/profile/utf8_text.h"
#include "platform/text/converter.h"
#include "platform/text/text.h"
#include "platform/windows.h"

namespace qelt::profile {
namespace {

struct Change {
  std::string section;
  std::optional<std::string> key;    // none: the whole section is deleted
  std::optional<std::string> value;  // none: the key is deleted
};

struct CachedFile {
  std::shared_ptr<const FileBytes> disk;    // the bytes the cache was built from
  FileStamp stamp;                          // of those bytes
  bool settled = false;                     // the stamp alone tells a later change
  std::optional<Document> document;         // disk with `pending` applied; built when needed
  std::vector<Change> pending;
  int lastError = 0;
  // Why the file could not be read, when what is there is no file that Windows could open:
  // reads then give the defaults and writes fail, as on Windows.
  int unreadable = 0;
};

std::map<std::string, CachedFile> g_files;  // by full path
DWORD g_lastError = 0;                       // GetLastError's: the system's errno of the last failure

// A name given to a read or write, without the white space around it, line breaks too, as
// Windows drops it.
std::string_view TrimBlanks(std::string_view s) {
  const auto space = [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A text of the program's for a document: in UTF-8 for a file in UTF-8.
std::string ForDocument(const Document& document, std::string_view text) {
  return document.encoding() == Encoding::kUtf8 ? Utf8FromShiftJis(text) : std::string(text);
}

// A text of a document's for the program.
std::string FromDocument(const Document& document, std::string_view text) {
  return document.encoding() == Encoding::kUtf8 ? ShiftJisFromUtf8(text) : std::string(text);
}

void Apply(Document& document, const Change& change) {
  const std::string section = ForDocument(document, change.section);
  if (!change.key) document.DeleteSection(section);
  else if (!change.value) document.Delete(section, ForDocument(document, *change.key));
  else
    document.Set(section, ForDocument(document, *change.key), ForDocument(document, *change.value));
}

Document& DocumentOf(CachedFile& file) {
  if (!file.document) {
    file.document.emplace(file.disk, file.disk->view());
    for (const Change& change : file.pending) Apply(*file.document, change);
  }
  return *file.document;
}

// Takes what a read found, its bytes in `disk`, as what the cache is built from. An unreadable
// file reads as empty; `pathStamp`, the path's stamp before the read, keeps it from being tried
// on every call.
void Keep(CachedFile& file, const FileRead& read, std::shared_ptr<const FileBytes> disk,
          const FileStamp& pathStamp) {
  file.stamp = read.error ? pathStamp : read.stamp;
  file.settled = read.error == 0 && read.settled;
  file.disk = read.error ? std::make_shared<const FileBytes>() : std::move(disk);
  file.document.reset();
}

// The cached file, read again when its stamp says it changed on disk.
CachedFile& Load(const std::filesystem::path& path) {
  CachedFile& file = g_files[path.string()];
  int aheadError = -1;  // of a read made ahead and taken now
  if (!file.disk && file.pending.empty()) {
    if (std::optional<ReadAhead> ahead = TakeReadAhead(path)) {
      Keep(file, ahead->read, ahead->disk, ahead->pathStamp);
      if (ahead->document) file.document = std::move(ahead->document);
      aheadError = ahead->read.error;
    }
  }
  const ResolvedPath at = ResolvePath(path);
  // Never read, saved since, or changed on disk.
  if (!file.disk || !(at.stamp == file.stamp)) {
    FileRead read = ReadWholeFile(at);
    Keep(file, read, std::make_shared<const FileBytes>(std::move(read.bytes)), at.stamp);
    file.unreadable = read.error ? NoFileAt(at) : 0;
  } else if (aheadError >= 0) {
    file.unreadable = aheadError ? NoFileAt(at) : 0;
  }
  DocumentOf(file);
  return file;
}

// A later write of a key replaces an earlier one that nothing has deleted since, so that the
// list stays as short as the set of keys written.
void AddChange(CachedFile& file, Change change) {
  const std::string section = text::FoldCase(change.section);
  if (change.key && change.value) {
    for (auto it = file.pending.rbegin(); it != file.pending.rend(); ++it) {
      if (text::FoldCase(it->section) != section) continue;
      if (!it->key) break;
      if (!text::EqualNoCase(*it->key, *change.key)) continue;
      if (it->value) {
        it->value = std::move(change.value);
        return;
      }
      break;
    }
  }
  file.pending.push_back(std::move(change));
}

bool SameBytes(const std::vector<std::string_view>& pieces, std::string_view bytes) {
  std::size_t offset = 0;
  for (std::string_view piece : pieces) {
    if (bytes.substr(offset, piece.size()) != piece) return false;
    offset += piece.size();
  }
  return offset == bytes.size();
}

// Brings the cache up to the disk before a save, so that the changes go onto what another
// program wrote meanwhile. Compared byte for byte: a rewrite of the same size within one time-
// stamp tick shows only there, unless the stamp was already old when the file was read.
int CatchUp(CachedFile& file, const ResolvedPath& at, bool mayTrustStamp) {
  if (mayTrustStamp && file.settled && at.stamp == file.stamp && at.stamp.exists) return 0;
  FileCompare disk = ReadFileUnlessSame(at, file.disk->view());
  if (disk.error != 0 && disk.error != ENOENT) return disk.error;
  if (!disk.same && disk.bytes.view() != file.disk->view()) {
    file.disk = std::make_shared<const FileBytes>(std::move(disk.bytes));
    file.document.reset();
  }
  file.stamp = disk.stamp;
  file.settled = disk.settled;
  return 0;
}

SaveContent ContentOf(CachedFile& file) {
  SaveContent content;
  content.pieces = DocumentOf(file).Pieces();
  content.old = {file.disk->view()};
  content.stamp = file.stamp;
  content.unchanged = SameBytes(content.pieces, file.disk->view()) &&
                      (file.stamp.exists || file.disk->view().empty());
  return content;
}

// True when lines appended after the bytes that `views` was made from would be appended to
// the content as they are: the bytes end a line, the last section of the content is the
// file's own, unedited, and each change's section lies before the end. A new document of the
// longer file with the changes would then be the content before and the lines appended.
template <class Views>
bool TakesAppendsAsTheyAre(const Views& views, const std::vector<Change>& pending) {
  const std::string_view was = views.disk->view();
  if (was.empty() || (was.back() != '\n' && was.back() != '\r')) return false;
  if (views.pieces.empty() || views.pieces.back().data() + views.pieces.back().size() != was.data() + was.size())
    return false;
  for (const Change& change : pending)
    if (!views.document->HasSection(change.section)) return false;
  return true;
}

// True when lines appended as `tail` to `was` would join a section that a pending change
// names: the last section of `was`, or one that a header in `tail` starts. Such lines are not
// taken as they are but merged, so that the change is made on them as on lines that came
// before the save.
bool TailMeetsChanges(std::string_view was, std::string_view tail, const std::vector<Change>& pending) {
  // The section the tail's first lines join: the last header's, looked for from the end.
  std::optional<std::string_view> joined;
  for (std::size_t end = was.size(); end > 0 && !joined;) {
    const std::size_t begin = was.find_last_of("\r\n", end - 1) + 1;  // npos + 1: the first line
    const LineInfo info = ClassifyLine(was.substr(begin, end - begin));
    if (info.kind == LineInfo::Kind::kSection) joined = info.name;
    end = begin == 0 ? 0 : begin - 1;
  }
  auto named = [&](std::string_view section) {
    for (const Change& change : pending)
      if (text::EqualNoCase(change.section, section)) return true;
    return false;
  };
  if (joined && named(*joined)) return true;
  LineSpan line;
  for (LineReader lines(tail); lines.Next(line);) {
    const LineInfo info = ClassifyLine(tail.substr(line.begin, line.textEnd - line.begin));
    if (info.kind == LineInfo::Kind::kSection && named(info.name)) return true;
  }
  return false;
}

int Flush(const Location& where) {
  if (where.directoryError) return where.directoryError;
  const std::shared_ptr<const FileBytes> read = g_files[where.path.string()].disk;
  CachedFile& file = Load(where.path);
  const ResolvedPath at = ResolvePath(where.path);
  if (at.error) return at.error;
  RemoveStaleTemporaries(at);
  if (int error = CatchUp(file, at, true)) return error;
  SaveContent content = ContentOf(file);
  content.changedSinceRead = read && file.disk != read && file.disk->view() != read->view();
  if (content.unchanged) {
    file.pending.clear();
    return 0;  // nothing to write: the file and its time stamp stay as they are
  }
  // What the content of the save views: a document, and the disk's bytes of an appended tail.
  // Those of the content before stay until the save has compared it with the next.
  struct Views {
    std::shared_ptr<const Document> document;
    std::shared_ptr<const FileBytes> disk;    // the bytes `document` was made from
    std::vector<std::string_view> pieces;     // its pieces
    std::shared_ptr<const std::string> tail;  // the disk that holds an appended tail
  };
  Views current, before;
  auto remerge = [&](SaveContent& next) -> int {
    if (!current.document) {
      current.document = std::make_shared<const Document>(std::move(*file.document));
      current.disk = file.disk;
      current.pieces = content.pieces;
    }
    before = current;
    if (TakesAppendsAsTheyAre(current, file.pending)) {
      // Another program appended lines (a log, say): the content is the one before and the
      // lines appended. Only those are read, and the cache keeps the bytes it had, with their
      // stamp, so that a later read takes the file anew.
      FileTail tail = ReadAppendedTail(at, current.disk->view());
      if (tail.error) return tail.error;
      if (tail.appended && !TailMeetsChanges(current.disk->view(), tail.bytes, file.pending)) {
        current.tail = std::make_shared<const std::string>(std::move(tail.bytes));
        next.pieces = current.pieces;
        next.pieces.push_back(*current.tail);
        next.old = {current.disk->view(), *current.tail};
        next.stamp = tail.stamp;
        return 0;
      }
    }
    file.document.reset();
    if (int error = CatchUp(file, at, false)) return error;
    next = ContentOf(file);
    next.changedSinceRead = true;
    current.document = std::make_shared<const Document>(std::move(*file.document));
    file.document.reset();
    current.disk = file.disk;
    current.pieces = next.pieces;
    current.tail.reset();
    return 0;
  };
  if (int error = SaveWholeFile(at, content, remerge)) return error;
  // The next read takes the file from disk again, as any change on disk; until then nothing
  // of it is held.
  file.disk.reset();
  file.document.reset();
  file.pending.clear();
  return 0;
}

// A section, key or value that would add lines or sections the caller did not ask for.
bool HoldsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key line is read up to its first '='; a key that is empty or starts like a comment or a
// section line would not read back as the key written.
bool IsWritableKey(std::string_view key) {
  return !key.empty() && key.front() != ';' && key.front() != '[' &&
         key.find('=') == std::string_view::npos;
}

std::vector<std::string> NamesFor(const Document& document,
                                  const std::vector<std::string_view>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view name : names) out.push_back(FromDocument(document, name));
  return out;
}

// A read without a file to read: none named, or one that cannot be opened (its directory is
// missing, or a directory has its name). For the latter Windows copies a value's default
// without its trailing spaces but with its quotes, which it takes off only where it has a file.
int16_t ReadWithoutFile(LPCSTR section, LPCSTR key, std::string_view given, bool named,
                        LPSTR buffer, int16_t size) {
  if (!section) return CopyNameList({}, buffer, size);
  if (!key) return CopyDefaultList(given, buffer, size);
  return CopyText(named ? WithoutTrailingSpaces(given) : DefaultAsRead(given), buffer, size);
}

// With a section and a key, the key's value; with no key, the section's key names as Windows
// finds the section, by the name given, blanks and all; with no section, the section names.
// A value of the section that the read ahead looked for, from that section's lines while the
// rest of the file is still being read, when the file is not cached yet and has not changed
// since: the first key of the name in the first section of the name. None otherwise, and when
// the section has no such key (a later section of the name may).
std::optional<std::string> ReadEarly(const std::filesystem::path& path, std::string_view section,
                                     std::string_view key) {
  if (const auto cached = g_files.find(path.string());
      cached != g_files.end() && (cached->second.disk || !cached->second.pending.empty()))
    return std::nullopt;
  const std::optional<EarlySection> early = TakeEarlySection(path, section);
  if (!early || !(ResolvePath(path).stamp == early->stamp)) return std::nullopt;
  const Document lines(early->lines);
  const std::optional<std::string_view> value = lines.Find(section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

int16_t ReadProfile(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, int16_t size,
                    std::string_view fileName) {
  if (!buffer || size <= 0) return 0;
  const std::string_view given = defaultText ? defaultText : "";
  if (fileName.empty()) return ReadWithoutFile(section, key, given, false, buffer, size);
  const Location where = Locate(fileName);
  if (where.directoryError) return ReadWithoutFile(section, key, given, true, buffer, size);
  if (section && key) {
    if (const auto early = ReadEarly(where.path, TrimBlanks(section), TrimBlanks(key)))
      return CopyText(*early, buffer, size);
  }
  CachedFile& file = Load(where.path);
  if (file.unreadable) return ReadWithoutFile(section, key, given, true, buffer, size);
  Document& document = DocumentOf(file);
  if (!section) return CopyNameList(NamesFor(document, document.SectionNames()), buffer, size);
  if (!key) {
    const auto names = document.KeyNames(ForDocument(document, section));
    const bool listed =
        names && std::any_of(names->begin(), names->end(), [](std::string_view name) {
          return !name.empty() && name.front() != '\0';
        });
    // A buffer of two bytes holds no name of a list: Windows gives the default then too.
    if (!listed || size <= 2) return CopyDefaultList(given, buffer, size);
    return CopyNameList(NamesFor(document, *names), buffer, size);
  }
  auto value = document.Find(ForDocument(document, TrimBlanks(section)),
                             ForDocument(document, TrimBlanks(key)));
  if (!value) return CopyText(DefaultAsRead(given), buffer, size);
  return CopyText(FromDocument(document, *value), buffer, size);
}

// GetProfileInt's: the text read as GetProfileString reads it into 30 bytes with the default
// "", the default when that is empty, else its number, of which the 16 bits of Windows 3.x.
UINT ReadProfileInt(LPCSTR section, LPCSTR key, INT fallback, std::string_view fileName) {
  char text[30];
  if (ReadProfile(section, key, "", text, sizeof text, fileName) == 0 && text[0] == '\0')
    return static_cast<UINT>(fallback);
  return static_cast<UINT>(ProfileNumber(text) & 0xFFFF);
}

// The system's own text, in the locale's codeset, as Shift-JIS; a character that code page 932
// lacks, or a byte that is no character, becomes '?'.
std::string LocaleToShiftJis(std::string_view s) {
  // Opened once, and again only when the locale's codeset has changed.
  static std::string codeset;
  static std::optional<text::Converter> toWide;
  static const text::Converter toCp932("CP932", "WCHAR_T");
  if (const char* now = ::nl_langinfo(CODESET); !toWide || codeset != now) {
    codeset = now;
    toWide.emplace("WCHAR_T", now);
  }
  constexpr wchar_t kQuestion = L'?';
  const auto wide =
      toWide->ConvertReplacing(s, {reinterpret_cast<const char*>(&kQuestion), sizeof kQuestion});
  std::string out;
  if (!wide || !toCp932.ok()) {
    for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
  }
  for (std::size_t i = 0; i + sizeof(wchar_t) <= wide->size(); i += sizeof(wchar_t)) {
    out += toCp932.Convert(std::string_view(*wide).substr(i, sizeof(wchar_t))).value_or("?");
  }
  return out;
}

// A path in Shift-JIS for a message whose parts are lines: a line break in a directory's name
// becomes its caret stand-in, as the screen shows every other control character, so that the
// path stays one piece. (0x0A and 0x0D are never Shift-JIS trail bytes.)
std::string ShownPath(const std::filesystem::path& path) {
  std::string shown;
  for (char c : LocaleToShiftJis(path.string())) {
    if (c == '\n' || c == '\r') shown += c == '\n' ? "^J" : "^M";
    else shown += c;
  }
  return shown;
}

}  // namespace

std::filesystem::path ResolveProfilePath(std::string_view fileName) { return Locate(fileName).path; }

void ResetProfileCacheForTesting() {
  ForgetReadAhead();
  g_files.clear();
  ForgetDirectoryScans();
  ForgetSaveProbesForTesting();
}

}  // namespace qelt::profile

using namespace qelt::profile;

extern "C" {

int16_t WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                       LPSTR lpszReturnBuffer, int16_t cbReturnBuffer,
                                       LPCSTR lpszFilename) {
  return ReadProfile(lpszSection, lpszEntry, lpszDefault, lpszReturnBuffer, cbReturnBuffer,
                     lpszFilename ? lpszFilename : "");
}

int16_t WINAPI GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                LPSTR lpszReturnBuffer, int16_t cbReturnBuffer) {
  return ReadProfile(lpszSection, lpszEntry, lpszDefault, lpszReturnBuffer, cbReturnBuffer,
                     "WIN.INI");
}

BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                      LPCSTR lpszFilename) {
  if (!lpszFilename || !*lpszFilename) {
    errno = EINVAL;
    g_lastError = EINVAL;
    return FALSE;
  }
  Location where = Locate(lpszFilename);
  CachedFile& file = g_files[where.path.string()];
  auto finish = [&](int error) -> BOOL {
    file.lastError = error;
    errno = error;
    if (error != 0) g_lastError = static_cast<DWORD>(error);
    return error == 0 ? TRUE : FALSE;
  };
  // The flush returns FALSE whether it saves or not, as Windows documents; a failed save shows
  // in the last error.
  if (!lpszSection && !lpszEntry && !lpszString) return finish(Flush(where)) && FALSE;

  if (!lpszSection) return finish(EINVAL);
  // A delete finds the names as given, blanks and all, as Windows finds them; a write drops
  // the blanks around them.
  const bool deletes = !lpszEntry || !lpszString;
  const std::string_view section = deletes ? lpszSection : TrimBlanks(lpszSection);
  std::optional<std::string_view> key;
  if (lpszEntry) key = deletes ? std::string_view(lpszEntry) : TrimBlanks(lpszEntry);
  if (!deletes && (HoldsLineBreak(section) || HoldsLineBreak(*key) || !IsWritableKey(*key) ||
                   HoldsLineBreak(lpszString)))
    return finish(EINVAL);
  if (where.directoryError) return finish(where.directoryError);

  // Windows deletes the whole section when no key is given.
  Change change{std::string(section), key ? std::optional<std::string>(*key) : std::nullopt,
                key && lpszString ? std::optional<std::string>(lpszString) : std::nullopt};
  CachedFile& loaded = Load(where.path);
  // Windows cannot open it to write: the save at the flush would fail, and the reads until
  // then would give what the file will never hold.
  if (loaded.unreadable) return finish(loaded.unreadable);
  // Lines of 8-bit text would corrupt a file of UTF-16 (which Windows reads and writes as such).
  if (const std::string_view bytes = loaded.disk->view();
      bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return finish(EILSEQ);
  Apply(DocumentOf(loaded), change);
  AddChange(file, std::move(change));
  return finish(0);
}

BOOL WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString) {
  return WritePrivateProfileString(lpszSection, lpszEntry, lpszString, "WIN.INI");
}

UINT WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, INT nDefault,
                                 LPCSTR lpszFilename) {
  return ReadProfileInt(lpszSection, lpszEntry, nDefault, lpszFilename ? lpszFilename : "");
}

UINT WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, INT nDefault) {
  return ReadProfileInt(lpszSection, lpszEntry, nDefault, "WIN.INI");
}

DWORD WINAPI GetLastError(void) { return g_lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { g_lastError = dwErrCode; }

UINT WINAPI GetWindowsDirectory(LPSTR lpBuffer, UINT cbSize) {
  const std::string shown = ShownPath(WindowsDirectory());
  if (shown.size() >= cbSize) return static_cast<UINT>(std::min<std::size_t>(shown.size() + 1, 0xFFFF));
  std::memcpy(lpBuffer, shown.data(), shown.size());
  lpBuffer[shown.size()] = '\0';
  return static_cast<UINT>(shown.size());
}

DWORD WINAPI FormatMessage(DWORD dwFlags, const void FAR* lpSource, DWORD dwMessageId,
                           DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize, void FAR* lpArguments) {
  (void)lpSource;
  (void)dwLanguageId;
  (void)lpArguments;
  if ((dwFlags & ~DWORD{FORMAT_MESSAGE_IGNORE_INSERTS}) != FORMAT_MESSAGE_FROM_SYSTEM ||
      lpBuffer == nullptr) {
    g_lastError = EINVAL;
    return 0;
  }
  const std::string text = LocaleToShiftJis(std::strerror(static_cast<int>(dwMessageId))) + "\r\n";
  if (text.size() >= nSize) {
    g_lastError = ERANGE;
    return 0;
  }
  std::memcpy(lpBuffer, text.data(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

int16_t WINAPI GetLastProfileError(LPCSTR lpszFilename, LPSTR lpszPath, int16_t cbPath,
                                   LPSTR lpszReason, int16_t cbReason) {
  if (!lpszFilename || !*lpszFilename) return 0;
  Location where = Locate(lpszFilename);
  auto it = g_files.find(where.path.string());
  const int error = it == g_files.end() ? 0 : it->second.lastError;
  if (lpszPath && cbPath > 0) {
    CopyText(ShownPath(where.path), lpszPath, cbPath);
  }
  if (lpszReason && cbReason > 0)
    CopyText(error ? LocaleToShiftJis(std::strerror(error)) : std::string(), lpszReason, cbReason);
  return static_cast<int16_t>(error);
}

}  // extern "C"
