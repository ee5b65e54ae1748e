// The text form of the batches that the comparison helpers read and print: one call a line,
// words separated by one space, texts written as hex so that any byte (NUL, CR, 0x80-0xFF)
// passes. "~" stands for a null pointer and "-" for the empty text.
//
// This file is compiled twice: into the Win32 helpers with MinGW-w64, and into the test
// programs on Linux, so it uses only the standard library.
#ifndef QELTCFG_TESTS_WINE_COMPARE_BATCH_H
#define QELTCFG_TESTS_WINE_COMPARE_BATCH_H

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::compare {

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string Unhex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
  return out;
}

// A text that may be a null pointer.
using MaybeText = std::optional<std::string>;

inline std::string Word(const MaybeText& text) {
  if (!text) return "~";
  if (text->empty()) return "-";
  return Hex(*text);
}

inline MaybeText FromWord(std::string_view word) {
  if (word == "~") return std::nullopt;
  if (word == "-") return std::string();
  return Unhex(word);
}

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The pointer a call is given for a text that may be null.
inline const char* Pointer(const MaybeText& text) { return text ? text->c_str() : nullptr; }

// A buffer as a call left it: filled with kUnwritten before the call, printed up to its last
// byte that the call changed, so that every written byte shows, past the terminator too.
inline constexpr unsigned char kUnwritten = 0xFE;  // no character begins with it
inline std::string WrittenPart(const std::vector<char>& buffer) {
  std::size_t end = buffer.size();
  while (end > 0 && static_cast<unsigned char>(buffer[end - 1]) == kUnwritten) --end;
  return std::string(buffer.data(), end);
}

}  // namespace qelt::compare

#endif
