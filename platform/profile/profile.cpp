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
  std::shared_ptr<const std::string> disk;  // the bytes the cache was built from
  FileStamp stamp;                          // of those bytes
  bool settled = false;                     // the stamp alone tells a later change
  std::optional<Document> document;         // disk with `pending` applied; built when needed
  std::vector<Change> pending;
  int lastError = 0;
};

std::map<std::string, CachedFile> g_files;  // by full path
DWORD g_lastError = 0;                       // GetLastError's: the system's errno of the last failure

struct Location {
  std::filesystem::path path;
  int directoryError = 0;  // the directory is missing or no directory
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Upper case for ASCII letters only; a trail byte with a letter's value stays as it is.
std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += text::CharLength(s, i))
    if (text::CharLength(s, i) == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 32);
  return out;
}

// WINDIR; else the Windows directory of the Wine prefix (WINEPREFIX, which Wine takes only as
// an absolute path, or ~/.wine), drive_c/windows found in any case as Wine finds it, when it
// exists; else the current directory.
std::filesystem::path WindowsDirectory() {
  std::error_code ec;
  const char* windir = std::getenv("WINDIR");
  if (windir && *windir) {
    std::filesystem::path dir(windir);
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    return ec ? dir : absolute;
  }
  // `name` in `dir`: the exact name, or else the first in byte order that differs only in case.
  auto child = [](const std::filesystem::path& dir, std::string_view name) -> std::optional<std::filesystem::path> {
    struct stat st;
    if (::stat((dir / std::string(name)).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return dir / std::string(name);
      return std::nullopt;
    }
    std::optional<std::string> match;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::string entry = it->path().filename().string();
      if (text::EqualNoCase(entry, name) && (!match || entry < *match)) match = entry;
    }
    if (!match || ::stat((dir / *match).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return dir / *match;
  };
  std::filesystem::path prefix;
  const char* winePrefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  if (winePrefix && *winePrefix) {
    if (winePrefix[0] == '/') prefix = winePrefix;
  } else if (home && home[0] == '/') {
    prefix = std::filesystem::path(home) / ".wine";
  }
  if (!prefix.empty()) {
    if (auto drive = child(prefix, "drive_c")) {
      if (auto windows = child(*drive, "windows")) return windows->lexically_normal();
    }
  }
  std::filesystem::path current = std::filesystem::current_path(ec);
  return current;
}

// Lower case for ASCII letters only, as UpperCase.
std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += text::CharLength(s, i))
    if (text::CharLength(s, i) == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] + 32);
  return out;
}

bool Exists(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// What a scan of a directory found, kept while the directory is unchanged: every profile call
// locates its file, and scanning a directory of many entries on every call made each call as
// slow as the scan.
struct DirectoryScan {
  FileStamp stamp;
  bool trusted = false;  // the directory was unchanged for a while when it was scanned
  std::string names;     // every entry's name, each ended by a NUL
  std::map<std::string, std::optional<std::string>> matches;  // by folded name
};

std::map<std::string, DirectoryScan> g_scans;  // by directory

// A directory's time stamp changes when an entry is created, renamed or removed, but only in
// steps of the file system's clock: a change within the same step as the scan may leave it as
// it was. So a scan is kept only when the directory's time stamp was older than one step when
// the scan began. The step is the kernel's clock tick on the local file systems that keep
// fine time stamps, and 2 seconds (FAT's) on any other.
std::chrono::nanoseconds StampStep(const std::filesystem::path& dir) {
  constexpr std::chrono::nanoseconds kCoarse = std::chrono::seconds(2);
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return kCoarse;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E: {  // bcachefs
      timespec tick{};
      if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return kCoarse;
      return 2 * (std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec));
    }
    default:
      return kCoarse;
  }
}

bool OlderThan(const timespec& stamp, const timespec& now, std::chrono::nanoseconds step) {
  const auto toDuration = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  return toDuration(stamp) + step < toDuration(now);
}

// The entry of `dir` whose name matches `fileName` with case ignored, the first in byte
// order, from a scan kept while the directory is unchanged, or from a new scan.
std::optional<std::string> MatchInDirectory(const std::filesystem::path& dir,
                                            std::string_view fileName) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  const FileStamp stamp = StampFrom(st);
  DirectoryScan& scan = g_scans[dir.string()];
  if (!scan.trusted || !(scan.stamp == stamp)) {
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    scan = DirectoryScan{stamp, OlderThan(stamp.modified, began, StampStep(dir)), {}, {}};
    if (DIR* entries = ::opendir(dir.c_str())) {
      while (const dirent* entry = ::readdir(entries))
        scan.names.append(entry->d_name).push_back('\0');
      ::closedir(entries);
    }
  }
  std::string folded = text::FoldCase(fileName);
  if (auto found = scan.matches.find(folded); found != scan.matches.end()) return found->second;
  std::optional<std::string_view> match;
  for (std::size_t at = 0; at < scan.names.size();) {
    const std::size_t nul = scan.names.find('\0', at);
    const std::string_view name = std::string_view(scan.names).substr(at, nul - at);
    if (name.size() == fileName.size() && text::EqualNoCase(name, fileName) &&
        (!match || name < *match))
      match = name;
    at = nul + 1;
  }
  std::optional<std::string> result;
  if (match) result = std::string(*match);
  scan.matches.emplace(std::move(folded), result);
  return result;
}

Location Locate(std::string_view fileName) {
  Location where;
  if (fileName.find('/') != std::string_view::npos) {
    std::error_code ec;
    where.path = std::filesystem::absolute(std::filesystem::path(fileName), ec);
    if (ec) where.path = std::filesystem::path(fileName);
    where.directoryError = DirectoryError(where.path.parent_path());
    return where;
  }
  const std::filesystem::path dir = WindowsDirectory();
  where.directoryError = DirectoryError(dir);
  where.path = dir / std::string(fileName);
  if (where.directoryError != 0 || Exists(where.path)) return where;
  // As on a FAT disk, the name matches in any case. Of several spellings, the name as given
  // comes first, then the name in upper case, then in lower case (as Windows and Wine write
  // their own files), then the first of the others in byte order. Those three are asked for by
  // name, so that the usual cases need no scan of the directory.
  const std::string upper = UpperCase(fileName);
  for (const std::string& spelling : {upper, LowerCase(fileName)}) {
    if (spelling == fileName) continue;
    if (Exists(dir / spelling)) {
      where.path = dir / spelling;
      return where;
    }
  }
  where.path = dir / MatchInDirectory(dir, fileName).value_or(upper);
  return where;
}

void Apply(Document& document, const Change& change) {
  if (!change.key)
    document.DeleteSection(change.section);
  else if (!change.value)
    document.Delete(change.section, *change.key);
  else
    document.Set(change.section, *change.key, *change.value);
}

Document& DocumentOf(CachedFile& file) {
  if (!file.document) {
    file.document.emplace(file.disk);
    for (const Change& change : file.pending) Apply(*file.document, change);
  }
  return *file.document;
}

// The cached file, read again when its stamp says it changed on disk.
CachedFile& Load(const std::filesystem::path& path) {
  CachedFile& file = g_files[path.string()];
  const ResolvedPath at = ResolvePath(path);
  if (!file.disk || !(at.stamp == file.stamp)) {  // never read, saved since, or changed on disk
    FileRead read = ReadWholeFile(at);
    // An unreadable file reads as empty; its stamp keeps it from being tried on every call.
    file.stamp = read.error ? at.stamp : read.stamp;
    file.settled = read.error == 0 && read.settled;
    file.disk = std::make_shared<const std::string>(read.error ? std::string() : std::move(read.bytes));
    file.document.reset();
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
  FileCompare disk = ReadFileUnlessSame(at, *file.disk);
  if (disk.error != 0 && disk.error != ENOENT) return disk.error;
  if (!disk.same && disk.bytes != *file.disk) {
    file.disk = std::make_shared<const std::string>(std::move(disk.bytes));
    file.document.reset();
  }
  file.stamp = disk.stamp;
  file.settled = disk.settled;
  return 0;
}

SaveContent ContentOf(CachedFile& file) {
  SaveContent content;
  content.pieces = DocumentOf(file).Pieces();
  content.old = {*file.disk};
  content.stamp = file.stamp;
  content.unchanged = SameBytes(content.pieces, *file.disk) && (file.stamp.exists || file.disk->empty());
  return content;
}

// True when lines appended after the bytes that `views` was made from would be appended to
// the content as they are: the bytes end a line, the last section of the content is the
// file's own, unedited, and each change's section lies before the end. A new document of the
// longer file with the changes would then be the content before and the lines appended.
template <class Views>
bool TakesAppendsAsTheyAre(const Views& views, const std::vector<Change>& pending) {
  const std::string& was = *views.disk;
  if (was.empty() || (was.back() != '\n' && was.back() != '\r')) return false;
  if (views.pieces.empty() || views.pieces.back().data() + views.pieces.back().size() != was.data() + was.size())
    return false;
  for (const Change& change : pending)
    if (!views.document->KeyNames(change.section)) return false;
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
  const std::shared_ptr<const std::string> read = g_files[where.path.string()].disk;
  CachedFile& file = Load(where.path);
  const ResolvedPath at = ResolvePath(where.path);
  if (at.error) return at.error;
  RemoveStaleTemporaries(at);
  if (int error = CatchUp(file, at, true)) return error;
  SaveContent content = ContentOf(file);
  content.changedSinceRead = read && file.disk != read && *file.disk != *read;
  if (content.unchanged) {
    file.pending.clear();
    return 0;  // nothing to write: the file and its time stamp stay as they are
  }
  // What the content of the save views: a document, and the disk's bytes of an appended tail.
  // Those of the content before stay until the save has compared it with the next.
  struct Views {
    std::shared_ptr<const Document> document;
    std::shared_ptr<const std::string> disk;  // the bytes `document` was made from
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
      FileTail tail = ReadAppendedTail(at, *current.disk);
      if (tail.error) return tail.error;
      if (tail.appended && !TailMeetsChanges(*current.disk, tail.bytes, file.pending)) {
        current.tail = std::make_shared<const std::string>(std::move(tail.bytes));
        next.pieces = current.pieces;
        next.pieces.push_back(*current.tail);
        next.old = {*current.disk, *current.tail};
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

bool HoldsClosingBracket(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += text::CharLength(s, i))
    if (s[i] == ']') return true;
  return false;
}

// A key line is read up to its first '='; a key that is empty or starts like a comment or a
// section line would not read back as the key written.
bool IsWritableKey(std::string_view key) {
  return !key.empty() && key.front() != ';' && key.front() != '[' &&
         key.find('=') == std::string_view::npos;
}

int16_t CopyText(std::string_view text, LPSTR buffer, int16_t size) {
  std::size_t n = text::CutOnCharBoundary(text, static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int16_t>(n);
}

// Names each ended by NUL, the list by an empty name. When they do not all fit, the list is
// cut, as Windows cuts it: the last name that starts in it is cut on a character boundary, two
// NULs still end the list, and the count is the buffer's size less two, as Windows documents.
int16_t CopyNameList(const std::vector<std::string_view>& names, LPSTR buffer, int16_t size) {
  const std::size_t capacity = static_cast<std::size_t>(size);
  std::size_t used = 0;  // invariant: used < capacity, so the final NUL fits
  for (std::string_view name : names) {
    name = name.substr(0, name.find('\0'));
    if (name.empty()) continue;
    if (used + name.size() + 2 > capacity) {
      std::size_t part = used + 2 < capacity ? text::CutOnCharBoundary(name, capacity - used - 2) : 0;
      if (part > 0) {
        std::memcpy(buffer + used, name.data(), part);
        used += part;
        buffer[used++] = '\0';
      }
      // The rest of the buffer NULs: the count, the size less two, then ends at two of them
      // even where the last name was cut short on a character boundary.
      std::memset(buffer + used, 0, capacity - used);
      return static_cast<int16_t>(capacity >= 2 ? capacity - 2 : 0);
    }
    std::memcpy(buffer + used, name.data(), name.size());
    used += name.size();
    buffer[used++] = '\0';
  }
  buffer[used] = '\0';
  if (used == 0 && capacity >= 2) buffer[1] = '\0';
  return static_cast<int16_t>(used);
}

// The default as Windows returns it: without its trailing spaces (one is kept of a default
// that is all spaces), then without a pair of quotes around it, as a value is read.
std::string_view DefaultAsRead(std::string_view text) {
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

int16_t ReadProfile(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, int16_t size,
                    std::string_view fileName) {
  if (!buffer || size <= 0) return 0;
  std::string_view fallback = DefaultAsRead(defaultText ? defaultText : "");
  const bool list = !section || !key;
  if (fileName.empty()) return list ? CopyNameList({}, buffer, size) : CopyText(fallback, buffer, size);
  Location where = Locate(fileName);
  if (where.directoryError)
    return list ? CopyNameList({}, buffer, size) : CopyText(fallback, buffer, size);
  Document& document = DocumentOf(Load(where.path));
  if (!section) return CopyNameList(document.SectionNames(), buffer, size);
  if (!key) return CopyNameList(document.KeyNames(TrimBlanks(section)).value_or(
                                    std::vector<std::string_view>{}),
                                buffer, size);
  auto value = document.Find(TrimBlanks(section), TrimBlanks(key));
  return CopyText(value ? *value : fallback, buffer, size);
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
  g_files.clear();
  g_scans.clear();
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
  std::string_view section = TrimBlanks(lpszSection);
  std::optional<std::string_view> key;
  if (lpszEntry) key = TrimBlanks(lpszEntry);
  if (HoldsLineBreak(section) || HoldsClosingBracket(section) ||
      (key && (HoldsLineBreak(*key) || !IsWritableKey(*key))) ||
      (key && lpszString && HoldsLineBreak(lpszString)))
    return finish(EINVAL);
  if (where.directoryError) return finish(where.directoryError);

  // Windows deletes the whole section when no key is given.
  Change change{std::string(section), key ? std::optional<std::string>(*key) : std::nullopt,
                key && lpszString ? std::optional<std::string>(lpszString) : std::nullopt};
  Apply(DocumentOf(Load(where.path)), change);
  AddChange(file, std::move(change));
  return finish(0);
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
