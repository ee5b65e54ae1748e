// The GDI module: the screen's typefaces, read from fontconfig, and the information contexts
// and font enumeration of platform/windows.h (CreateIC, EnumFonts, DeleteDC) over them.
#ifndef QELTCFG_PLATFORM_GDI_GDI_H
#define QELTCFG_PLATFORM_GDI_GDI_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace qelt::gdi {

// Character sets of Windows beyond those that windows.h names.
inline constexpr BYTE kGb2312CharSet = 134;
inline constexpr BYTE kGreekCharSet = 161;
inline constexpr BYTE kTurkishCharSet = 162;
inline constexpr BYTE kHebrewCharSet = 177;
inline constexpr BYTE kArabicCharSet = 178;
inline constexpr BYTE kBalticCharSet = 186;
inline constexpr BYTE kRussianCharSet = 204;
inline constexpr BYTE kThaiCharSet = 222;
inline constexpr BYTE kEastEuropeCharSet = 238;

// A typeface as EnumFonts reports it.
struct ScreenFace {
  std::string name;  // Shift-JIS; "@" first for the vertical form of a Shift-JIS face
  BYTE charSet = ANSI_CHARSET;
  BYTE fontType = TRUETYPE_FONTTYPE;  // RASTER_FONTTYPE, TRUETYPE_FONTTYPE, or 0 for vector
  bool operator==(const ScreenFace&) const = default;
};

// What EnumFonts with no face name reports, in its order, "@" forms included: the fixed list
// when one is set, otherwise fontconfig's typefaces. Fontconfig is read once per process
// (it is slow to start, and the dialog enumerates twice); ReloadScreenFaces forgets that list.
std::vector<ScreenFace> ListScreenFaces();
void ReloadScreenFaces();
// Reads fontconfig's list now, on the calling thread, for the enumerations to come, under a C
// locale of the thread's own: another thread may set the process's locale meanwhile. Nothing
// when a fixed list is set or fontconfig's is already read.
void ReadScreenFaces();
// Puts a fixed list behind EnumFonts, reported exactly as given; nullopt brings fontconfig back.
void SetFontListForTesting(std::optional<std::vector<ScreenFace>> faces);

// ---- The fontconfig list and its pieces ------------------------------------------------------

// Reads the typefaces from a fontconfig of its own (FONTCONFIG_FILE is read now), uncached:
// each typeface once, sorted by name, a Shift-JIS face followed by its "@" form. The thread
// reads under a C locale meanwhile, so that another may set the process's locale.
std::vector<ScreenFace> ReadFontconfigFaces();

// What fontconfig says a typeface covers.
struct Coverage {
  // Fontconfig's languages, e.g. "ja", "zh-tw"; those that CharSetFor looks for, or, when a
  // face has none of them, all.
  std::vector<std::string> langs;
  bool symbolFont = false;         // fontconfig's "symbol": the font has a symbol encoding
  bool coversLatin1 = false;       // printable ASCII and the Latin-1 letters
  bool hasSymbolPrivateUse = false;  // glyphs at U+F020..U+F0FF, where symbol encodings land
  bool hasGlyphs = true;           // anything at all in its character map
};

// The Windows character set that a typeface is reported in.
BYTE CharSetFor(const Coverage& coverage);

// A family name as fontconfig gives it, with its language ("familylang"; may be empty).
struct FamilyName {
  std::string name;  // UTF-8
  std::string lang;
};
// The name under which a typeface is reported: for a Shift-JIS face its Japanese family name
// where it has one, otherwise the last family in the language of the first (the family of the
// style, "DejaVu Sans Condensed", which Windows names a face by, after the typographic one). Nullopt when the name is empty, holds control
// characters, or cannot be written in code page 932.
std::optional<std::string> FaceNameFor(const std::vector<FamilyName>& families, BYTE charSet);
// UTF-8 to code page 932; nullopt for invalid UTF-8, control characters (C0, DEL, C1) or
// characters that code page 932 lacks.
std::optional<std::string> Utf8ToShiftJis(std::string_view utf8);

}  // namespace qelt::gdi

#endif  // QELTCFG_PLATFORM_GDI_GDI_H
