// The texts of a file that begins with a UTF-8 byte-order mark, which Windows reads and writes
// as UTF-8, to and from the program's code page 932, as Windows converts them.
#ifndef QELTCFG_PLATFORM_PROFILE_UTF8_TEXT_H
#define QELTCFG_PLATFORM_PROFILE_UTF8_TEXT_H

#include <string>
#include <string_view>

namespace qelt::profile {

// Code page 932 to UTF-8. The single bytes that code page 932 leaves without a character
// (0x80, 0xA0, 0xFD to 0xFF) become U+0080 and U+F8F0 to U+F8F3, as Windows maps them; a
// lead byte without its trail byte becomes '?'.
std::string Utf8FromShiftJis(std::string_view sjis);

// UTF-8 to code page 932: a character that code page 932 lacks becomes a similar one where
// Windows has one (é as e), else '?' (one for each UTF-16 unit, so two for a character beyond
// U+FFFF); each ill-formed part becomes '?'.
std::string ShiftJisFromUtf8(std::string_view utf8);

}  // namespace qelt::profile

#endif
