/*
 * Runs iconv over a whole string, growing the output as needed. Both conversions reset the
 * descriptor's shift state, then call Run, which appends what converts and leaves the view at the
 * byte that stopped it. Convert gives up there; ConvertReplacing adds the replacement, skips one
 * byte and runs again. Even const calls change the descriptor's state, so two threads must not use
 * one converter at the same time.
 */
#include "platform/text/converter.h"

#include <iconv.h>

#include <cerrno>
#include <type_traits>

namespace qelt::text {
namespace {

static_assert(std::is_same_v<iconv_t, void*>, "Converter keeps the iconv_t as a void*");
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

}  // namespace

Converter::Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Converter::~Converter() {
  if (ok()) iconv_close(cd_);
}

bool Converter::ok() const { return cd_ != kNone; }

bool Converter::Run(std::string_view& in, std::string& out) const {
  char* src = const_cast<char*>(in.data());  // iconv's interface; it never writes there
  std::size_t srcLeft = in.size();
  bool stopped = false;
  bool flushing = false;  // back to the initial shift state, whatever ended the input
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + srcLeft * 4 + 16);
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t result = flushing ? iconv(cd_, nullptr, nullptr, &dst, &dstLeft)
                                        : iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    // Saved at once, since the resize below may allocate and change errno.
    const int error = errno;
    out.resize(out.size() - dstLeft);
    if (result == static_cast<std::size_t>(-1) && error == E2BIG) continue;  // more room
    if (flushing) break;
    stopped = result == static_cast<std::size_t>(-1);
    // Flushed after a stop too, so that a replacement added next stands in the initial shift
    // state.
    flushing = true;
  }
  in.remove_prefix(in.size() - srcLeft);
  return !stopped;
}

std::optional<std::string> Converter::Convert(std::string_view in) const {
  if (!ok()) return std::nullopt;
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  if (!Run(in, out)) return std::nullopt;
  return out;
}

std::optional<std::string> Converter::ConvertReplacing(std::string_view in,
                                                       std::string_view replacement) const {
  if (!ok()) return std::nullopt;
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  while (!Run(in, out) && !in.empty()) {
    out += replacement;
    in.remove_prefix(1);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace qelt::text
