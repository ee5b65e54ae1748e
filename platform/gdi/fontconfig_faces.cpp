// The screen's typefaces from fontconfig, named and classified as Japanese Windows would
// report them: one entry per typeface (styles do not matter), in a Windows character set,
// under a Shift-JIS name of at most 31 bytes.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/text/c_locale.h"
#include "platform/text/converter.h"
#include "platform/text/text.h"

namespace qelt::gdi {
namespace {

// lfFaceName holds LF_FACESIZE bytes with the NUL.
constexpr std::size_t kMaxFaceBytes = LF_FACESIZE - 1;

bool HasLang(const Coverage& coverage, std::string_view lang) {
  return std::any_of(coverage.langs.begin(), coverage.langs.end(), [&](const std::string& l) {
    return l == lang || (l.size() > lang.size() && l.starts_with(lang) && l[lang.size()] == '-');
  });
}

bool HasAnyLang(const Coverage& coverage, std::initializer_list<std::string_view> langs) {
  return std::any_of(langs.begin(), langs.end(),
                     [&](std::string_view l) { return HasLang(coverage, l); });
}

// "und-zmth" (mathematics), "und-zsye" (emoji) and the like name no written language.
bool HasTextLanguage(const Coverage& coverage) {
  return std::any_of(coverage.langs.begin(), coverage.langs.end(),
                     [](const std::string& l) { return !l.starts_with("und-"); });
}

// C0, DEL and C1 (U+0080..U+009F, which UTF-8 writes as C2 80..C2 9F).
bool HasControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < utf8.size()) {
      auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Face names from fontconfig's UTF-8 to code page 932. One per thread: an iconv descriptor is
// not to be shared, and the list may be read on a thread of its own.
const text::Converter& Encoder() {
  thread_local const text::Converter encoder("CP932", "UTF-8");
  return encoder;
}

template <auto Destroy>
struct FcDeleter {
  template <typename T>
  void operator()(T* p) const {
    Destroy(p);
  }
};
using ConfigPtr = std::unique_ptr<FcConfig, FcDeleter<FcConfigDestroy>>;
using CharSetPtr = std::unique_ptr<FcCharSet, FcDeleter<FcCharSetDestroy>>;
using StrListPtr = std::unique_ptr<FcStrList, FcDeleter<FcStrListDone>>;
using StrSetPtr = std::unique_ptr<FcStrSet, FcDeleter<FcStrSetDestroy>>;

// Printable ASCII and the Latin-1 letters: what a Western (ANSI) face must draw.
CharSetPtr MakeLatin1() {
  CharSetPtr set(FcCharSetCreate());
  for (FcChar32 c = 0x20; c <= 0x7E; ++c) FcCharSetAddChar(set.get(), c);
  for (FcChar32 c = 0xC0; c <= 0xFF; ++c) FcCharSetAddChar(set.get(), c);
  return set;
}

// Where FreeType puts the glyphs of a font with a Microsoft symbol encoding.
CharSetPtr MakeSymbolPrivateUse() {
  CharSetPtr set(FcCharSetCreate());
  for (FcChar32 c = 0xF020; c <= 0xF0FF; ++c) FcCharSetAddChar(set.get(), c);
  return set;
}

BYTE FontTypeOf(FcPattern* pattern) {
  FcBool outline = FcTrue;
  FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline);
  if (!outline) return RASTER_FONTTYPE;
  FcChar8* format = nullptr;
  if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
    std::string_view f(reinterpret_cast<const char*>(format));
    if (f == "TrueType" || f == "CFF") return TRUETYPE_FONTTYPE;
    return 0;  // other outlines (Type 1) are what Windows calls vector fonts
  }
  return TRUETYPE_FONTTYPE;
}

bool IsXBitmapFont(FcPattern* pattern) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string_view f(reinterpret_cast<const char*>(format));
  return f == "PCF" || f == "BDF" || f == "SNF";
}

std::vector<FamilyName> FamiliesOf(FcPattern* pattern) {
  std::vector<FamilyName> families;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    FamilyName family{reinterpret_cast<const char*>(name), {}};
    FcChar8* lang = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILYLANG, i, &lang) == FcResultMatch)
      family.lang = reinterpret_cast<const char*>(lang);
    families.push_back(std::move(family));
  }
  return families;
}

// One typeface gathered from all its styles.
struct Typeface {
  std::vector<FamilyName> families;  // of the first style seen
  std::set<std::string> langs;
  std::vector<const FcLangSet*> langSetsAdded;  // most styles repeat their typeface's set
  Coverage coverage;
  BYTE fontType = TRUETYPE_FONTTYPE;
};

// The languages that CharSetFor looks for.
constexpr const char* kCharSetLangs[] = {
    "ja", "en", "de", "fr", "es", "it", "nl", "pt", "sv", "da", "ko", "zh-tw", "zh-hk", "zh-mo",
    "zh-cn", "zh-sg", "el", "tr", "he", "ar", "lt", "lv", "ru", "th", "cs", "pl", "hu", "sk",
    "sl", "hr", "ro"};

void AddLangs(Typeface& face, const FcLangSet* langSet) {
  for (const FcLangSet* added : face.langSetsAdded)
    if (FcLangSetEqual(added, langSet)) return;
  face.langSetsAdded.push_back(langSet);
  bool any = false;
  for (const char* lang : kCharSetLangs) {
    if (FcLangSetHasLang(langSet, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual) {
      face.langs.insert(lang);
      any = true;
    }
  }
  if (any) return;
  // Only then the whole set, which is slow to build (a Latin face has some 150 languages),
  // to tell a face of another script from one that writes no language at all.
  StrSetPtr langs(FcLangSetGetLangs(langSet));
  StrListPtr list(FcStrListCreate(langs.get()));
  while (FcChar8* lang = FcStrListNext(list.get()))
    face.langs.insert(reinterpret_cast<const char*>(lang));
}

// Whether the map holds any character: the first non-empty page settles it, where counting
// them all walks every page of a CJK font.
bool HasAnyChar(const FcCharSet* chars) {
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 page = FcCharSetFirstPage(chars, map, &next); page != FC_CHARSET_DONE;
       page = FcCharSetNextPage(chars, map, &next)) {
    if (std::any_of(std::begin(map), std::end(map), [](FcChar32 bits) { return bits != 0; }))
      return true;
  }
  return false;
}

void AddCoverage(Typeface& face, FcPattern* pattern, const FcCharSet* latin1,
                 const FcCharSet* symbolPrivateUse) {
  FcLangSet* langSet = nullptr;
  if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langSet) == FcResultMatch)
    AddLangs(face, langSet);
  FcBool symbol = FcFalse;
  if (FcPatternGetBool(pattern, FC_SYMBOL, 0, &symbol) == FcResultMatch && symbol)
    face.coverage.symbolFont = true;
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &chars) == FcResultMatch) {
    if (!face.coverage.hasGlyphs && HasAnyChar(chars)) face.coverage.hasGlyphs = true;
    if (FcCharSetIsSubset(latin1, chars)) face.coverage.coversLatin1 = true;
    if (FcCharSetIntersectCount(symbolPrivateUse, chars) > 0)
      face.coverage.hasSymbolPrivateUse = true;
  }
}

std::string CutFaceName(std::string_view name) {
  return std::string(name.substr(0, text::CutOnCharBoundary(name, kMaxFaceBytes)));
}

}  // namespace

BYTE CharSetFor(const Coverage& c) {
  // Japanese Windows reports a face that can write Japanese as Shift-JIS, pan-CJK faces too.
  if (HasLang(c, "ja")) return SHIFTJIS_CHARSET;
  // A symbol encoding makes a face SYMBOL_CHARSET whatever else it maps; FreeType's mapping
  // of such a font often reaches into Latin-1 as well.
  if (c.symbolFont) return SYMBOL_CHARSET;
  if (!c.hasGlyphs) return OEM_CHARSET;
  // Fontconfig finds the languages of every face whose map can write one, so glyphs that
  // write none are symbols: dingbats, mathematics, emoji, and the Type 1 symbol fonts, whose
  // own encoding puts their glyphs at Latin-1 code points.
  if (!HasTextLanguage(c)) return SYMBOL_CHARSET;
  // Windows takes a face's character sets from the code pages it covers, so a face is ANSI
  // when it draws all of Latin-1's letters; one that writes English but lacks them is first
  // a face of the other script it writes.
  if (c.coversLatin1) return ANSI_CHARSET;
  if (c.hasSymbolPrivateUse) return SYMBOL_CHARSET;
  if (HasLang(c, "ko")) return HANGEUL_CHARSET;
  if (HasAnyLang(c, {"zh-tw", "zh-hk", "zh-mo"})) return CHINESEBIG5_CHARSET;
  if (HasAnyLang(c, {"zh-cn", "zh-sg"})) return kGb2312CharSet;
  if (HasLang(c, "el")) return kGreekCharSet;
  if (HasLang(c, "tr")) return kTurkishCharSet;
  if (HasLang(c, "he")) return kHebrewCharSet;
  if (HasLang(c, "ar")) return kArabicCharSet;
  if (HasAnyLang(c, {"lt", "lv"})) return kBalticCharSet;
  if (HasLang(c, "ru")) return kRussianCharSet;
  if (HasLang(c, "th")) return kThaiCharSet;
  if (HasAnyLang(c, {"cs", "pl", "hu", "sk", "sl", "hr", "ro"})) return kEastEuropeCharSet;
  if (HasAnyLang(c, {"en", "de", "fr", "es", "it", "nl", "pt", "sv", "da"})) return ANSI_CHARSET;
  return OEM_CHARSET;
}

std::optional<std::string> Utf8ToShiftJis(std::string_view utf8) {
  if (HasControlCharacter(utf8)) return std::nullopt;
  return Encoder().Convert(utf8);  // nullopt: not UTF-8, or not in code page 932
}

// The family Windows names a face by. Fontconfig gives a font's typographic family first
// ("DejaVu Sans") and then the family of its style ("DejaVu Sans Condensed"); Windows names a
// face by the latter, so a condensed or light cut is a typeface of its own.
namespace {
const FamilyName& WindowsFamily(const std::vector<FamilyName>& families) {
  const FamilyName* chosen = &families.front();
  for (const FamilyName& f : families)
    if (f.lang == families.front().lang) chosen = &f;
  return *chosen;
}
}  // namespace

std::optional<std::string> FaceNameFor(const std::vector<FamilyName>& families, BYTE charSet) {
  if (families.empty()) return std::nullopt;
  const FamilyName* chosen = &WindowsFamily(families);
  if (charSet == SHIFTJIS_CHARSET) {
    auto japanese = std::find_if(families.begin(), families.end(), [](const FamilyName& f) {
      return f.lang == "ja" || f.lang.starts_with("ja-");
    });
    if (japanese != families.end()) chosen = &*japanese;
  }
  if (chosen->name.empty()) return std::nullopt;
  return Utf8ToShiftJis(chosen->name);
}

namespace {

// The configuration the last list was read with. Destroying one costs about as much as a
// tenth of loading it, so it is kept until the next reading or the end of the process rather
// than destroyed while the user waits for the dialog. Only the thread that asks for the list
// touches it.
ConfigPtr& LastConfig() {
  static ConfigPtr config;
  return config;
}

struct FontconfigRead {
  ConfigPtr config;
  std::vector<ScreenFace> faces;
};

// Every font of a configuration, those of its fonts' directories and any added by a program.
std::vector<FcPattern*> FontsOf(FcConfig* config) {
  std::vector<FcPattern*> patterns;
  for (FcSetName which : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = FcConfigGetFonts(config, which);
    if (fonts) patterns.insert(patterns.end(), fonts->fonts, fonts->fonts + fonts->nfont);
  }
  return patterns;
}

// Touches nothing shared, so that it can run on a thread of its own: a configuration of its
// own, the thread's encoder.
FontconfigRead ReadFaces() {
  FontconfigRead read;
  read.config.reset(FcInitLoadConfigAndFonts());
  if (!read.config) return read;
  CharSetPtr latin1 = MakeLatin1();
  CharSetPtr symbolPrivateUse = MakeSymbolPrivateUse();
  // A typeface is the family Windows names it by; its styles come as patterns of their own.
  std::map<std::string, Typeface> typefaces;
  // The fonts as the configuration's caches hold them. FcFontList would copy every pattern and
  // hash it, character map and all, to merge equal ones, which the typefaces are anyway.
  for (FcPattern* pattern : FontsOf(read.config.get())) {
    // X's own bitmap formats are no fonts of Windows, which leaves them out.
    if (IsXBitmapFont(pattern)) continue;
    std::vector<FamilyName> families = FamiliesOf(pattern);
    if (families.empty()) continue;
    auto [it, added] = typefaces.try_emplace(WindowsFamily(families).name);
    Typeface& face = it->second;
    if (added) {
      face.families = std::move(families);
      face.fontType = FontTypeOf(pattern);
      face.coverage.hasGlyphs = false;
    } else if (FontTypeOf(pattern) == TRUETYPE_FONTTYPE) {
      // A family installed both as Type 1 and as OpenType: Windows would use the TrueType.
      face.fontType = TRUETYPE_FONTTYPE;
    }
    AddCoverage(face, pattern, latin1.get(), symbolPrivateUse.get());
  }

  std::vector<ScreenFace> faces;
  std::unordered_set<std::string> seen;  // names with case folded: Windows ignores case
  for (auto& [key, face] : typefaces) {
    face.coverage.langs.assign(face.langs.begin(), face.langs.end());
    BYTE charSet = CharSetFor(face.coverage);
    std::optional<std::string> name = FaceNameFor(face.families, charSet);
    if (!name) continue;
    std::string cut = CutFaceName(*name);
    if (!seen.insert(text::FoldCase(cut)).second) continue;
    faces.push_back({std::move(cut), charSet, face.fontType});
  }
  std::sort(faces.begin(), faces.end(),
            [](const ScreenFace& a, const ScreenFace& b) { return a.name < b.name; });

  // Japanese Windows offers each Shift-JIS face again turned for vertical writing.
  read.faces.reserve(faces.size() * 2);
  for (ScreenFace& face : faces) {
    bool vertical = face.charSet == SHIFTJIS_CHARSET;
    read.faces.push_back(face);
    if (vertical)
      read.faces.push_back({CutFaceName("@" + face.name), face.charSet, face.fontType});
  }
  return read;
}

}  // namespace

// Under a C locale of its own, so that it may run while another thread sets the process's
// locale: fontconfig's character classes, numbers and formats then follow whatever the process
// sets. The list is the same in every locale, since fontconfig takes its languages from the
// environment and the names are converted by iconv from UTF-8.
std::vector<ScreenFace> ReadFontconfigFaces() {
  const text::CLocaleOnThisThread cLocale;
  FontconfigRead read = ReadFaces();
  LastConfig() = std::move(read.config);
  return std::move(read.faces);
}

}  // namespace qelt::gdi
