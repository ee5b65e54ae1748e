// Expectations written in UTF-8, as the Shift-JIS bytes (code page 932) that the program
// holds: glibc's iconv, independent of the platform's own conversions.
#ifndef QELTCFG_TESTS_SUPPORT_SJIS_H
#define QELTCFG_TESTS_SUPPORT_SJIS_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qelt::testing {

// One iconv conversion of the whole text; throws, failing the test, when iconv has no CP932
// or the text has no form in the other encoding.
inline std::string Convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no CP932");
  std::string in(text), out(in.size() * 3 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("not ") + to + ": " + in);
  out.resize(out.size() - outLeft);
  return out;
}

inline std::string Sjis(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8); }

// The other way: Shift-JIS bytes as UTF-8, for messages and records.
inline std::string Utf8FromSjis(std::string_view sjis) { return Convert("UTF-8", "CP932", sjis); }

}  // namespace qelt::testing

#endif
