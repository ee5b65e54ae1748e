// Inside the user module: the compiled resource file (.res) as Windows would read its
// resources, and the dialog template in it.
//
// The file is the 32-bit .res that windres writes: a sequence of entries, each a header
// (DataSize, HeaderSize, TYPE, NAME, DataVersion, MemoryFlags, LanguageId, Version,
// Characteristics) and its data, both DWORD-aligned, the first entry empty. TYPE and NAME are
// each 0xFFFF and an ordinal, or a NUL-terminated UTF-16 name. Every length is checked: a
// malformed file yields nothing, never a read past its end.
#ifndef QELTCFG_PLATFORM_USER_RESOURCES_H
#define QELTCFG_PLATFORM_USER_RESOURCES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace qelt::user {

// Resource types of Windows.
inline constexpr WORD kRtIcon = 3;
inline constexpr WORD kRtDialog = 5;
inline constexpr WORD kRtString = 6;
inline constexpr WORD kRtGroupIcon = 14;

// A resource's type or name: an ordinal, or a name (upper case, as windres stores it).
struct ResourceKey {
  std::optional<WORD> ordinal;
  std::u16string name;
  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  WORD language = 0;
  std::span<const std::uint8_t> data;
};

// The entries of a .res file in file order, the empty first one left out; nullopt when the
// file is malformed anywhere.
std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const std::uint8_t> res);

// The data of the first resource of that type and ordinal, or name (case ignored), in the
// resources that the loader handed over for the module `instance` (loader.h).
std::optional<std::span<const std::uint8_t>> FindResourceData(HINSTANCE instance, WORD type,
                                                              WORD ordinal);
std::optional<std::span<const std::uint8_t>> FindResourceData(HINSTANCE instance, WORD type,
                                                              std::u16string_view name);

// UTF-16 as code page 932 (Shift-JIS), half-width katakana as the single bytes 0xA1..0xDF.
// A character that code page 932 lacks becomes '?', as WideCharToMultiByte's default
// character; control characters (0x1E, 0x1F in the captions) pass through unchanged.
std::string Utf16ToShiftJis(std::u16string_view utf16);

// ---- Dialog templates --------------------------------------------------------------------------

struct DialogItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int16_t id = 0;
  std::string className;  // "BUTTON", "STATIC", "COMBOBOX", ... (predefined atoms resolved)
  std::string text;       // Shift-JIS; empty for an ordinal (an icon's resource number)
  friend bool operator==(const DialogItemTemplate&, const DialogItemTemplate&) = default;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;  // Shift-JIS
  std::vector<DialogItemTemplate> items;
};

// A classic DLGTEMPLATE with its DLGITEMTEMPLATEs; nullopt when malformed. A template with
// DS_SETFONT has its point size and face read and ignored: every dialog uses the cell grid.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> data);

// The string of that number from the string tables, in Shift-JIS; nullopt when there is none
// (an empty string counts as none, as LoadString returns 0 for it).
std::optional<std::string> FindResourceString(HINSTANCE instance, UINT id);

}  // namespace qelt::user

#endif  // QELTCFG_PLATFORM_USER_RESOURCES_H
