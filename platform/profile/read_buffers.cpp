#include "platform/profile/read_buffers.h"

#include <cstring>

#include "platform/profile/lines.h"
#include "platform/text/text.h"

namespace qelt::profile {
namespace {

std::string_view WithoutQuotes(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

int16_t CopyText(std::string_view text, LPSTR buffer, int16_t size) {
  std::size_t n = text::CutOnCharBoundary(text, static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int16_t>(n);
}

// Names each ended by NUL, the list by an empty name. When they do not all fit with the NUL
// that ends the list, and when they fit the buffer exactly, the list is cut, as Windows cuts
// it: the last name that starts in it is cut on a character boundary, two NULs still end the
// list, and the count is the buffer's size less two, as Windows documents.
int16_t CopyNameList(const std::vector<std::string>& names, LPSTR buffer, int16_t size) {
  const std::size_t capacity = static_cast<std::size_t>(size);
  std::size_t used = 0;  // invariant: used < capacity, so the final NUL fits
  for (std::string_view name : names) {
    name = name.substr(0, name.find('\0'));
    if (name.empty()) continue;
    if (used + name.size() + 2 >= capacity) {
      std::size_t part =
          used + 2 < capacity ? text::CutOnCharBoundary(name, capacity - used - 2) : 0;
      if (part > 0) {
        std::memcpy(buffer + used, name.data(), part);
        used += part;
        buffer[used++] = '\0';
      }
      // The rest of the buffer NULs: the count, the size less two, then ends at two of them
      // even where the last name was cut short on a character boundary.
      std::memset(buffer + used, 0, capacity - used);
      return static_cast<int16_t>(capacity >= 2 ? capacity - 2 : 0);
    }
    std::memcpy(buffer + used, name.data(), name.size());
    used += name.size();
    buffer[used++] = '\0';
  }
  buffer[used] = '\0';
  if (used == 0 && capacity >= 2) buffer[1] = '\0';
  return static_cast<int16_t>(used);
}

// Without trailing spaces; one is kept of a text that is all spaces.
std::string_view WithoutTrailingSpaces(std::string_view text) {
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The default of a value as Windows returns it: without its trailing spaces, then without a
// pair of quotes around it, as a value is read.
std::string_view DefaultAsRead(std::string_view text) {
  return WithoutQuotes(WithoutTrailingSpaces(text));
}

// Where a section has no keys to list, Windows copies the default instead, only a pair of
// quotes taken off; it ends with two NULs here where they fit, as every list does.
int16_t CopyDefaultList(std::string_view fallback, LPSTR buffer, int16_t size) {
  fallback = WithoutQuotes(fallback);
  if (fallback.empty()) return CopyNameList({}, buffer, size);
  const int16_t n = CopyText(fallback, buffer, size);
  if (n + 2 <= size) buffer[n + 1] = '\0';
  return n;
}

// A number as Windows reads one from a profile: blanks, a sign, then decimal digits, or "0x",
// "0o" or "0b" and hexadecimal, octal or binary digits, up to the first other byte, in 32 bits.
uint32_t ProfileNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t base = 10;
  const std::string_view prefix = text.substr(i, 2);
  if (prefix == "0x" || prefix == "0o" || prefix == "0b") {
    base = prefix[1] == 'x' ? 16 : prefix[1] == 'o' ? 8 : 2;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

}  // namespace qelt::profile
