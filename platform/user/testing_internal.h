// Helpers shared by the tests of the window core and the controls.
#ifndef QELTCFG_PLATFORM_USER_TESTING_INTERNAL_H
#define QELTCFG_PLATFORM_USER_TESTING_INTERNAL_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::user::testing_internal {

// UTF-8 written in a test, as the Shift-JIS bytes that the program holds.
inline std::string Sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no CP932");
  std::string in(utf8), out(in.size() * 2 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not CP932: " + in);
  out.resize(out.size() - outLeft);
  return out;
}

// The rows of a grid's text picture.
inline std::vector<std::string> Rows(const std::string& picture) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1) {
    rows.push_back(picture.substr(start, nl - start));
  }
  return rows;
}

}  // namespace qelt::user::testing_internal

#endif
