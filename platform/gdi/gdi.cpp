// Information contexts and font enumeration: CreateIC, EnumFonts, DeleteDC.
#include <cstring>
#include <memory>
#include <unordered_set>

#include "platform/gdi/gdi.h"
#include "platform/text/text.h"

namespace qelt::gdi {
namespace {

using FaceList = std::shared_ptr<const std::vector<ScreenFace>>;

struct GdiState {
  FaceList fixed;       // set for tests; wins over fontconfig
  FaceList fontconfig;  // read on first use
  std::unordered_set<HDC> contexts;
  HDC lastHandle = 0;
};

GdiState& State() {
  static GdiState state;
  return state;
}

// A reference of its own, so that a callback that changes the list (or deletes the context)
// cannot pull the faces from under the enumeration.
FaceList CurrentFaces() {
  GdiState& s = State();
  if (s.fixed) return s.fixed;
  if (!s.fontconfig) ReadScreenFaces();
  return s.fontconfig;
}

bool IsDisplay(LPCSTR name) { return name != nullptr && text::EqualNoCase(name, "DISPLAY"); }

std::string_view FaceNameCut(std::string_view name) {
  return name.substr(0, text::CutOnCharBoundary(name, LF_FACESIZE - 1));
}

// The metrics of a face in the screen's nominal cell of 8 by 16 pixels; the system reads
// only the character set and the name, and nothing here is measured from the font.
constexpr int16_t kCellWidth = 8;
constexpr int16_t kCellHeight = 16;
constexpr int16_t kAscent = 13;
constexpr int16_t kNormalWeight = 400;  // FW_NORMAL
constexpr BYTE kOutStringPrecis = 1, kOutStrokePrecis = 3;
constexpr BYTE kClipStrokePrecis = 2;
constexpr BYTE kDraftQuality = 1;
constexpr BYTE kTmpfVector = 0x02, kTmpfTrueType = 0x04;

LOGFONT MakeLogFont(std::string_view name, const ScreenFace& face) {
  LOGFONT lf{};
  lf.lfHeight = kCellHeight;
  lf.lfWidth = kCellWidth;
  lf.lfWeight = kNormalWeight;
  lf.lfCharSet = face.charSet;
  bool raster = (face.fontType & RASTER_FONTTYPE) != 0;
  lf.lfOutPrecision = raster ? kOutStringPrecis : kOutStrokePrecis;
  lf.lfClipPrecision = kClipStrokePrecis;
  lf.lfQuality = kDraftQuality;
  std::memcpy(lf.lfFaceName, name.data(), name.size());
  lf.lfFaceName[name.size()] = '\0';
  return lf;
}

TEXTMETRIC MakeTextMetric(const ScreenFace& face) {
  TEXTMETRIC tm{};
  tm.tmHeight = kCellHeight;
  tm.tmAscent = kAscent;
  tm.tmDescent = kCellHeight - kAscent;
  tm.tmAveCharWidth = kCellWidth;
  // A double-byte character takes two cells.
  tm.tmMaxCharWidth = face.charSet == SHIFTJIS_CHARSET ? 2 * kCellWidth : kCellWidth;
  tm.tmWeight = kNormalWeight;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  if (face.fontType & TRUETYPE_FONTTYPE)
    tm.tmPitchAndFamily = kTmpfTrueType | kTmpfVector;
  else if (!(face.fontType & RASTER_FONTTYPE))
    tm.tmPitchAndFamily = kTmpfVector;
  tm.tmCharSet = face.charSet;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  return tm;
}

}  // namespace

std::vector<ScreenFace> ListScreenFaces() { return *CurrentFaces(); }

void ReloadScreenFaces() { State().fontconfig.reset(); }

void ReadScreenFaces() {
  GdiState& s = State();
  if (!s.fixed && !s.fontconfig)
    s.fontconfig = std::make_shared<const std::vector<ScreenFace>>(ReadFontconfigFaces());
}

void SetFontListForTesting(std::optional<std::vector<ScreenFace>> faces) {
  State().fixed = faces ? std::make_shared<const std::vector<ScreenFace>>(std::move(*faces))
                        : nullptr;
}

}  // namespace qelt::gdi

using qelt::gdi::State;

// Windows 3.x takes the driver's name first ("DISPLAY"); Win32 also takes the screen as the
// device with no driver. Any other device has no fonts here.
extern "C" HDC WINAPI CreateIC(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput,
                               const void FAR* lpvInitData) {
  (void)lpszOutput;
  (void)lpvInitData;
  bool display = qelt::gdi::IsDisplay(lpszDriver) ||
                 (lpszDriver == nullptr && qelt::gdi::IsDisplay(lpszDevice));
  if (!display) return 0;
  auto& s = State();
  // Handles go round the 16-bit range, never 0, never one that is still open.
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    s.lastHandle = static_cast<HDC>(s.lastHandle == 0xFFFF ? 1 : s.lastHandle + 1);
    if (s.contexts.insert(s.lastHandle).second) return s.lastHandle;
  }
  return 0;
}

// Returns what the callback returned last, as Windows does; 1 when it was never called
// (Windows also reports success when no face matches), 0 for a context that is not open.
extern "C" int16_t WINAPI EnumFonts(HDC hdc, LPCSTR lpszFace, FONTENUMPROC fntenmprc,
                                    LPARAM lParam) {
  if (fntenmprc == nullptr || !State().contexts.contains(hdc)) return 0;
  auto faces = qelt::gdi::CurrentFaces();
  // Windows copies the wanted name into a LOGFONT, so it too is cut to 31 bytes; an empty
  // name asks for every typeface, as NULL does.
  bool filter = lpszFace != nullptr && lpszFace[0] != '\0';
  std::string_view wanted = filter ? qelt::gdi::FaceNameCut(lpszFace) : std::string_view{};
  int16_t result = 1;
  for (const qelt::gdi::ScreenFace& face : *faces) {
    std::string_view name = qelt::gdi::FaceNameCut(face.name);
    // Up to a NUL: a name is a C string once it is in lfFaceName.
    name = name.substr(0, name.find('\0'));
    if (filter && !qelt::text::EqualNoCase(name, wanted)) continue;
    LOGFONT lf = qelt::gdi::MakeLogFont(name, face);
    TEXTMETRIC tm = qelt::gdi::MakeTextMetric(face);
    result = fntenmprc(&lf, &tm, face.fontType, lParam);
    if (result == 0) break;
  }
  return result;
}

extern "C" BOOL WINAPI DeleteDC(HDC hdc) { return State().contexts.erase(hdc) ? TRUE : FALSE; }
