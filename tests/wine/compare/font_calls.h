// What EnumFonts reports, printed the same on both platforms.
//
// Output, one line a call of the callback: "face NAME CHARSET TYPE" (NAME in hex) for
// EnumFonts on the screen's information context with no face name, then, on Windows, "set
// NAME CHARSET" for every character set EnumFontFamiliesEx reports the face in.
#ifndef QELTCFG_TESTS_WINE_COMPARE_FONT_CALLS_H
#define QELTCFG_TESTS_WINE_COMPARE_FONT_CALLS_H

#include <ostream>

namespace qelt::compare {

void PrintScreenFaces(std::ostream& out);

}  // namespace qelt::compare

#endif
