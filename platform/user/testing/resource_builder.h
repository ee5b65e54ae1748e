// Builds compiled resource files (.res) byte by byte, as windres lays them out, for tests that
// need a template, a string table or a malformed file of their own.
#ifndef QELTCFG_PLATFORM_USER_TESTING_RESOURCE_BUILDER_H
#define QELTCFG_PLATFORM_USER_TESTING_RESOURCE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/user/loader.h"
#include "platform/windows.h"

namespace qelt::user::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// A NUL-terminated UTF-16 string.
inline void PutString(Bytes& out, std::u16string_view s) {
  for (char16_t c : s) Put16(out, c);
  Put16(out, 0);
}
inline void Align(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// A .res file: the empty entry that marks the 32-bit format, then the entries added.
class ResBuilder {
 public:
  ResBuilder() { Entry(Ord(0), Ord(0), {}); }

  static Bytes Ord(WORD n) { return {0xFF, 0xFF, LOBYTE(n), HIBYTE(n)}; }
  static Bytes Name(std::u16string_view s) {
    Bytes out;
    PutString(out, s);
    return out;
  }

  ResBuilder& Entry(const Bytes& type, const Bytes& name, const Bytes& data) {
    Bytes header;
    header.insert(header.end(), type.begin(), type.end());
    header.insert(header.end(), name.begin(), name.end());
    Align(header);
    Put32(header, 0);       // DataVersion
    Put16(header, 0x1030);  // MemoryFlags
    Put16(header, 0x0409);  // LanguageId
    Put32(header, 0);       // Version
    Put32(header, 0);       // Characteristics
    Put32(bytes_, static_cast<std::uint32_t>(data.size()));
    Put32(bytes_, static_cast<std::uint32_t>(header.size() + 8));
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Align(bytes_);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Classes of dialog items as the atoms that resource compilers store.
inline constexpr WORD kButtonAtom = 0x80;
inline constexpr WORD kStaticAtom = 0x82;
inline constexpr WORD kComboBoxAtom = 0x85;

struct ItemSpec {
  WORD classAtom;
  int16_t id;
  std::u16string_view text;
  int16_t x, y, cx, cy;  // dialog units
  DWORD style;           // WS_CHILD and WS_VISIBLE included
};

// A classic DLGTEMPLATE (no menu, no class, no font) with its items.
inline Bytes DialogTemplateBytes(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                 std::u16string_view caption,
                                 std::initializer_list<ItemSpec> items) {
  Bytes t;
  Put32(t, style);
  Put32(t, 0);  // extended style
  Put16(t, static_cast<unsigned>(items.size()));
  for (int16_t v : {x, y, cx, cy}) Put16(t, static_cast<std::uint16_t>(v));
  Put16(t, 0);  // no menu
  Put16(t, 0);  // no class of its own
  PutString(t, caption);
  for (const ItemSpec& item : items) {
    Align(t);
    Put32(t, item.style);
    Put32(t, 0);
    for (int16_t v : {item.x, item.y, item.cx, item.cy}) Put16(t, static_cast<std::uint16_t>(v));
    Put16(t, static_cast<std::uint16_t>(item.id));
    Put16(t, 0xFFFF);
    Put16(t, item.classAtom);
    PutString(t, item.text);
    Put16(t, 0);  // no creation data
  }
  return t;
}

// Block n of a string table: numbers (n - 1) * 16 onward, the strings given first and the
// rest of the sixteen empty.
inline Bytes StringBlock(std::initializer_list<std::u16string_view> strings) {
  Bytes out;
  std::size_t count = 0;
  for (auto s : strings) {
    Put16(out, static_cast<unsigned>(s.size()));
    for (char16_t c : s) Put16(out, c);
    ++count;
  }
  for (; count < 16; ++count) Put16(out, 0);
  return out;
}

// A module with these resources for the scope's lifetime, as the loader hands them over.
class ScopedModule {
 public:
  ScopedModule(HINSTANCE instance, Bytes res) : instance_(instance), res_(std::move(res)) {
    RegisterModuleResources(instance_, res_);
  }
  ~ScopedModule() { UnregisterModuleResources(instance_); }
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;
  HINSTANCE instance() const { return instance_; }

 private:
  HINSTANCE instance_;
  Bytes res_;
};

}  // namespace qelt::user::testing

#endif
