// Inside the user module: bounded little-endian reading of resource data, shared by the .res
// reader, the dialog template parser and the string table (and the icon tool of tools/).
#ifndef QELTCFG_PLATFORM_USER_RES_READER_H
#define QELTCFG_PLATFORM_USER_RES_READER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/user/resources.h"

namespace qelt::user {

// Little-endian reads with every length checked; a failed read leaves the reader failed and
// every later read failing too, so a parser checks once at the end of a structure.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  std::uint16_t U16() {
    if (!Need(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    const std::uint32_t hi = U16();
    return lo | (hi << 16);
  }
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    if (!Need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void Skip(std::size_t n) { Bytes(n); }
  // To the next multiple of 4 from the start of the data; the end of the data counts as
  // aligned, since the last item's padding may be left out.
  void AlignDword() {
    const std::size_t pad = (4 - pos_ % 4) % 4;
    if (ok_ && pad > data_.size() - pos_) {
      pos_ = data_.size();
      return;
    }
    Skip(pad);
  }
  // A NUL-terminated UTF-16 string.
  std::u16string String() {
    std::u16string s;
    for (;;) {
      const char16_t c = U16();
      if (!ok_ || c == 0) return s;
      s.push_back(c);
    }
  }
  // 0xFFFF and an ordinal, or a string.
  ResourceKey Key() {
    ResourceKey key;
    if (Peek16() == 0xFFFF) {
      U16();
      key.ordinal = U16();
    } else {
      key.name = String();
    }
    return key;
  }
  std::uint16_t Peek16() const {
    if (!ok_ || data_.size() - pos_ < 2) return 0;
    return static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  }

 private:
  bool Need(std::size_t n) {
    if (!ok_ || n > data_.size() - pos_) ok_ = false;
    return ok_;
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// ASCII letters in upper case, as resource names are stored and compared.
inline std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_RES_READER_H
