#include "platform/profile/locate.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/profile/file_io.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

// Upper case for ASCII letters only; a trail byte with a letter's value stays as it is.
std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += text::CharLength(s, i))
    if (text::CharLength(s, i) == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 32);
  return out;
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
    case 0xEF53:        // ext2, ext3, ext4
    case 0x58465342:    // XFS
    case 0x9123683E:    // Btrfs
    case 0x01021994:    // tmpfs
    case 0xF2F52010:    // F2FS
    case 0x2FC12FC1:    // ZFS
    case 0xCA451A4E: {  // bcachefs
      timespec tick{};
      if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return kCoarse;
      return 2 * (std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec));
    }
    default: return kCoarse;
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

}  // namespace

std::filesystem::path WindowsDirectory() {
  std::error_code ec;
  const char* windir = std::getenv("WINDIR");
  if (windir && *windir) {
    std::filesystem::path dir(windir);
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    return ec ? dir : absolute;
  }
  // `name` in `dir`: the exact name, or else the first in byte order that differs only in case.
  auto child = [](const std::filesystem::path& dir,
                  std::string_view name) -> std::optional<std::filesystem::path> {
    struct stat st;
    if (::stat((dir / std::string(name)).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return dir / std::string(name);
      return std::nullopt;
    }
    std::optional<std::string> match;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      std::string entry = it->path().filename().string();
      if (text::EqualNoCase(entry, name) && (!match || entry < *match)) match = entry;
    }
    if (!match || ::stat((dir / *match).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::nullopt;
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

void ForgetDirectoryScans() { g_scans.clear(); }

}  // namespace qelt::profile
