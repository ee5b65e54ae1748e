// Expectations written in UTF-8, as the Shift-JIS bytes (code page 932) that the program
// holds: glibc's iconv, independent of the platform's own conversions.
#ifndef QELTCFG_TESTS_SUPPORT_SJIS_H
#define QELTCFG_TESTS_SUPPORT_SJIS_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qelt::testing {

// Throws, failing the test, when iconv has no CP932 or the text has no Shift-JIS form.
inline std::string Sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no CP932");
  std::string in(utf8), out(in.size() * 2 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not CP932: " + in);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace qelt::testing

#endif
