// wsprintf, lstrcmpi and lstrlen.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/collate.h"
#include "platform/text/text.h"
#include "platform/windows.h"

namespace {

// Windows' wsprintf writes at most this many bytes, the NUL included, whatever the buffer.
constexpr std::size_t kWsprintfLimit = 1024;

// One conversion with its flags applied: `body` padded to `width` with blanks (or zeros,
// after any sign) on the left, or blanks on the right for '-'.
void Pad(std::string& out, std::string body, std::size_t width, bool left, bool zero) {
  if (body.size() >= width) {
    out += body;
  } else if (left) {
    out += body;
    out.append(width - body.size(), ' ');
  } else if (zero) {
    const std::size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
    out += body.substr(0, sign);
    out.append(width - body.size(), '0');
    out += body.substr(sign);
  } else {
    out.append(width - body.size(), ' ');
    out += body;
  }
}

std::string Format(const char* format, va_list args) {
  std::string out;
  for (const char* p = format; *p != '\0' && out.size() < kWsprintfLimit; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    bool left = false, zero = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else break;
    }
    std::size_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = std::min<std::size_t>(width * 10 + (*p - '0'), kWsprintfLimit);
    // 'l' takes a 32-bit argument; without it a number is the low 16 bits of the int passed.
    bool longArg = false;
    if (*p == 'l' || *p == 'L') {
      longArg = true;
      ++p;
    }
    char number[16];
    switch (*p) {
      case 'd':
      case 'i': {
        const long v = longArg ? static_cast<long>(static_cast<int32_t>(va_arg(args, int)))
                               : static_cast<long>(static_cast<int16_t>(va_arg(args, int)));
        std::snprintf(number, sizeof number, "%ld", v);
        Pad(out, number, width, left, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const unsigned long v = longArg
                                    ? static_cast<unsigned long>(static_cast<uint32_t>(va_arg(args, int)))
                                    : static_cast<unsigned long>(static_cast<uint16_t>(va_arg(args, int)));
        std::snprintf(number, sizeof number, *p == 'u' ? "%lu" : (*p == 'x' ? "%lx" : "%lX"), v);
        Pad(out, number, width, left, zero);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        Pad(out, s ? s : "(null)", width, left, false);
        break;
      }
      case 'c':
        Pad(out, std::string(1, static_cast<char>(va_arg(args, int))), width, left, false);
        break;
      case '\0':
        --p;  // a lone '%' at the end: the loop stops on the NUL
        break;
      default:
        out += *p;  // "%%", and any unknown letter, stand for the character itself
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" {

int16_t FAR wsprintf(LPSTR lpszOutput, LPCSTR lpszFormat, ...) {
  if (lpszOutput == nullptr) return 0;
  if (lpszFormat == nullptr) {
    lpszOutput[0] = '\0';
    return 0;
  }
  va_list args;
  va_start(args, lpszFormat);
  std::string out = Format(lpszFormat, args);
  va_end(args);
  // Cut at the limit on a character boundary: no half of a double-byte character at the end.
  out.resize(qelt::text::CutOnCharBoundary(out, kWsprintfLimit - 1));
  std::memcpy(lpszOutput, out.c_str(), out.size() + 1);
  return static_cast<int16_t>(out.size());
}

// Windows' word sort with case ignored, as Windows orders texts of code page 932: symbols,
// digits, letters, kana, kanji; hyphens and apostrophes count last (platform/text/collate.h).
int16_t WINAPI lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2) {
  const int order = qelt::text::CollateNoCase(lpsz1 ? lpsz1 : "", lpsz2 ? lpsz2 : "");
  return static_cast<int16_t>(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

int16_t WINAPI lstrlen(LPCSTR lpsz) {
  if (lpsz == nullptr) return 0;
  return static_cast<int16_t>(std::min<std::size_t>(std::strlen(lpsz), 0x7FFF));
}

}  // extern "C"
