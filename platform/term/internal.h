// Pieces of the terminal module shared between its own files; not for other modules.
#ifndef QELTCFG_PLATFORM_TERM_INTERNAL_H
#define QELTCFG_PLATFORM_TERM_INTERNAL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/term.h"

namespace qelt::term::internal {

// The code point of the UTF-8 sequence at s[i] and its length; nullopt (length 1) for a byte
// that does not start a valid, shortest-form sequence of a scalar value.
struct Utf8Char {
  std::optional<char32_t> cp;
  std::size_t length = 1;
};
Utf8Char DecodeUtf8(std::string_view s, std::size_t i);

// Valid UTF-8 as wide characters (wchar_t holds UCS-4 on glibc).
std::wstring Utf8ToWide(std::string_view utf8);

// What a terminal of cols x rows too small for a dialog of needCols x needRows shows, in
// lines of UTF-8 that fit it.
std::vector<std::string> NoticeLines(int needCols, int needRows, int cols, int rows, Language language);

}  // namespace qelt::term::internal

#endif
