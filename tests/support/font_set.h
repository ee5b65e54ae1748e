// A font set of the test's own: links to chosen font files in a temporary folder, and a
// fonts.conf that shows fontconfig only that folder (FONTCONFIG_FILE, for the test's lifetime),
// so that what EnumFonts reports is known.
#ifndef QELTCFG_TESTS_SUPPORT_FONT_SET_H
#define QELTCFG_TESTS_SUPPORT_FONT_SET_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/gdi/gdi.h"
#include "tests/support/temp_dir.h"

namespace qelt::testing {

class FontSet {
 public:
  explicit FontSet(std::initializer_list<std::filesystem::path> files) {
    namespace fs = std::filesystem;
    const fs::path fonts = dir_.path() / "fonts";
    fs::create_directory(fonts);
    for (const fs::path& file : files) {
      if (!fs::exists(file)) missing_ = file.string();
      else fs::create_symlink(file, fonts / file.filename());
    }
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

  // A font file that is not on this machine (its package is not installed); empty when none.
  const std::string& missing() const { return missing_; }

 private:
  TempDir dir_{"qeltcfg-fonts-"};
  std::string missing_;
};

}  // namespace qelt::testing

#endif
