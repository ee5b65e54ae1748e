// Runs a program in a mount namespace of its own, with directories of the test's bound over
// /run (and, when asked, /tmp and the user's home), so that what the program finds from the
// user's identity alone (the single-copy lock) is the test's and nobody else's. Copies started
// with the same directories share them; tests running at the same time do not.
//
//   qeltcfg_e2e_isolate --run DIR [--tmp DIR] [--home DIR] [--runtime-dir no] [--keep DIR]...
//                       -- PROGRAM ARG...
//
// --keep names a directory that stays where it is even when it lies under /tmp or the home
// that are covered (the build tree, with the test's fonts).
// As root, a mount namespace; otherwise a user namespace that maps the user to itself. DIR of
// --run receives user/UID (mode 0700), the runtime directory of the user, unless
// --runtime-dir no says that the user has none. Exit status 125, with
// a line on standard error, when the kernel refuses.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "qeltcfg_e2e_isolate: %s: %s\n", what.c_str(), std::strerror(errno));
  _exit(125);
}

void WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fail(std::string("write ") + path);
  }
  close(fd);
}

void Bind(const std::string& from, const std::string& onto) {
  if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    Fail("bind " + from + " over " + onto);
  }
}

// Makes `path` and the directories above it, as far as they are missing.
void MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + prefix);
    if (slash == std::string::npos) return;
  }
}

bool Same(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  std::string run, tmp, home;
  std::vector<std::string> keep;
  bool runtimeDir = true;
  int i = 1;
  for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    const std::string option = argv[i];
    if (option == "--run") run = argv[i + 1];
    else if (option == "--tmp") tmp = argv[i + 1];
    else if (option == "--home") home = argv[i + 1];
    else if (option == "--runtime-dir") runtimeDir = std::strcmp(argv[i + 1], "no") != 0;
    else if (option == "--keep") keep.push_back(argv[i + 1]);
    else break;
  }
  if (run.empty() || i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
    std::fprintf(stderr, "usage: qeltcfg_e2e_isolate --run DIR [--tmp DIR] [--home DIR] [--runtime-dir no] [--keep DIR]... -- PROGRAM ARG...\n");
    return 2;
  }
  char** program = argv + i + 1;
  // Opened before anything is bound over /tmp or the home, where the build tree may lie.
  const int executable = open(program[0], O_PATH | O_CLOEXEC);
  if (executable < 0) Fail(std::string("open ") + program[0]);

  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) Fail("unshare a mount namespace");
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Fail("unshare a user and mount namespace");
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("make / private");
  // Opened in the new namespace, before anything is covered: a bind takes its source from there.
  std::vector<std::pair<std::string, int>> kept;
  for (const std::string& dir : keep) {
    const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("open " + dir);
    kept.emplace_back(dir, fd);
  }

  // The runtime directory, as the login manager makes it.
  const std::string users = run + "/user";
  const std::string mine = users + "/" + std::to_string(uid);
  if (mkdir(users.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + users);
  if (runtimeDir && mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) Fail("mkdir " + mine);
  Bind(run, "/run");
  if (!tmp.empty()) Bind(tmp, "/tmp");
  if (!home.empty()) {
    const passwd* pw = getpwuid(uid);
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') Fail("the user's home");
    Bind(home, pw->pw_dir);
  }
  // What the covering hid of the kept directories is bound back at its place.
  for (const auto& [dir, fd] : kept) {
    if (Same(fd, dir)) continue;
    MakeDirectories(dir);
    Bind("/proc/self/fd/" + std::to_string(fd), dir);
  }
  fexecve(executable, program, environ);
  Fail(std::string("run ") + program[0]);
}
