/*
 * Replays a text batch of profile calls line by line against whichever profile API the build
 * provides. Each line is split into words, its file word is resolved to a name for the call and a
 * path on disk, and the result is printed at once. State passes between lines only through the
 * files and the profile API, so their order matters.
 */
#include "profile_calls.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "batch.h"
#include "win_api.h"

namespace qelt::compare {
namespace {

// The name a call is given for a file, and where the file lies.
struct FileRef {
  // Differs from path only for "w:" files, where the API is given the bare name and finds the
  // directory itself.
  std::string callName;
  std::string path;
};

// With separator '\\' and run directory R, "d:a/b.ini" gives "R\a\b.ini" for both fields. A prefix
// other than "w:" is treated as "d:".
FileRef Resolve(const std::string& word, const ProfilePlaces& places) {
  std::string name = word.substr(2);
  if (word.rfind("w:", 0) == 0) return {name, places.windowsDirectory + places.separator + name};
  std::replace(name.begin(), name.end(), '/', places.separator);
  const std::string path = places.runDirectory + places.separator + name;
  return {path, path};
}

std::string Read(const std::vector<std::string>& w, const std::string* fileName) {
  // A file word shifts the arguments by one: the section is w[2] for "get" but w[1] for "getp". A
  // null fileName also selects the call that takes no file.
  const std::size_t at = fileName ? 2 : 1;
  const MaybeText section = FromWord(w[at]), key = FromWord(w[at + 1]),
                  fallback = FromWord(w[at + 2]);
  const int size = std::stoi(w[at + 3]);
  // Room past the size given, so that a call writing beyond it shows.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 16, static_cast<char>(kUnwritten));
  long result = fileName ? static_cast<long>(GetPrivateProfileString(
                               Pointer(section), Pointer(key), Pointer(fallback), buffer.data(),
                               size, fileName->c_str()))
                         : static_cast<long>(GetProfileString(Pointer(section), Pointer(key),
                                                              Pointer(fallback), buffer.data(), size));
  const std::string written = WrittenPart(buffer);
  return std::to_string(result) + " " + (written.empty() ? "-" : Hex(written));
}

std::string ReadInt(const std::vector<std::string>& w, const std::string* fileName) {
  const std::size_t at = fileName ? 2 : 1;
  const MaybeText section = FromWord(w[at]), key = FromWord(w[at + 1]);
  const int fallback = std::stoi(w[at + 2]);
  // Win32 returns UINT here, so a fallback of -1 that comes back prints as 4294967295.
  const unsigned long result =
      fileName ? GetPrivateProfileInt(Pointer(section), Pointer(key), static_cast<INT>(fallback),
                                      fileName->c_str())
               : GetProfileInt(Pointer(section), Pointer(key), static_cast<INT>(fallback));
  return std::to_string(result);
}

}  // namespace

void RunProfileBatch(std::istream& in, std::ostream& out, const ProfilePlaces& places,
                     const std::function<void()>& atCase) {
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& call = w[0];
    if (call == "case") {
      // The default atCase is empty, and calling an empty std::function would throw.
      if (atCase) atCase();
      out << line << '\n';
    } else if (call == "put") {
      // Opened by full path, as a stream would look for a bare "w:" name in the working directory.
      // The stream closes at the end of this branch, so the next call sees the whole file. A null
      // text leaves the file empty.
      std::ofstream file(Resolve(w[1], places).path, std::ios::binary | std::ios::trunc);
      const MaybeText bytes = FromWord(w[2]);
      file << bytes.value_or("");
    } else if (call == "mkdir") {
      // Errors, such as a missing parent directory, don't stop the batch.
      std::error_code ignored;
      std::filesystem::create_directory(Resolve(w[1], places).path, ignored);
    } else if (call == "get") {
      const std::string name = Resolve(w[1], places).callName;
      out << Read(w, &name) << '\n';
    } else if (call == "getp") {
      out << Read(w, nullptr) << '\n';
    } else if (call == "geti") {
      const std::string name = Resolve(w[1], places).callName;
      out << ReadInt(w, &name) << '\n';
    } else if (call == "getpi") {
      out << ReadInt(w, nullptr) << '\n';
    } else if (call == "setp") {
      // Null words matter here: a null key deletes the section and a null value deletes the key.
      const MaybeText section = FromWord(w[1]), key = FromWord(w[2]), value = FromWord(w[3]);
      out << static_cast<long>(WriteProfileString(Pointer(section), Pointer(key), Pointer(value)))
          << '\n';
    } else if (call == "set") {
      const MaybeText section = FromWord(w[2]), key = FromWord(w[3]), value = FromWord(w[4]);
      const std::string name = Resolve(w[1], places).callName;
      out << static_cast<long>(WritePrivateProfileString(Pointer(section), Pointer(key),
                                                         Pointer(value), name.c_str()))
          << '\n';
    } else if (call == "flush") {
      const std::string name = Resolve(w[1], places).callName;
      out << static_cast<long>(WritePrivateProfileString(nullptr, nullptr, nullptr, name.c_str()))
          << '\n';
    } else {
      out << "unknown " << call << '\n';
    }
    // Flushed per line, so that results already printed survive if a later call brings the process
    // down.
    out.flush();
  }
}

}  // namespace qelt::compare
