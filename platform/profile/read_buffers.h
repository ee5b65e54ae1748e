// What the profile reads give back, in the caller's buffer, as Windows gives it.
#ifndef QELTCFG_PLATFORM_PROFILE_READ_BUFFERS_H
#define QELTCFG_PLATFORM_PROFILE_READ_BUFFERS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace qelt::profile {

// The text cut to the buffer on a character boundary, NUL-terminated; its length.
int16_t CopyText(std::string_view text, LPSTR buffer, int16_t size);
// Names each ended by NUL, the list by an empty name, cut as Windows cuts it; its count.
int16_t CopyNameList(const std::vector<std::string>& names, LPSTR buffer, int16_t size);
// Without trailing spaces, as Windows copies a default; one is kept of a text all spaces.
std::string_view WithoutTrailingSpaces(std::string_view text);
// The default of a value read as Windows returns it.
std::string_view DefaultAsRead(std::string_view text);
// The default given in place of a list of keys, as Windows gives it.
int16_t CopyDefaultList(std::string_view fallback, LPSTR buffer, int16_t size);
// A number as GetProfileInt reads one, in 32 bits.
uint32_t ProfileNumber(std::string_view text);

}  // namespace qelt::profile

#endif
