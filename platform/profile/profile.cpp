// KERNEL's profile functions over a cache of whole files.
//
// Each file is cached as the bytes last read from disk, a Document built from them, and the
// changes written since the last save. A read checks the file's stamp (one stat) and reads the
// file again only when it changed; the changes are then applied to the new bytes. The save
// compares the disk's bytes with the cached ones, so that what another program wrote meanwhile
// is kept, and writes only when the result differs from the disk.
#include "platform/profile/profile.h"

#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/profile/document.h"
#include "platform/profile/file_io.h"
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
  std::optional<Document> document;         // disk with `pending` applied; built when needed
  std::vector<Change> pending;
  int lastError = 0;
};

std::map<std::string, CachedFile> g_files;  // by full path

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

int DirectoryError(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::filesystem::path WindowsDirectory() {
  std::error_code ec;
  const char* windir = std::getenv("WINDIR");
  std::filesystem::path dir =
      windir && *windir ? std::filesystem::path(windir) : std::filesystem::current_path(ec);
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute;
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
  const std::filesystem::path exact = dir / std::string(fileName);
  struct stat st;
  if (where.directoryError == 0 && ::lstat(exact.c_str(), &st) != 0) {
    // As on a FAT disk, the name matches in any case; of several, the first in byte order.
    std::optional<std::string> match;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (text::EqualNoCase(name, fileName) && (!match || name < *match)) match = name;
    }
    where.path = dir / (match ? *match : UpperCase(fileName));
    return where;
  }
  where.path = exact;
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
  FileStamp now = StampOf(path);
  if (!file.disk || !(now == file.stamp)) {  // never read, saved since, or changed on disk
    FileRead read = ReadWholeFile(path);
    // An unreadable file reads as empty; its stamp keeps it from being tried on every call.
    file.stamp = read.error ? now : read.stamp;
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

int Flush(const Location& where) {
  if (where.directoryError) return where.directoryError;
  CachedFile& file = Load(where.path);
  std::filesystem::path target;
  if (int error = FollowLinks(where.path, target)) return error;
  // Compared byte for byte: a rewrite of the same size within one time-stamp tick shows only
  // here. The changes then go onto what the other program wrote.
  FileCompare disk = ReadFileUnlessSame(target, *file.disk);
  const bool exists = disk.error == 0;
  if (!exists && disk.error != ENOENT) return disk.error;
  if (!disk.same && disk.bytes != *file.disk) {
    file.disk = std::make_shared<const std::string>(std::move(disk.bytes));
    file.document.reset();
  }
  file.stamp = disk.stamp;
  const std::vector<std::string_view> pieces = DocumentOf(file).Pieces();
  if (SameBytes(pieces, *file.disk) && (exists || file.disk->empty())) {
    file.pending.clear();
    return 0;  // nothing to write: the file and its time stamp stay as they are
  }
  if (int error = SaveWholeFile(target, pieces, *file.disk)) return error;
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
      buffer[used] = '\0';
      if (used == 0 && capacity >= 2) buffer[1] = '\0';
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
  std::string out;
  iconv_t toWide = ::iconv_open("WCHAR_T", ::nl_langinfo(CODESET));
  iconv_t toCp932 = ::iconv_open("CP932", "WCHAR_T");
  if (toWide == reinterpret_cast<iconv_t>(-1) || toCp932 == reinterpret_cast<iconv_t>(-1)) {
    for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  } else {
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    while (inLeft > 0) {
      wchar_t wide;
      char* wideOut = reinterpret_cast<char*>(&wide);
      std::size_t wideLeft = sizeof wide;
      ::iconv(toWide, &in, &inLeft, &wideOut, &wideLeft);
      if (wideLeft != 0) {  // no character came out: a byte that is none, or cut short
        if (inLeft == 0) break;
        out += '?';
        ++in;
        --inLeft;
        ::iconv(toWide, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      char bytes[8];
      char* wideIn = reinterpret_cast<char*>(&wide);
      std::size_t wideInLeft = sizeof wide;
      char* bytesOut = bytes;
      std::size_t bytesLeft = sizeof bytes;
      if (::iconv(toCp932, &wideIn, &wideInLeft, &bytesOut, &bytesLeft) == static_cast<std::size_t>(-1)) {
        out += '?';
        ::iconv(toCp932, nullptr, nullptr, nullptr, nullptr);
      } else {
        out.append(bytes, bytesOut);
      }
    }
  }
  if (toWide != reinterpret_cast<iconv_t>(-1)) ::iconv_close(toWide);
  if (toCp932 != reinterpret_cast<iconv_t>(-1)) ::iconv_close(toCp932);
  return out;
}

}  // namespace

std::filesystem::path ResolveProfilePath(std::string_view fileName) { return Locate(fileName).path; }

void ResetProfileCacheForTesting() { g_files.clear(); }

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
    return FALSE;
  }
  Location where = Locate(lpszFilename);
  CachedFile& file = g_files[where.path.string()];
  auto finish = [&](int error) -> BOOL {
    file.lastError = error;
    errno = error;
    return error == 0 ? TRUE : FALSE;
  };
  if (!lpszSection && !lpszEntry && !lpszString) return finish(Flush(where));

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

int16_t WINAPI GetLastProfileError(LPCSTR lpszFilename, LPSTR lpszPath, int16_t cbPath,
                                   LPSTR lpszReason, int16_t cbReason) {
  if (!lpszFilename || !*lpszFilename) return 0;
  Location where = Locate(lpszFilename);
  auto it = g_files.find(where.path.string());
  const int error = it == g_files.end() ? 0 : it->second.lastError;
  if (lpszPath && cbPath > 0) {
    // The path is shown in a message whose parts are lines: a line break in a directory's name
    // becomes its caret stand-in, as the screen shows every other control character, so that
    // the path stays one piece. (0x0A and 0x0D are never Shift-JIS trail bytes.)
    std::string shown;
    for (char c : LocaleToShiftJis(where.path.string())) {
      if (c == '\n' || c == '\r') shown += c == '\n' ? "^J" : "^M";
      else shown += c;
    }
    CopyText(shown, lpszPath, cbPath);
  }
  if (lpszReason && cbReason > 0)
    CopyText(error ? LocaleToShiftJis(std::strerror(error)) : std::string(), lpszReason, cbReason);
  return static_cast<int16_t>(error);
}

}  // extern "C"
