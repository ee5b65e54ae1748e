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
#include <string_view>
#include <system_error>
#include <thread>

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

// Runs `start`, which starts threads, with the signals blocked that are meant for the main
// thread, whose handlers turn them into input; the threads take that mask. Faults stay with the
// thread that faulted.
template <typename Start>
void WithSignalsLeftToTheMainThread(Start start) {
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    sigdelset(&blocked, sig);
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  start();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::future<void> StartBuildingCollation() {
  std::future<void> built;
  WithSignalsLeftToTheMainThread([&] {
    try {
      built = std::async(std::launch::async, [] { qelt::text::CollateNoCase({}, {}); });
    } catch (const std::system_error&) {
      // No thread: the first comparison builds them.
    }
  });
  return built;
}

// One line on standard error, in the locale's language and codeset.
void Complain(const char* program, const std::string& english, const std::string& japanese) {
  const std::string_view message = qelt::term::ChooseMessage(english, japanese);
  const std::string line = std::string(program) + ": " +
                           qelt::term::InTheLocaleCodeset(qelt::term::SafeScreenText(message, 400)) + "\n";
  std::fputs(line.c_str(), stderr);
}

// --help or --version, the first of them before a "--"; empty when neither is asked for.
std::string_view AskedOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version") return arg;
  }
  return {};
}

// The option answered on standard output, in the locale's language and codeset.
void Answer(std::string_view option, const qelt::main::Program& program) {
  const std::string text = option == "--help"
                               ? std::string(qelt::term::ChooseMessage(program.usage, program.usageJapanese))
                               : std::string(program.name) + " " + program.version + "\n";
  std::fputs(qelt::term::InTheLocaleCodeset(text).c_str(), stdout);
}

}  // namespace

namespace qelt::main {
namespace {

// What WinMain is started with, set up beside the reading of the fonts.
struct SetUp {
  std::future<void> collation;
  std::optional<SingleCopyLock> lock;
  HINSTANCE instance = 0;
  HINSTANCE previous = 0;
  std::unique_ptr<qelt::term::Terminal> terminal;
  bool ended = false;  // the terminal could not be opened, and the user was told
};

// The locale, the lock, the resources and the terminal: what the process sets up before
// WinMain, apart from the fonts.
void SetUpForWinMain(const Program& program, SetUp& s) {
  std::setlocale(LC_ALL, "");
  // The sorted lists compare as Windows does, with tables that take a few milliseconds to
  // build: built beside fontconfig, not at the dialog's first comparison, which waits for them.
  s.collation = StartBuildingCollation();

  // The lock comes first, so that a second copy leaves the terminal exactly as it was.
  std::string lockError;
  const auto directory = LockDirectoryOfThisUser(&lockError);
  if (directory) s.lock.emplace(*directory, std::string(program.name) + ".lock");
  if (s.lock && s.lock->state() == SingleCopyLock::State::OtherCopy) {
    const std::optional<pid_t> holder = s.lock->holder();
    s.previous = holder ? InstanceFor(*holder) : 1;
    // WinMain ends at once and shows nothing: the person who started this copy learns why.
    const std::string process = holder ? " (process " + std::to_string(*holder) + ")" : "";
    const std::string jprocess = holder ? " (プロセス " + std::to_string(*holder) + ")" : "";
    Complain(program.name, "already open for this user" + process,
             std::string("このユーザーの ") + program.name + " はすでに開いています" + jprocess);
  } else if (!s.lock || s.lock->state() == SingleCopyLock::State::Unavailable) {
    // Only the user's own directories are consulted, so nobody else can bring this about;
    // running on is safe, and the user should know why a second copy might open.
    const std::string why = s.lock ? s.lock->error() : lockError;
    Complain(program.name, "cannot check for another copy: " + why,
             "ほかに開いているものがあるか確かめられません: " + why);
  }
  s.instance = InstanceFor(getpid());
  qelt::user::RegisterModuleResources(s.instance, program.resources);

  if (s.previous != 0) return;
  qelt::term::OpenError error;
  qelt::term::Terminal::Options options;
  options.title = program.title;
  std::error_code ignored;
  const auto path = qelt::profile::ResolveProfilePath(program.profileFile);
  const auto absolute = std::filesystem::absolute(path, ignored);
  options.statusUtf8 = (absolute.empty() ? path : absolute).lexically_normal().string();
  s.terminal = qelt::term::Terminal::Open(options, &error);
  if (!s.terminal) {
    Complain(program.name, error.message + "; nothing was changed", error.japanese + "。何も変更していません");
    s.ended = true;
    return;
  }
  qelt::user::SetScreen(s.terminal.get());
  s.terminal->LeaveThisThread();
}

}  // namespace

int RunProgram(int argc, char** argv, const Program& program) {
  MakeStandardDescriptorsValid();
  // A save past `ulimit -f` then fails with EFBIG and is reported like any other failed save,
  // instead of ending the program in the middle of it.
  signal(SIGXFSZ, SIG_IGN);
  const std::string_view option = AskedOption(argc, argv);
  if (!option.empty()) {
    std::setlocale(LC_ALL, "");
    Answer(option, program);
    return 0;
  }
  // The program's profile file is read beside the rest, not after fontconfig when the dialog
  // asks for it. (A second copy, which ends at once, has then read it for nothing.)
  WithSignalsLeftToTheMainThread(
      [&] { qelt::profile::StartReadingProfile(program.profileFile, program.profileSection); });

  // Fontconfig takes most of the time to the first frame. It is read here, on the thread that
  // shows the frame, while another sets up the rest: a thread takes up to half a millisecond
  // to start running, and as long to wake when it has waited, where the rest is done sooner.
  SetUp setUp;
  std::thread settingUp;
  WithSignalsLeftToTheMainThread([&] {
    try {
      settingUp = std::thread(SetUpForWinMain, std::cref(program), std::ref(setUp));
    } catch (const std::system_error&) {
      // No thread: the rest is set up after the fonts.
    }
  });
  qelt::gdi::ReadScreenFaces();
  if (settingUp.joinable())
    settingUp.join();
  else
    SetUpForWinMain(program, setUp);
  if (setUp.ended) return 0;
  if (setUp.terminal) setUp.terminal->TakeOnThisThread();

  // The command line as Windows hands it over: the arguments after the program's name, one
  // string. WinMain ignores it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int16_t result = program.winMain(setUp.instance, setUp.previous, commandLine.data(), SW_SHOWNORMAL);
  qelt::user::SetScreen(nullptr);
  setUp.terminal.reset();
  return result;
}

}  // namespace qelt::main
