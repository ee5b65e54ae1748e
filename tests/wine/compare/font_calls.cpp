#include "font_calls.h"

#include <string>

#include "batch.h"
#include "win_api.h"

namespace qelt::compare {
namespace {

std::ostream* g_out = nullptr;

#ifdef _WIN32
int CALLBACK PrintFace(const LOGFONTA* lf, const TEXTMETRICA*, DWORD type, LPARAM) {
#else
int16_t CALLBACK PrintFace(const LOGFONT FAR* lf, const TEXTMETRIC FAR*, int16_t type, LPARAM) {
#endif
  *g_out << "face " << Hex(lf->lfFaceName) << ' ' << static_cast<int>(lf->lfCharSet) << ' '
         << static_cast<int>(type) << '\n';
  return 1;
}

#ifdef _WIN32
// Every character set Windows has the face in (one call per face and set).
int CALLBACK PrintSet(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM) {
  *g_out << "set " << Hex(lf->lfFaceName) << ' ' << static_cast<int>(lf->lfCharSet) << '\n';
  return 1;
}
#endif

}  // namespace

void PrintScreenFaces(std::ostream& out) {
  g_out = &out;
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
#ifdef _WIN32
  EnumFontsA(ic, nullptr, reinterpret_cast<FONTENUMPROCA>(PrintFace), 0);
  LOGFONTA all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExA(ic, &all, reinterpret_cast<FONTENUMPROCA>(PrintSet), 0, 0);
#else
  EnumFonts(ic, nullptr, PrintFace, 0);
#endif
  DeleteDC(ic);
  g_out = nullptr;
}

}  // namespace qelt::compare
