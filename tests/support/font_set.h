// The tests' fonts (tests/support/fonts.txt) by name, and a font set of a test's own: links to
// chosen font files in a temporary folder, and a fonts.conf that shows fontconfig only that
// folder (FONTCONFIG_FILE, for the test's lifetime), so that what EnumFonts reports is known.
#ifndef QELTCFG_TESTS_SUPPORT_FONT_SET_H
#define QELTCFG_TESTS_SUPPORT_FONT_SET_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/temp_dir.h"

namespace qelt::testing {

struct TestFont {
  std::string name;
  std::filesystem::path path;
  std::string package;  // the Debian package that holds it
};

// Every line of tests/support/fonts.txt; throws, failing the test, on a line of another form.
inline const std::vector<TestFont>& TestFonts() {
  static const std::vector<TestFont> fonts = [] {
    const std::filesystem::path list = std::filesystem::path(QELTCFG_SOURCE_DIR) / "tests/support/fonts.txt";
    std::ifstream in(list);
    if (!in) throw std::runtime_error("cannot read " + list.string());
    std::vector<TestFont> out;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find('\t'), b = line.find('\t', a == std::string::npos ? a : a + 1);
      if (b == std::string::npos) throw std::runtime_error(list.string() + ": not NAME<TAB>PATH<TAB>PACKAGE: " + line);
      out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
  }();
  return fonts;
}

inline const TestFont& Font(std::string_view name) {
  for (const TestFont& f : TestFonts())
    if (f.name == name) return f;
  throw std::runtime_error("tests/support/fonts.txt names no font " + std::string(name));
}

inline std::filesystem::path FontPath(std::string_view name) { return Font(name).path; }

inline std::vector<std::filesystem::path> FontPaths(std::initializer_list<std::string_view> names) {
  std::vector<std::filesystem::path> out;
  for (std::string_view name : names) out.push_back(FontPath(name));
  return out;
}

// "PATH (Debian package P)" of a font of the list that this machine lacks, or empty.
inline std::string MissingFont(const std::vector<std::filesystem::path>& paths) {
  for (const std::filesystem::path& path : paths) {
    if (std::filesystem::exists(path)) continue;
    for (const TestFont& f : TestFonts())
      if (f.path == path) return path.string() + " (Debian package " + f.package + ")";
    return path.string();
  }
  return {};
}

class FontSet {
 public:
  explicit FontSet(const std::vector<std::filesystem::path>& files) {
    namespace fs = std::filesystem;
    const fs::path fonts = dir_.path() / "fonts";
    fs::create_directory(fonts);
    missing_ = MissingFont(files);
    for (const fs::path& file : files)
      if (fs::exists(file)) fs::create_symlink(file, fonts / file.filename());
    const fs::path conf = dir_.path() / "fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << fonts.string()
                        << "</dir>\n  <cachedir>" << (dir_.path() / "cache").string()
                        << "</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    qelt::gdi::SetFontListForTesting(std::nullopt);
    qelt::gdi::ReloadScreenFaces();
  }
  ~FontSet() {
    unsetenv("FONTCONFIG_FILE");
    qelt::gdi::ReloadScreenFaces();
  }
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // A font file that is not on this machine, and its package; empty when none is missing.
  const std::string& missing() const { return missing_; }

 private:
  TempDir dir_{"qeltcfg-fonts-"};
  std::string missing_;
};

}  // namespace qelt::testing

#endif
