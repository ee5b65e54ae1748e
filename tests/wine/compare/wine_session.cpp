/*
 * Joins a Wine session described by environment variables and runs Windows programs in it as child
 * processes. Join checks the variables and makes a scratch directory, which the destructor removes
 * with everything in it. Run puts the loader before the arguments, spawns it with the inherited
 * environment plus the added variables, and polls until exit or timeout. Each run overwrites the
 * same log file in the scratch directory, so runs of one session must not overlap.
 */
#include "wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qelt::compare {
namespace {

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The pointers borrow the strings' buffers, so `strings` must outlive the result and stay
// unchanged. The closing null marks the end for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts a program with its output in `logPath`; -1 when it cannot start.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of descriptor 1: both streams then share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::unique_ptr<WineSession> WineSession::Join(std::string& whyNot) {
  const std::filesystem::path root = Variable("QELTCFG_WINE_SESSION");
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<WineSession> session(new WineSession);
  session->loader_ = Variable("QELTCFG_WINE");
  session->prefix_ = Variable("WINEPREFIX");
  if (root.empty() || session->loader_.empty() || session->prefix_.empty()) {
    whyNot = "not run in a Wine session: tests/wine/winetest.py -- PROGRAM starts one (CTest does)";
    return nullptr;
  }
  // The process id keeps programs that share a session apart.
  session->scratch_ = root / ("scratch-" + std::to_string(::getpid()));
  std::error_code error;
  std::filesystem::create_directories(session->scratch_, error);
  if (error) {
    whyNot = session->scratch_.string() + ": " + error.message();
    return nullptr;
  }
  return session;
}

WineSession::~WineSession() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

std::vector<std::string> WineSession::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& v : extra_) env.push_back(v);
  return env;
}

bool WineSession::Run(const std::vector<std::string>& args, int timeoutSeconds, std::string& log,
                      const std::function<void()>& meanwhile) {
  std::vector<std::string> command = {loader_};
  command.insert(command.end(), args.begin(), args.end());
  const std::filesystem::path logPath = scratch_ / "run.log";
  const pid_t pid = Spawn(command, Environment(), logPath.string());
  if (pid < 0) {
    log = loader_ + " did not start";
    return false;
  }
  // Runs before the deadline is set, so its time does not count against the timeout.
  if (meanwhile) meanwhile();
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ended = false;
  // waitpid gives 0 while the child runs. It is asked before the clock, so a child that ended
  // during a long `meanwhile` still counts as ended.
  while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  log = ReadAll(logPath);
  if (!ended) log += "\n(killed after " + std::to_string(timeoutSeconds) + " s)";
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string WineSession::WindowsPath(const std::filesystem::path& path) {
  // For example, /tmp/a.ini becomes Z:\tmp\a.ini.
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string HelperPath() {
#ifdef QELTCFG_COMPARE_HELPER
  return QELTCFG_COMPARE_HELPER;
#else
  return {};
#endif
}

}  // namespace qelt::compare
