// Opening and saving the settings on files of 4 KB, 1 MB and 50 MB with [QELT] in the middle,
// beside the physical floor measured in the same run: read the file, write a changed copy to a
// temporary, fsync it, rename it over the file. Wall-clock time, since fsync waits on the disk.
// And the peak memory of a process that opens and saves a 50 MB file, beside the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile/profile.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

// Sections of ten keys each, about `size` bytes, CR LF, [QELT] halfway.
std::string MakeFile(std::size_t size) {
  std::string text;
  text.reserve(size + 4096);
  bool placed = false;
  for (int section = 0; text.size() < size; ++section) {
    if (!placed && text.size() >= size / 2) {
      text += "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=\x82\x6C\x82\x72 \x96\xBE\x92\xA9,10\r\n"
              "ButtonLang=Japanese\r\n\r\n";
      placed = true;
    }
    // Appended piece by piece: "literal" + std::string trips GCC 12's false -Wrestrict.
    const std::string number = std::to_string(section);
    text.append("[Section").append(number).append("]\r\n");
    for (int key = 0; key < 10; ++key) {
      const std::string k = std::to_string(key);
      text.append("Key").append(k).append("=value of key ").append(k);
      text.append(" in section ").append(number).append("\r\n");
    }
    text += "\r\n";
  }
  if (!placed) text += "[QELT]\r\nBaseFont=Helv,8\r\n";
  return text;
}

class Scratch {
 public:
  explicit Scratch(std::size_t size) {
    char pattern[] = "/tmp/qeltcfg-bench-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    const std::string text = MakeFile(size);
    std::ofstream(dir_ / "QELT.INI", std::ios::binary).write(text.data(), text.size());
  }
  ~Scratch() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

void BM_ReadWriteSettings(benchmark::State& state) {
  Scratch scratch(static_cast<std::size_t>(state.range(0)));
  ::setenv("WINDIR", scratch.dir().c_str(), 1);
  int16_t size = 8;
  for (auto _ : state) {
    qelt::profile::ResetProfileCacheForTesting();  // as the program starts: nothing cached
    ReadSettings();
    g_settings.baseFont.size = size = static_cast<int16_t>(size == 8 ? 9 : 8);  // a real write
    if (!WriteSettings()) state.SkipWithError("WriteSettings failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ::unsetenv("WINDIR");
}

void BM_PhysicalFloor(benchmark::State& state) {
  Scratch scratch(static_cast<std::size_t>(state.range(0)));
  const fs::path file = scratch.dir() / "QELT.INI";
  const fs::path temp = scratch.dir() / "QELT.TMP";
  for (auto _ : state) {
    std::string bytes;
    {
      int fd = ::open(file.c_str(), O_RDONLY);
      bytes.resize(static_cast<std::size_t>(fs::file_size(file)));
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
    bytes[bytes.size() / 2] ^= 1;  // the change
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), file.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Runs settings_once (beside this program) on the file; its ru_maxrss is the whole process's
// peak: code, libraries, the cached file and the saved copy.
void BM_PeakMemory(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Scratch scratch(size);
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "settings_once").string();
  std::string windir = "WINDIR=";
  windir += scratch.dir().string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* const envp[] = {const_cast<char*>(windir.c_str()), nullptr};
  long peakKiB = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) != 0) {
      state.SkipWithError("cannot start settings_once");
      return;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("settings_once failed");
      return;
    }
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
  }
  const double fileMiB = static_cast<double>(size) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
  state.counters["file_MiB"] = fileMiB;
  state.counters["limit_MiB"] = 2 * fileMiB + 16;
}
BENCHMARK(BM_PeakMemory)->Arg(50 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(50 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PhysicalFloor)->Apply(Sizes);
BENCHMARK(BM_ReadWriteSettings)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
