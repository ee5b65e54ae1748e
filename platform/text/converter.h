// Conversion between codesets with iconv, for the platform's borders: the resource compiler's
// UTF-16, fontconfig's UTF-8, the locale's codeset and the terminal's wide characters, to and
// from the program's Shift-JIS. Use "CP932", not "SHIFT_JIS": glibc's SHIFT_JIS turns '\' into
// the yen sign and lacks the characters that Windows added to code page 932.
#ifndef QELTCFG_PLATFORM_TEXT_CONVERTER_H
#define QELTCFG_PLATFORM_TEXT_CONVERTER_H

#include <optional>
#include <string>
#include <string_view>

namespace qelt::text {

// One iconv conversion, opened once and used for any number of strings; each string is
// converted from the initial shift state and ends in it.
class Converter {
 public:
  Converter(const char* to, const char* from);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // False when iconv cannot convert between the two codesets; every conversion then fails.
  bool ok() const;

  // The whole text converted, or nullopt when any of it is no character of the source codeset
  // or has none in the target.
  std::optional<std::string> Convert(std::string_view in) const;

  // The text converted, each byte where conversion stops (a byte that begins no character of
  // the source codeset, a character the target lacks, a character cut short at the end)
  // replaced by `replacement`, which is in the target codeset; nullopt only when !ok(). Meant
  // for sources whose characters can be told apart byte by byte, such as the locale's.
  std::optional<std::string> ConvertReplacing(std::string_view in,
                                              std::string_view replacement) const;

 private:
  // Converts from `in` onward into `out` until done or stopped; false when stopped by the
  // input (EILSEQ, EINVAL), with `in` at the byte that stopped it.
  bool Run(std::string_view& in, std::string& out) const;
  void* cd_;  // the iconv_t, kept out of this header
};

}  // namespace qelt::text

#endif  // QELTCFG_PLATFORM_TEXT_CONVERTER_H
