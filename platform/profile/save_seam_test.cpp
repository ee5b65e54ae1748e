// Every system call that the file side makes during a save goes through the table that tests
// replace, whatever their order: the kernel's own count of the calls a save makes, taken with
// ptrace, is matched call for call with the count the table saw. A call made past the table
// is one that no fault test can fail.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/profile/file_io.h"
#include "platform/profile/profile_test_support.h"
#include "tests/support/fault_env.h"
#include "tests/support/faulty_save_system.h"
#include "tests/support/save_fault_matrix.h"

namespace qelt::profile::testing {
namespace {

using qelt::testing::FaultySaveSystem;
using qelt::testing::SaveLayout;
using qelt::testing::ScopedSaveSystem;

// The kernel's calls that each of the table's calls makes (the table names them as
// FaultySaveSystem's trace does).
const std::map<std::string, std::set<long>>& KernelCallsOf() {
  static const std::map<std::string, std::set<long>> calls = {
      {"open", {SYS_openat}},
      {"openat2", {SYS_openat2}},
      {"read", {SYS_read}},
      {"write", {SYS_write}},
      {"pwrite", {SYS_pwrite64}},
      {"pwritev", {SYS_pwritev, SYS_pwritev2}},
      {"lseek", {SYS_lseek}},
      {"fsync", {SYS_fsync}},
      {"close", {SYS_close}},
      {"fchmod", {SYS_fchmod}},
      {"fchown", {SYS_fchown}},
      {"ftruncate", {SYS_ftruncate}},
      {"fallocate", {SYS_fallocate}},
      {"fstat", {SYS_newfstatat, SYS_fstat, SYS_statx}},
      {"readlink", {SYS_readlinkat}},
      {"access", {SYS_faccessat, SYS_faccessat2}},
      {"listxattr", {SYS_flistxattr}},
      {"getxattr", {SYS_fgetxattr}},
      {"setxattr", {SYS_fsetxattr}},
      {"removexattr", {SYS_fremovexattr}},
      {"flock", {SYS_flock}},
      {"linkat", {SYS_linkat}},
      {"rename", {SYS_renameat, SYS_renameat2}},
      {"unlink", {SYS_unlinkat}},
  };
  return calls;
}

// Calls that touch no file: memory, the clock, the process's identity and limits, signals.
const std::set<long> kNoFileCalls = {
    SYS_brk,         SYS_mmap,          SYS_munmap,       SYS_mremap,       SYS_madvise,
    SYS_mprotect,    SYS_getpid,        SYS_gettid,       SYS_getuid,       SYS_geteuid,
    SYS_getgid,      SYS_getegid,       SYS_getrandom,    SYS_clock_gettime, SYS_clock_getres,
    SYS_gettimeofday, SYS_prlimit64,    SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_futex,
    SYS_sched_yield,
};

// A close of this descriptor marks the start and the end of the calls counted.
constexpr int kMark = -4242;
void Mark() { ::syscall(SYS_close, kMark); }

struct KernelTally {
  std::vector<std::map<long, int>> windows;  // calls by number, one map between each two marks
  std::string childReport;                   // what the traced child wrote
  std::string error;                         // the trace could not be taken
};

// Follows the child `pid`, stopped at its start, to its end, counting its system calls
// between the marks.
void FollowSystemCalls(pid_t pid, KernelTally& tally) {
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    tally.error = "PTRACE_SETOPTIONS: " + qelt::testing::ErrnoText(errno);
    ::kill(pid, SIGKILL);
  }
  bool counting = false;
  std::map<long, int> window;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
    signal = 0;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the child's own signal, handed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    const long nr = static_cast<long>(info.entry.nr);
    if (nr == SYS_close && static_cast<int>(info.entry.args[0]) == kMark) {
      if (counting) tally.windows.push_back(std::move(window));
      window.clear();
      counting = !counting;
    } else if (counting) {
      ++window[nr];
    }
  }
}

// Runs `body` in a child traced from its start and counts the system calls it makes between
// each two calls of Mark(). The child's report is what `body` returned.
KernelTally TraceMarkedCalls(const std::function<std::string()>& body) {
  KernelTally tally;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    tally.error = "pipe: " + qelt::testing::ErrnoText(errno);
    return tally;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    const std::string report = body();
    (void)!::write(pipefd[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    tally.error = pid < 0 ? "fork: " + qelt::testing::ErrnoText(errno)
                          : "the child could not be traced (wait status " + std::to_string(status) + ")";
  } else {
    FollowSystemCalls(pid, tally);
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;)
    tally.childReport.append(buffer, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  if (pid > 0) ::waitpid(pid, &status, 0);
  return tally;
}

// The table's calls of a trace ("open fstat read(EIO) ..."), counted by name.
std::map<std::string, int> CountByName(const std::string& trace) {
  std::map<std::string, int> counts;
  std::istringstream words(trace);
  for (std::string word; words >> word;) ++counts[word.substr(0, word.find('('))];
  return counts;
}

// AddressSanitizer tells whether memory can be read by writing it to a pipe of its own: a pipe,
// a write into it and two closes, none of them the file side's.
void TakeOffTheSanitizersPipes(std::map<long, int>& calls) {
#ifdef __SANITIZE_ADDRESS__
  const int pipes = calls[SYS_pipe2];
  calls[SYS_pipe2] = 0;
  calls[SYS_write] -= pipes;
  calls[SYS_close] -= 2 * pipes;
#else
  (void)calls;
#endif
}

// The calls of the windows from `first` on, less those of the window before it.
std::map<long, int> CallsFrom(const KernelTally& kernel, std::size_t first) {
  std::map<long, int> calls;
  for (std::size_t i = first; i < kernel.windows.size(); ++i)
    for (const auto& [nr, count] : kernel.windows[i]) calls[nr] += count;
  for (const auto& [nr, count] : kernel.windows[first - 1]) calls[nr] -= count;
  TakeOffTheSanitizersPipes(calls);
  return calls;
}

// What the kernel's count and the table's disagree on; empty when every call went through.
std::string Disagreements(std::map<long, int> kernel, const std::map<std::string, int>& table) {
  std::string out;
  for (const auto& [name, numbers] : KernelCallsOf()) {
    int made = 0;
    for (long nr : numbers) {
      if (auto it = kernel.find(nr); it != kernel.end()) {
        made += it->second;
        kernel.erase(it);
      }
    }
    const int seen = table.contains(name) ? table.at(name) : 0;
    if (made != seen)
      out += name + ": " + std::to_string(made) + " made, " + std::to_string(seen) + " through the table; ";
  }
  for (const auto& [nr, count] : kernel)
    if (count != 0 && !kNoFileCalls.contains(nr))
      out += "system call " + std::to_string(nr) + " made " + std::to_string(count) + " times past the table; ";
  return out;
}

struct SeamCase {
  const char* name;
  SaveLayout layout;
  bool theyAppend;  // another program appends a line during the save: a merge, a read of the tail
};

const SeamCase kSeamCases[] = {
    {"Replace", SaveLayout::kReplace, false},
    {"NewFile", SaveLayout::kNewFile, false},
    {"HardLink", SaveLayout::kHardLink, false},
    {"OwnedByOther", SaveLayout::kOwnedByOther, false},
    {"Named", SaveLayout::kNamedTemporary, false},
    {"Link", SaveLayout::kSymbolicLink, false},
    {"ReplaceWhileTheyAppend", SaveLayout::kReplace, true},
    {"HardLinkWhileTheyAppend", SaveLayout::kHardLink, true},
    {"NamedWhileTheyAppend", SaveLayout::kNamedTemporary, true},
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class SeamTest : public ProfileTest, public ::testing::WithParamInterface<SeamCase> {};

// Rules: a save makes through the table exactly the file calls the kernel sees it make, of
// each kind as many; it makes no other call that touches a file. The API's lookup of the
// Windows directory, which every profile call makes before the file side starts, is not the
// save's: the calls of one lookup, counted alone first, are taken off. (The file's name is
// given with its directory, so that no scan of the directory for another spelling comes in.)
TEST_P(SeamTest, EverySystemCallOfASaveGoesThroughTheSeam) {
  const SeamCase& c = GetParam();
  const std::string old = "; settings\r\n[QELT]\r\nBaseFont=Helv,8\r\n\r\n[Other]\r\nKept=1\r\n";
  const qelt::testing::PlacedFile placed = qelt::testing::PlaceFile(
      c.layout, dir_, c.layout == SaveLayout::kNewFile ? std::nullopt : std::optional<std::string>(old));
  ASSERT_EQ(placed.error, "");
  const std::string file = (dir_ / "QELT.INI").string();
  const KernelTally kernel = TraceMarkedCalls([&]() -> std::string {
    // A first save makes what a process makes once (the random source of temporary names).
    WritePrivateProfileString("Warm", "Up", "1", (dir_ / "WARM.INI").c_str());
    WritePrivateProfileString(nullptr, nullptr, nullptr, (dir_ / "WARM.INI").c_str());
    WritePrivateProfileString("QELT", "BaseFont", "Courier,12", file.c_str());
    // Counts, and fails nothing: their append comes as the save starts, after the look at
    // the disk that the save's content was made from.
    FaultySaveSystem counting(c.theyAppend ? "access" : "none", EIO,
                              qelt::testing::NeedsNamedTemporary(c.layout));
    counting.ActInsteadOfFailing([&](const std::string&) {
      Mark();  // their calls are not the save's
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      (void)!::write(fd, "Theirs=1\r\n", 10);
      ::close(fd);
      Mark();
    });
    ScopedSaveSystem seam(&counting);
    Mark();
    DirectoryError(dir_);
    Mark();
    const std::string lookup = counting.Trace();
    Mark();
    SetLastError(0);
    WritePrivateProfileString(nullptr, nullptr, nullptr, file.c_str());
    const DWORD error = GetLastError();
    Mark();
    return std::to_string(error) + "\n" + lookup + "\n" + counting.Trace().substr(lookup.size());
  });
  if (!kernel.error.empty()) QELT_SKIP_OR_FAIL() << kernel.error;
  std::istringstream report(kernel.childReport);
  std::string error, lookup, trace;
  ASSERT_TRUE(std::getline(report, error) && std::getline(report, lookup) && std::getline(report, trace))
      << "the child reported: " << kernel.childReport;
  ASSERT_GE(kernel.windows.size(), 2u);
  EXPECT_EQ(error, "0") << "the save failed: " << trace;
  std::map<std::string, int> table = CountByName(trace);
  for (const auto& [name, count] : CountByName(lookup)) table[name] -= count;
  EXPECT_EQ(Disagreements(CallsFrom(kernel, 1), table), "") << "the table saw: " << trace;
  EXPECT_GT(trace.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SeamTest, ::testing::ValuesIn(kSeamCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qelt::profile::testing
