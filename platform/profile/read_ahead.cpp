#include "platform/profile/read_ahead.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/profile/lines.h"
#include "platform/profile/locate.h"
#include "platform/profile/profile.h"
#include "platform/text/c_locale.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

// The lines of the first section of a name in a file being read: its header line and those up
// to the next header line, once that is read too. A reader of a key in that section finds them
// there whatever the rest of the file holds, so they answer before it is read.
class SectionWatch {
 public:
  explicit SectionWatch(std::string section) : section_(std::move(section)) {}

  // Looks at the bytes read so far (more each time); the lines once they are all read, once.
  std::optional<std::string_view> Look(std::string_view soFar) {
    if (done_ || soFar.size() < 3) return std::nullopt;
    // A file of UTF-8 or UTF-16 is read in its encoding, as a whole.
    if (soFar.starts_with("\xEF\xBB\xBF") || soFar.starts_with("\xFF\xFE") ||
        soFar.starts_with("\xFE\xFF")) {
      done_ = true;
      return std::nullopt;
    }
    const std::size_t lastBreak = soFar.rfind('\n');  // whole lines only
    if (lastBreak == std::string_view::npos) return std::nullopt;
    const std::string_view whole = soFar.substr(0, lastBreak + 1);
    if (!header_) {
      header_ = FindNamedHeader(whole, searched_, section_, Encoding::kShiftJis);
      if (!header_) {
        searched_ = whole.size();
        return std::nullopt;
      }
      searched_ = header_->textEnd;
    }
    if (const auto next = FindHeader(whole, searched_, Encoding::kShiftJis)) {
      done_ = true;
      return whole.substr(header_->lineBegin, next->lineBegin - header_->lineBegin);
    }
    searched_ = whole.size();
    // A section this long is no quicker to answer from than the file.
    if (whole.size() - header_->lineBegin > kLongest) done_ = true;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kLongest = 1 << 20;
  std::string section_;
  bool done_ = false;
  std::size_t searched_ = 0;  // a line start up to which no header of the name is
  std::optional<Header> header_;
};

struct Located {
  std::filesystem::path path;  // where the name was found; empty when its directory is missing
  ReadAhead ahead;
};

// What the reading thread tells before it is done.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::filesystem::path> path;  // where the file is read from
  std::optional<EarlySection> early;
  bool ended = false;   // the read has ended
  bool wanted = false;  // the rest of the file is wanted now
};

struct Pending {
  std::string fileName;  // as the program names it
  std::string section;   // the section it reads first
  std::shared_ptr<Progress> progress;
  std::future<Located> located;
  ~Pending() { Want(); }
  // A read that waits with the rest of the file goes on.
  void Want() {
    if (!progress) return;
    {
      const std::lock_guard lock(progress->mutex);
      progress->wanted = true;
    }
    progress->changed.notify_all();
  }
};

Pending g_pending;

// The rest of the file waits, once the section's lines are read, until it is wanted or a moment
// has passed: read beside the program's fonts and first frame, it slows them (they share the
// memory and its caches), and they need only the section.
constexpr auto kRestWaits = std::chrono::milliseconds(200);

// Under a C locale of its own: it starts before the process sets its locale.
Located LocateAndRead(const std::string& fileName, const std::string& section,
                      const std::shared_ptr<Progress>& progress) {
  const text::CLocaleOnThisThread cLocale;
  Located found;
  const Location where = Locate(fileName);
  const auto ended = [&] {
    {
      const std::lock_guard lock(progress->mutex);
      progress->ended = true;
    }
    progress->changed.notify_all();
  };
  if (where.directoryError) {
    ended();
    return found;
  }
  {
    const std::lock_guard lock(progress->mutex);
    progress->path = where.path;
  }
  const ResolvedPath at = ResolvePath(where.path);
  found.path = where.path;
  ReadAhead& ahead = found.ahead;
  ahead.pathStamp = at.stamp;
  SectionWatch watch(section);
  const ReadProgress told = [&](std::string_view soFar, const FileStamp& stamp) {
    const std::optional<std::string_view> lines = watch.Look(soFar);
    if (!lines) return;
    std::unique_lock lock(progress->mutex);
    progress->early = EarlySection{std::make_shared<const std::string>(*lines), stamp};
    progress->changed.notify_all();
    progress->changed.wait_for(lock, kRestWaits, [&] { return progress->wanted; });
  };
  ahead.read = ReadWholeFile(at, &told);
  ahead.disk = std::make_shared<const FileBytes>(std::move(ahead.read.bytes));
  if (ahead.read.error == 0) {
    ahead.document.emplace(ahead.disk, ahead.disk->view());
    ahead.document->HasSection(section);  // the search up to its header, done here
  }
  ended();
  return found;
}

bool IsTheFileReadAhead(const std::filesystem::path& path) {
  return g_pending.located.valid() &&
         text::EqualNoCase(path.filename().string(), g_pending.fileName);
}

}  // namespace

void StartReadingProfile(std::string_view fileName, std::string_view section) {
  ForgetReadAhead();
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) return;
  g_pending.fileName = fileName;
  g_pending.section = section;
  g_pending.progress = std::make_shared<Progress>();
  try {
    g_pending.located = std::async(std::launch::async, LocateAndRead, g_pending.fileName,
                                   g_pending.section, g_pending.progress);
  } catch (const std::system_error&) {
    // No thread: the file is read when it is first asked for, as without this.
    g_pending.progress.reset();
  }
}

std::optional<EarlySection> TakeEarlySection(const std::filesystem::path& path,
                                             std::string_view section) {
  if (!IsTheFileReadAhead(path) || !SameName(section, g_pending.section, Encoding::kShiftJis))
    return std::nullopt;
  Progress& progress = *g_pending.progress;
  std::unique_lock lock(progress.mutex);
  progress.changed.wait(lock, [&] { return progress.early || progress.ended; });
  if (!progress.early || progress.path != path) return std::nullopt;
  return progress.early;
}

std::optional<ReadAhead> TakeReadAhead(const std::filesystem::path& path) {
  // Only a file of the name read ahead waits for it: the program reads others (WIN.INI) while
  // this one is still being read.
  if (!IsTheFileReadAhead(path)) return std::nullopt;
  g_pending.Want();
  Located found = g_pending.located.get();
  g_pending.progress.reset();
  if (found.path != path) return std::nullopt;
  return std::move(found.ahead);
}

void ForgetReadAhead() {
  g_pending.Want();
  if (g_pending.located.valid()) g_pending.located.get();
  g_pending.progress.reset();
}

}  // namespace qelt::profile
