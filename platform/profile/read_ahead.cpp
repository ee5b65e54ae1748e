#include "platform/profile/read_ahead.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/profile/locate.h"
#include "platform/profile/profile.h"
#include "platform/text/c_locale.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

struct Located {
  std::filesystem::path path;  // where the name was found; empty when its directory is missing
  ReadAhead ahead;
};

struct Pending {
  std::string fileName;  // as the program names it
  std::string section;   // the section it reads first
  std::future<Located> located;
};

Pending g_pending;

// Under a C locale of its own: it starts before the process sets its locale.
Located LocateAndRead(const std::string& fileName, const std::string& section) {
  const text::CLocaleOnThisThread cLocale;
  Located found;
  const Location where = Locate(fileName);
  if (where.directoryError) return found;
  const ResolvedPath at = ResolvePath(where.path);
  found.path = where.path;
  ReadAhead& ahead = found.ahead;
  ahead.pathStamp = at.stamp;
  ahead.read = ReadWholeFile(at);
  ahead.disk = std::make_shared<const FileBytes>(std::move(ahead.read.bytes));
  if (ahead.read.error == 0) {
    ahead.document.emplace(ahead.disk, ahead.disk->view());
    ahead.document->HasSection(section);  // the search up to its header, done here
  }
  return found;
}

}  // namespace

void StartReadingProfile(std::string_view fileName, std::string_view section) {
  ForgetReadAhead();
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) return;
  g_pending.fileName = fileName;
  g_pending.section = section;
  try {
    g_pending.located =
        std::async(std::launch::async, LocateAndRead, g_pending.fileName, g_pending.section);
  } catch (const std::system_error&) {
    // No thread: the file is read when it is first asked for, as without this.
  }
}

std::optional<ReadAhead> TakeReadAhead(const std::filesystem::path& path) {
  // Only a file of the name read ahead waits for it: the program reads others (WIN.INI) while
  // this one is still being read.
  if (!g_pending.located.valid() ||
      !text::EqualNoCase(path.filename().string(), g_pending.fileName))
    return std::nullopt;
  Located found = g_pending.located.get();
  if (found.path != path) return std::nullopt;
  return std::move(found.ahead);
}

void ForgetReadAhead() {
  if (g_pending.located.valid()) g_pending.located.get();
}

}  // namespace qelt::profile
