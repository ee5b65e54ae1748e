// The process entry: what Windows does before WinMain. It makes the instance handle, hands the
// user module the program's resources as the loader does, finds whether another copy of the
// program is running for this user, opens the terminal that the dialog is shown in, and calls
// the program's WinMain; WinMain's result is the exit code.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/gdi/gdi.h"
#include "platform/main/entry.h"
#include "platform/main/main.h"
#include "platform/profile/profile.h"
#include "platform/term/term.h"
#include "platform/text/collate.h"
#include "platform/user/loader.h"
#include "platform/user/user.h"
#include "platform/windows.h"

namespace {

// An instance handle from a process id: 16 bits, never 0 (0 means "no previous instance").
HINSTANCE InstanceFor(pid_t pid) {
  const auto h = static_cast<HINSTANCE>(static_cast<unsigned>(pid) & 0xFFFF);
  return h != 0 ? h : 1;
}

std::future<void> StartBuildingCollation() {
  // Signals are for the main thread, whose handlers turn them into input; faults stay with the
  // thread that faulted.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    sigdelset(&blocked, sig);
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  std::future<void> built;
  try {
    built = std::async(std::launch::async, [] { qelt::text::CollateNoCase({}, {}); });
  } catch (const std::system_error&) {
    // No thread: the first comparison builds them.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return built;
}

void Complain(const char* program, const std::string& message) {
  const std::string line =
      std::string(program) + ": " + qelt::term::SafeScreenText(message, 400) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

namespace qelt::main {

int RunProgram(int argc, char** argv, const Program& program) {
  MakeStandardDescriptorsValid();
  // A save past `ulimit -f` then fails with EFBIG and is reported like any other failed save,
  // instead of ending the program in the middle of it.
  signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "");
  // Fontconfig takes most of the time to the first frame: it reads its list while the lock,
  // the terminal and the dialog are set up.
  qelt::gdi::StartReadingScreenFaces();
  // The sorted lists compare as Windows does, with tables that take a few milliseconds to
  // build: built beside fontconfig, not at the dialog's first comparison, which waits for them.
  const std::future<void> collation = StartBuildingCollation();

  // The command line as Windows hands it over: the arguments after the program's name, one
  // string. WinMain ignores it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  // The lock comes first, so that a second copy leaves the terminal exactly as it was.
  HINSTANCE previous = 0;
  std::string lockError;
  const auto directory = LockDirectoryOfThisUser(&lockError);
  std::optional<SingleCopyLock> lock;
  if (directory) lock.emplace(*directory, std::string(program.name) + ".lock");
  if (lock && lock->state() == SingleCopyLock::State::OtherCopy) {
    previous = lock->holder() ? InstanceFor(*lock->holder()) : 1;
  } else if (!lock || lock->state() == SingleCopyLock::State::Unavailable) {
    // Only the user's own directories are consulted, so nobody else can bring this about;
    // running on is safe, and the user should know why a second copy might open.
    Complain(program.name, "cannot check for another copy: " + (lock ? lock->error() : lockError));
  }
  const HINSTANCE instance = InstanceFor(getpid());
  qelt::user::RegisterModuleResources(instance, program.resources);

  std::unique_ptr<qelt::term::Terminal> terminal;
  if (previous == 0) {
    qelt::term::OpenError error;
    qelt::term::Terminal::Options options;
    options.title = program.title;
    std::error_code ignored;
    const auto path = qelt::profile::ResolveProfilePath(program.profileFile);
    const auto absolute = std::filesystem::absolute(path, ignored);
    options.statusUtf8 = (absolute.empty() ? path : absolute).lexically_normal().string();
    terminal = qelt::term::Terminal::Open(options, &error);
    if (!terminal) {
      Complain(program.name, error.message + "; nothing was changed");
      return 0;
    }
    qelt::user::SetScreen(terminal.get());
  }
  const int16_t result = program.winMain(instance, previous, commandLine.data(), SW_SHOWNORMAL);
  qelt::user::SetScreen(nullptr);
  terminal.reset();
  return result;
}

}  // namespace qelt::main
