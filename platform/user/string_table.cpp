// The string tables of a module's resources, and LoadString over them.
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "platform/user/res_reader.h"
#include "platform/user/resources.h"
#include "platform/windows.h"

namespace qelt::user {

std::optional<std::string> FindResourceString(HINSTANCE instance, UINT id) {
  // Strings lie in blocks of 16, block n holding numbers (n - 1) * 16 .. n * 16 - 1, each a
  // count of UTF-16 units and the units.
  const auto block = FindResourceData(instance, kRtString, static_cast<WORD>(id / 16 + 1));
  if (!block) return std::nullopt;
  Reader r(*block);
  for (UINT i = 0; i < id % 16; ++i) r.Skip(std::size_t{r.U16()} * 2);
  const std::uint16_t length = r.U16();
  const auto units = r.Bytes(std::size_t{length} * 2);
  if (!r.ok() || length == 0) return std::nullopt;
  std::u16string s;
  for (std::size_t k = 0; k < units.size(); k += 2) {
    s.push_back(static_cast<char16_t>(units[k] | (units[k + 1] << 8)));
  }
  return Utf16ToShiftJis(s);
}

}  // namespace qelt::user

extern "C" {

// Copies the string cut to cbBuffer - 1 bytes on a character boundary, NUL-terminated, and
// returns its length; 0 when the module has no string of that number.
int16_t WINAPI LoadString(HINSTANCE hinst, UINT idResource, LPSTR lpszBuffer,
                          int16_t cbBuffer) {
  if (lpszBuffer == nullptr || cbBuffer <= 0) return 0;
  const auto s = qelt::user::FindResourceString(hinst, idResource);
  // No string: an empty one, so that the buffer is never left as it was.
  return static_cast<int16_t>(
      qelt::text::CopyToBuffer(s ? std::string_view(*s) : std::string_view(), lpszBuffer,
                               static_cast<std::size_t>(cbBuffer)));
}

}  // extern "C"
