// Bytes as a failure message shows them, so that no test prints control bytes or half a
// Shift-JIS character to the terminal it runs in.
#ifndef QELTCFG_TESTS_SUPPORT_SHOWN_BYTES_H
#define QELTCFG_TESTS_SUPPORT_SHOWN_BYTES_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qelt::testing {

// Printable ASCII as it stands, every other byte (and the backslash) as \xNN.
inline std::string Shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// A file's bytes as Shown, in quotes, or "(no file)".
inline std::string Describe(const std::optional<std::string>& bytes) {
  return bytes ? "\"" + Shown(*bytes) + "\"" : "(no file)";
}

// Every byte as two hex digits and a blank: "8A 7F ".
inline std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", c);
    out += hex;
  }
  return out;
}

}  // namespace qelt::testing

#endif
