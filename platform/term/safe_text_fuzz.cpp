// Fuzz target: any bytes as untrusted text (a path, a font name, a value from a file) made safe
// for the screen, clipped to a width given by the first byte.
// Properties: the result is valid UTF-8; it holds no C0 control, DEL, C1 control or invisible
// format character; it fits the width; a wider clip only adds to a narrower one; printable
// ASCII that fits comes through unchanged.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/term/term.h"

namespace {

void Check(bool ok, const char* what, std::string_view input, int cells) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\nwidth %d, input:", what, cells);
    for (unsigned char c : input) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
  }
}

// A strict UTF-8 reader of its own, so that the check does not lean on the code it checks:
// the code points, or false for anything but shortest-form scalar values.
bool DecodeAll(std::string_view s, std::u32string& out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return false;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return true;
}

bool Unsafe(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF ||
         cp == 0x061C || (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE0000 && cp <= 0xE007F);
}

int Cells(const std::u32string& text) {
  int cells = 0;
  for (char32_t cp : text) {
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    cells += w > 0 ? w : 0;
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Widths as a UTF-8 terminal has them; in the C locale every character would be named.
  static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!locale) std::abort();
  if (size == 0) return 0;
  const int cells = data[0] % 100;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string safe = qelt::term::SafeScreenText(input, cells);
  std::u32string shown;
  Check(DecodeAll(safe, shown), "the result is valid UTF-8", input, cells);
  for (char32_t cp : shown) Check(!Unsafe(cp), "no control or invisible format character", input, cells);
  Check(Cells(shown) <= cells, "the result fits the width", input, cells);
  Check(qelt::term::SafeTextCells(safe) == Cells(shown), "SafeTextCells counts the cells", input, cells);

  const std::string wider = qelt::term::SafeScreenText(input, cells + 7);
  Check(wider.starts_with(safe), "a wider clip only adds to a narrower one", input, cells);
  Check(qelt::term::SafeScreenText(safe, 1000) == safe, "safe text is shown as it stands", input, cells);

  bool printable = true;
  for (char c : input) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable && input.size() <= static_cast<std::size_t>(cells))
    Check(safe == input, "printable ASCII that fits comes through unchanged", input, cells);
  return 0;
}
