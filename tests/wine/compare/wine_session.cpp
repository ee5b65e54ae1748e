#include "wine_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qelt::compare {
namespace {

constexpr const char* kLocale = "ja_JP.UTF-8";  // gives Wine code page 932

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool HasLocale(const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (l == nullptr) return false;
  ::freelocale(l);
  return true;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts a program with its output in `logPath` (or nowhere); -1 when it cannot start.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& logPath,
            int keepFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = logPath.empty() ? "/dev/null" : logPath;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  (void)keepFd;  // inherited as it is: it is not close-on-exec
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::unique_ptr<WineSession> WineSession::Start(std::string& whyNot) {
  if (!OnPath("wine") || !OnPath("wineserver")) {
    whyNot = "wine is not installed (Debian: wine, wine64)";
    return nullptr;
  }
  if (!HasLocale(kLocale)) {
    whyNot = std::string("the locale ") + kLocale + " is missing (Debian: locales, then locale-gen)";
    return nullptr;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qeltcfg-wine-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    whyNot = std::string("mkdtemp: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WineSession> session(new WineSession);
  session->root_ = pattern;
  session->prefix_ = session->root_ / "prefix";
  session->scratch_ = session->root_ / "scratch";
  std::filesystem::create_directories(session->prefix_);
  std::filesystem::create_directories(session->scratch_);
  // The server of this prefix alone, kept running between the programs (-p) and in the
  // foreground (-f), so that its process id is the one to stop.
  session->wineserver_ = Spawn({"wineserver", "-f", "-p"}, session->Environment(),
                               (session->root_ / "wineserver.log").string());
  if (session->wineserver_ < 0) {
    whyNot = "wineserver did not start";
    return nullptr;
  }
  // Wine starts a server of its own unless this one's socket is there first. The socket lies
  // in a directory named for the prefix's device and inode.
  struct stat st;
  if (::stat(session->prefix_.c_str(), &st) == 0) {
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::filesystem::path socket =
        std::filesystem::path("/tmp") / (".wine-" + std::to_string(::getuid())) / name / "socket";
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return session;
}

WineSession::~WineSession() {
  // Wine's own services (services.exe, winedevice.exe, ...) outlive a server that is merely
  // stopped: `wineserver -k` ends every process of this prefix first.
  if (wineserver_ > 0) {
    pid_t killer = Spawn({"wineserver", "-k"}, Environment(), (root_ / "wineserver.log").string());
    for (int i = 0; killer > 0 && i < 300; ++i) {
      if (::waitpid(killer, nullptr, WNOHANG) == killer) killer = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Stop(killer);
  }
  Stop(wineserver_);
  Stop(xvfb_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> WineSession::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("WINE") || v.starts_with("LANG=") || v.starts_with("LC_") ||
        v.starts_with("DISPLAY="))
      continue;
    env.emplace_back(v);
  }
  env.push_back("WINEPREFIX=" + prefix_.string());
  env.push_back("WINEDEBUG=-all");
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");  // no offer to install Mono or Gecko
  env.push_back(std::string("LANG=") + kLocale);
  env.push_back(std::string("LC_ALL=") + kLocale);
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  for (const std::string& v : extra_) env.push_back(v);
  return env;
}

bool WineSession::StartScreen(std::string& whyNot) {
  if (xvfb_ > 0) return true;
  if (!OnPath("Xvfb")) {
    whyNot = "Xvfb is not installed (Debian: xvfb)";
    return false;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    whyNot = "pipe failed";
    return false;
  }
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp"},
                Environment(), (root_ / "xvfb.log").string(), fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (xvfb_ > 0 && ::poll(&p, 1, 20000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    Stop(xvfb_);
    whyNot = "Xvfb gave no display";
    return false;
  }
  display_ = ":" + number;
  return true;
}

bool WineSession::Run(const std::vector<std::string>& args, int timeoutSeconds, std::string& log) {
  std::vector<std::string> command = {"wine"};
  command.insert(command.end(), args.begin(), args.end());
  const std::filesystem::path logPath = scratch_ / "run.log";
  std::filesystem::remove(logPath);
  const pid_t pid = Spawn(command, Environment(), logPath.string());
  if (pid < 0) {
    log = "wine did not start";
    return false;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  log = ReadAll(logPath);
  if (!ended) log += "\n(killed after " + std::to_string(timeoutSeconds) + " s)";
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string WineSession::WindowsPath(const std::filesystem::path& path) {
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
