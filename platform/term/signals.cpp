// The process's signals while a terminal is open: a self-pipe for the signals that are input,
// and the terminal given back before any other signal ends the process.
#include "platform/term/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace qelt::term::internal {
namespace {

// Only async-signal-safe work happens in a handler: a byte into the self-pipe, or, when the
// process is about to end, the saved terminal modes and the reset sequences written with
// write(2). What a handler reads is set before the handlers are installed; the flags that
// change while they are installed are volatile sig_atomic_t.

volatile sig_atomic_t g_signalPipeWrite = -1;
int g_signalPipe[2] = {-1, -1};
termios g_savedModes;
volatile sig_atomic_t g_haveSavedModes = 0;
char g_resetSequence[256];
volatile sig_atomic_t g_resetLength = 0;
bool g_caught = false;
bool g_catchingEndingSignals = false;

// Signals that become input: Ctrl+C, kill, hang-up and Ctrl+\ are Cancel; a resize and fg draw
// again.
constexpr std::array kEventSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};

// Every other signal whose default is to end the process: the terminal is given back, then
// the signal does what it would have done (the status a shell sees is the signal's). SIGXFSZ
// is left alone: the process ignores it, so that a write past `ulimit -f` fails with EFBIG.
std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGSEGV,   SIGABRT, SIGBUS,  SIGFPE,  SIGILL,   SIGSYS,
                           SIGTRAP,   SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,  SIGPIPE,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}
struct sigaction g_previous[NSIG];

// A stack of its own for the handlers, so that a stack overflow still gives the terminal back.
alignas(16) char g_alternateStack[64 * 1024];
stack_t g_previousStack;
bool g_haveAlternateStack = false;

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  const int fd = g_signalPipeWrite;
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

void OnEndingSignal(int sig) {
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
  const sig_atomic_t length = g_resetLength;
  if (length > 0) (void)!write(STDOUT_FILENO, g_resetSequence, static_cast<std::size_t>(length));
  // The handler that was there before (the default, or a sanitizer's) then ends the process
  // or reports the crash.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags = 0) {
  sigaction(sig, nullptr, &g_previous[sig]);
  // A signal that the parent set to be ignored (nohup, a job started in the background) stays
  // ignored: it neither ends the program nor cancels the dialog. Resizes are wanted whatever.
  if (g_previous[sig].sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: poll returns at once
  sigaction(sig, &action, nullptr);
}

void Restore(int sig) { sigaction(sig, &g_previous[sig], nullptr); }

void AppendReset(const std::string& text) {
  const auto used = static_cast<std::size_t>(g_resetLength);
  if (used + text.size() > sizeof g_resetSequence) return;
  std::memcpy(g_resetSequence + used, text.data(), text.size());
  g_resetLength = static_cast<sig_atomic_t>(used + text.size());
}

}  // namespace

bool SignalsCaught() { return g_caught; }

bool CatchEventSignals() {
  g_haveSavedModes = tcgetattr(STDIN_FILENO, &g_savedModes) == 0;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_haveSavedModes = 0;
    return false;
  }
  g_signalPipeWrite = g_signalPipe[1];
  g_caught = true;
  for (int sig : kEventSignals) Install(sig, OnSignal);
  return true;
}

int SignalPipe() { return g_signalPipe[0]; }

void CatchEndingSignals(const std::vector<std::string>& resetSequences) {
  g_resetLength = 0;
  for (const std::string& sequence : resetSequences) AppendReset(sequence);
  EnterSignalStack();
  for (int sig : EndingSignals()) Install(sig, OnEndingSignal, SA_ONSTACK);
  g_catchingEndingSignals = true;
}

void LeaveSignalStack() {
  if (g_haveAlternateStack) sigaltstack(&g_previousStack, nullptr);
  g_haveAlternateStack = false;
}

void EnterSignalStack() {
  if (g_haveAlternateStack) return;
  stack_t stack{};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof g_alternateStack;
  g_haveAlternateStack = sigaltstack(&stack, &g_previousStack) == 0;
}

void ReleaseSignals() {
  if (g_catchingEndingSignals) {
    for (int sig : EndingSignals()) Restore(sig);
  }
  g_catchingEndingSignals = false;
  LeaveSignalStack();
  for (int sig : kEventSignals) Restore(sig);
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedModes);
  g_haveSavedModes = 0;
  g_resetLength = 0;
  g_signalPipeWrite = -1;
  for (int& fd : g_signalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_caught = false;
}

}  // namespace qelt::term::internal
