/*
 * Walks code page 932 text character by character and builds cutting, copying and case-blind
 * comparison on that walk. CharLength decides each step; its index must be the first byte of a
 * character, since a trail byte can have the value of a lead byte. CopyToBuffer and
 * StartsWithNoCase both rely on CutOnCharBoundary to keep pairs whole.
 */
#include "platform/text/text.h"

namespace qelt::text {
namespace {

unsigned char Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

unsigned char FoldByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t CharLength(std::string_view s, std::size_t i) {
  if (i + 1 < s.size() && IsLeadByte(Byte(s, i)) && IsTrailByte(Byte(s, i + 1))) return 2;
  return 1;
}

std::size_t CutOnCharBoundary(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = CharLength(s, i);
    if (i + n > limit) break;
    i += n;
  }
  return i;
}

std::size_t CopyToBuffer(std::string_view s, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // One byte is kept for the NUL: with "ab", a double-byte character and a buffer of 4, the limit
  // is 3 and the cut falls at 2.
  const std::size_t n = CutOnCharBoundary(s, size - 1);
  s.copy(buffer, n);
  buffer[n] = '\0';
  return n;
}

bool EndsInLoneLeadByte(std::string_view s) {
  // Only a walk from the start can tell: in 83 83 the last byte is a trail byte, in 83 83 83 it
  // stands alone.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = CharLength(s, i);
    if (n == 1 && i + 1 == s.size() && IsLeadByte(Byte(s, i))) return true;
    i += n;
  }
  return false;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t na = CharLength(a, i), nb = CharLength(b, j);
    unsigned char ca = na == 1 ? FoldByte(Byte(a, i)) : Byte(a, i);
    unsigned char cb = nb == 1 ? FoldByte(Byte(b, j)) : Byte(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (na == 2 && nb == 2) {
      if (Byte(a, i + 1) != Byte(b, j + 1)) return Byte(a, i + 1) < Byte(b, j + 1) ? -1 : 1;
    } else if (na != nb) {
      // Same first byte, one a lone lead byte: the shorter unit sorts first.
      return na < nb ? -1 : 1;
    }
    i += na;
    j += nb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  // A cut below the prefix's length means that the prefix would end inside a character of s.
  std::size_t cut = CutOnCharBoundary(s, prefix.size());
  if (cut != prefix.size()) return false;
  return CompareNoCase(s.substr(0, cut), prefix) == 0;
}

std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size();) {
    std::size_t n = CharLength(s, i);
    if (n == 1) out[i] = static_cast<char>(FoldByte(Byte(s, i)));
    i += n;
  }
  return out;
}

}  // namespace qelt::text
