// Shift-JIS (code page 932) byte rules shared by the platform's modules: where characters begin
// and end, and comparison with case ignored. Lead and trail bytes are always read as pairs,
// because trail bytes include '[', '\', ']' and the ASCII letters.
#ifndef QELTCFG_PLATFORM_TEXT_TEXT_H
#define QELTCFG_PLATFORM_TEXT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qelt::text {

constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
// Half-width katakana and their punctuation: one byte, one cell.
constexpr bool IsHalfWidthKana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// Length in bytes of the character that starts at s[i]: 2 for a lead byte followed by a valid
// trail byte, otherwise 1 (a lone or invalid lead byte counts as one byte).
std::size_t CharLength(std::string_view s, std::size_t i);
// The longest prefix of at most `limit` bytes that does not end inside a double-byte character.
std::size_t CutOnCharBoundary(std::string_view s, std::size_t limit);
// Copies `s` to a caller's buffer of `size` bytes, the NUL included, as Windows' text getters
// do: cut on a character boundary, so that a short buffer never receives half of a double-byte
// character, and NUL-terminated. The bytes copied, the NUL not counted; 0, with nothing
// written, when there is no buffer or it has no room even for the NUL.
std::size_t CopyToBuffer(std::string_view s, char* buffer, std::size_t size);
// True when the text ends in a lead byte that has no trail byte after it.
bool EndsInLoneLeadByte(std::string_view s);

// Compares with ASCII letters folded to lower case and double-byte characters compared as they
// stand: a trail byte is never folded, even where it has the value of an ASCII letter.
// Ordering is by the folded bytes. (Windows orders with its locale's word sort, which ignores
// hyphens and puts full-width letters beside half-width ones; this is plain byte order.)
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);
// True when `s` begins with `prefix`, case ignored as above, and the prefix ends on a
// character boundary of `s`.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// The text with ASCII letters folded to lower case, trail bytes untouched.
std::string FoldCase(std::string_view s);

}  // namespace qelt::text

#endif
