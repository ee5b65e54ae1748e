// The fault matrix of saving, in one place: the layouts a file can have (and so the ways the
// engine saves it), the faults injected into the save's system calls, the cases made from the
// two, and a file laid out on disk with the check of what a save left of it.
#ifndef QELTCFG_TESTS_SUPPORT_SAVE_FAULT_MATRIX_H
#define QELTCFG_TESTS_SUPPORT_SAVE_FAULT_MATRIX_H

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/shown_bytes.h"

namespace qelt::testing {

// Where QELT.INI lies, and so which way the engine saves it.
enum class SaveLayout {
  kReplace,         // one name: replaced through an anonymous temporary and a rename
  kNewFile,         // no QELT.INI yet: created the same way
  kHardLink,        // a second name, OTHER.INI: rewritten in place
  kOwnedByOther,    // belongs to user 65534: the temporary is given that owner
  kNamedTemporary,  // no O_TMPFILE: a temporary with a name, removed on every failure
  kSymbolicLink,    // QELT.INI links to real/target.ini: the temporary goes beside the target
};

struct SaveLayoutName {
  const char* name;
  SaveLayout layout;
};
inline constexpr SaveLayoutName kSaveLayouts[] = {
    {"Replace", SaveLayout::kReplace},           {"NewFile", SaveLayout::kNewFile},
    {"HardLink", SaveLayout::kHardLink},         {"OwnedByOther", SaveLayout::kOwnedByOther},
    {"Named", SaveLayout::kNamedTemporary},      {"Link", SaveLayout::kSymbolicLink},
};

// A fault of one system call: its errno, or 0 for a write cut short (half of it written).
struct SaveFault {
  const char* name;
  int error;
};
inline constexpr SaveFault kSaveFaults[] = {
    {"Eio", EIO},     {"Enospc", ENOSPC}, {"Edquot", EDQUOT},    {"Eintr", EINTR},
    {"Eacces", EACCES}, {"Efbig", EFBIG}, {"ShortWrite", 0},
};

// One row of a fault matrix.
struct SaveFaultCase {
  std::string name;  // the layout's name and the fault's, "HardLinkEnospc"
  SaveLayout layout;
  int error;
};

inline void PrintTo(const SaveFaultCase& c, std::ostream* os) { *os << c.name; }

// The name of a parameterised test: the row's name.
struct SaveFaultCaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// Every layout with every fault, less the rows named in `leftOut`.
inline std::vector<SaveFaultCase> EveryLayoutWithEveryFault(
    std::initializer_list<std::string_view> leftOut = {}) {
  std::vector<SaveFaultCase> cases;
  for (const SaveLayoutName& layout : kSaveLayouts) {
    for (const SaveFault& fault : kSaveFaults) {
      std::string name = std::string(layout.name) + fault.name;
      bool left = false;
      for (std::string_view out : leftOut) left = left || out == name;
      if (!left) cases.push_back({std::move(name), layout.layout, fault.error});
    }
  }
  return cases;
}

// Every fault on `layout`, and the fault `error` on every other layout: for the tests of what
// a caller of the save adds, where the whole matrix is the engine's to test.
inline std::vector<SaveFaultCase> EveryFaultOnceAndEveryLayoutOnce(SaveLayout layout, int error) {
  std::vector<SaveFaultCase> cases;
  for (const SaveLayoutName& place : kSaveLayouts) {
    for (const SaveFault& fault : kSaveFaults) {
      if ((place.layout == layout) || (fault.error == error))
        cases.push_back({std::string(place.name) + fault.name, place.layout, fault.error});
    }
  }
  return cases;
}

// The engine is to take a named temporary: O_TMPFILE is refused.
inline bool NeedsNamedTemporary(SaveLayout layout) { return layout == SaveLayout::kNamedTemporary; }

inline constexpr uid_t kOtherOwner = 65534;

// A QELT.INI laid out in a directory, and what lay around it before the save.
struct PlacedFile {
  SaveLayout layout;
  std::filesystem::path dir;   // where QELT.INI is
  std::filesystem::path real;  // the file that holds the bytes (the link's target)
  std::set<std::string> names;      // in `dir`, QELT.INI included when it exists
  std::set<std::string> realNames;  // in the real file's directory, likewise
  std::string error;                // what could not be made; empty when all was
};

// Lays out QELT.INI in `dir` (which holds only what the caller put there) with the bytes
// `old`, or none.
inline PlacedFile PlaceFile(SaveLayout layout, const std::filesystem::path& dir,
                            const std::optional<std::string>& old) {
  namespace fs = std::filesystem;
  PlacedFile placed{layout, dir, dir / "QELT.INI", {}, {}, {}};
  if (layout == SaveLayout::kSymbolicLink) {
    fs::create_directory(dir / "real");
    placed.real = dir / "real" / "target.ini";
    fs::create_symlink("real/target.ini", dir / "QELT.INI");
  }
  if (old) PutBytes(placed.real, *old);
  if (layout == SaveLayout::kHardLink) fs::create_hard_link(placed.real, dir / "OTHER.INI");
  if (layout == SaveLayout::kOwnedByOther && ::chown(placed.real.c_str(), kOtherOwner, kOtherOwner) != 0)
    placed.error = "cannot give the file to user 65534";
  placed.names = Names(dir);
  placed.realNames = Names(placed.real.parent_path());
  return placed;
}

// What is wrong after a save of `placed` that should have left `expected` (nullopt: no file):
// the bytes, a second name's bytes, the link, the owner, and nothing beside the file. Empty
// when all holds.
inline std::string PlacedProblems(const PlacedFile& placed, const std::optional<std::string>& expected) {
  namespace fs = std::filesystem;
  std::string problems;
  const std::optional<std::string> disk = BytesIfAny(placed.real);
  if (disk != expected) problems += "the file is " + Describe(disk) + ", not " + Describe(expected) + "; ";
  if (placed.layout == SaveLayout::kHardLink && BytesIfAny(placed.dir / "OTHER.INI") != disk)
    problems += "the second name has " + Describe(BytesIfAny(placed.dir / "OTHER.INI")) + "; ";
  if (placed.layout == SaveLayout::kSymbolicLink &&
      (!fs::is_symlink(placed.dir / "QELT.INI") || fs::read_symlink(placed.dir / "QELT.INI") != "real/target.ini"))
    problems += "the link is gone; ";
  struct stat st;
  if (placed.layout == SaveLayout::kOwnedByOther && disk &&
      (::stat(placed.real.c_str(), &st) != 0 || st.st_uid != kOtherOwner))
    problems += "the file changed hands; ";
  std::set<std::string> names = placed.names, realNames = placed.realNames;
  if (expected) {
    names.insert("QELT.INI");
    realNames.insert(placed.real.filename());
  }
  if (Names(placed.dir) != names || Names(placed.real.parent_path()) != realNames)
    problems += "something was left beside the file; ";
  return problems;
}

}  // namespace qelt::testing

#endif
