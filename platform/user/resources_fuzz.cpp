// Fuzz target: any bytes as a compiled resource file (.res), and as a dialog template.
// Properties: parsing never reads outside the bytes (every entry's data lies within them); the
// entries written out again as windres lays them out parse to the same entries; a template
// that parses holds as many items as it says, its texts are whole Shift-JIS characters, and
// written out again it parses to the same template; strings read from the file fit their
// buffers. (The icon tool's decoder has a target of its own: tools/icon_image_fuzz.cpp.)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/converter.h"
#include "platform/text/text.h"
#include "platform/user/loader.h"
#include "platform/user/resources.h"
#include "platform/user/testing/resource_builder.h"
#include "platform/user/user.h"
#include "platform/windows.h"

namespace {

using qelt::user::DialogItemTemplate;
using qelt::user::DialogTemplate;
using qelt::user::ResourceEntry;
using qelt::user::ResourceKey;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

using qelt::user::testing::Align;
using qelt::user::testing::Bytes;
using qelt::user::testing::Put16;
using qelt::user::testing::Put32;
using qelt::user::testing::PutString;

void PutKey(Bytes& out, const ResourceKey& key) {
  if (key.ordinal) {
    Put16(out, 0xFFFF);
    Put16(out, *key.ordinal);
  } else {
    PutString(out, key.name);
  }
}

// The entries as windres writes them, after the empty entry that marks a 32-bit .res.
Bytes WriteResourceFile(const std::vector<ResourceEntry>& entries) {
  Bytes out;
  auto put = [&](const ResourceEntry& e) {
    Bytes header;
    PutKey(header, e.type);
    PutKey(header, e.name);
    Align(header);
    Put32(header, 0);       // DataVersion
    Put16(header, 0x1030);  // MemoryFlags
    Put16(header, e.language);
    Put32(header, 0);  // Version
    Put32(header, 0);  // Characteristics
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(header.size() + 8));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    Align(out);
  };
  put(ResourceEntry{ResourceKey{0, {}}, ResourceKey{0, {}}, 0, {}});
  for (const ResourceEntry& e : entries) put(e);
  return out;
}

bool Within(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool SameEntries(const std::vector<ResourceEntry>& a, const std::vector<ResourceEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
        !std::equal(a[i].data.begin(), a[i].data.end(), b[i].data.begin(), b[i].data.end()))
      return false;
  }
  return true;
}

// Every byte of the text is part of a whole character: no NUL, no lead byte without its trail.
bool WholeShiftJis(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += qelt::text::CharLength(s, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (qelt::text::IsLeadByte(c) && qelt::text::CharLength(s, i) != 2) return false;
  }
  return true;
}

// Shift-JIS made by the reader back to UTF-16, for writing a template again; each of its
// characters must be one that code page 932 has.
std::u16string ToUtf16(std::string_view sjis) {
  static const qelt::text::Converter toUtf16("UTF-16LE", "CP932");
  Check(toUtf16.ok(), "iconv converts from CP932");
  const auto out = toUtf16.Convert(sjis);
  Check(out.has_value(), "the reader's Shift-JIS is text of code page 932");
  std::u16string utf16;
  for (std::size_t i = 0; i + 1 < out->size(); i += 2)
    utf16.push_back(static_cast<char16_t>(static_cast<unsigned char>((*out)[i]) |
                                          static_cast<unsigned char>((*out)[i + 1]) << 8));
  return utf16;
}

// A template as the resource compiler lays it out, texts in UTF-16, classes by name.
Bytes WriteDialogTemplate(const DialogTemplate& t) {
  constexpr DWORD kDsSetFont = 0x40;
  Bytes out;
  Put32(out, t.style);
  Put32(out, t.exStyle);
  Put16(out, static_cast<unsigned>(t.items.size()));
  for (int16_t v : {t.x, t.y, t.cx, t.cy}) Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, 0);  // no menu
  Put16(out, 0);  // the dialog class
  PutString(out, ToUtf16(t.caption));
  if (t.style & kDsSetFont) {
    Put16(out, 8);
    PutString(out, u"Helv");
  }
  for (const DialogItemTemplate& item : t.items) {
    Align(out);
    Put32(out, item.style);
    Put32(out, item.exStyle);
    for (int16_t v : {item.x, item.y, item.cx, item.cy, item.id}) Put16(out, static_cast<std::uint16_t>(v));
    PutString(out, ToUtf16(item.className));
    PutString(out, ToUtf16(item.text));
    Put16(out, 0);  // no creation data
  }
  return out;
}

void CheckTemplate(std::span<const std::uint8_t> data) {
  const auto t = qelt::user::ParseDialogTemplate(data);
  if (!t) return;
  Check(data.size() >= 10 && t->items.size() == static_cast<std::size_t>(data[8] | data[9] << 8),
        "a template holds as many items as it says");
  Check(WholeShiftJis(t->caption), "a caption is whole Shift-JIS characters");
  for (const DialogItemTemplate& item : t->items) {
    Check(WholeShiftJis(item.className) && WholeShiftJis(item.text),
          "an item's class and text are whole Shift-JIS characters");
  }
  const Bytes again = WriteDialogTemplate(*t);
  const auto back = qelt::user::ParseDialogTemplate(again);
  Check(back.has_value(), "a template written again parses");
  Check(back->style == t->style && back->exStyle == t->exStyle && back->x == t->x && back->y == t->y &&
            back->cx == t->cx && back->cy == t->cy && back->caption == t->caption,
        "a template written again has the same frame and caption");
  Check(back->items == t->items, "a template written again has the same items");
}

// Strings of the file, through the functions that the dialog uses.
void CheckLookups(std::span<const std::uint8_t> res, const std::vector<ResourceEntry>& entries) {
  constexpr HINSTANCE kModule = 0x21;
  qelt::user::RegisterModuleResources(kModule, res);
  for (const ResourceEntry& e : entries) {
    if (e.type.ordinal == qelt::user::kRtString && e.name.ordinal && *e.name.ordinal > 0) {
      // UINT is 16 bits wide: block 4096 holds numbers 65520..65535.
      const unsigned first = (unsigned{*e.name.ordinal} - 1) * 16;
      for (unsigned number = first; number < first + 16 && number <= 0xFFFF; ++number) {
        const auto id = static_cast<UINT>(number);
        constexpr int16_t kSize = 12;
        char buffer[kSize + 8];
        std::memset(buffer, 0x5A, sizeof buffer);
        const int16_t n = LoadString(kModule, id, buffer, kSize);
        Check(n >= 0 && n < kSize && buffer[n] == '\0', "a string is NUL-terminated in its buffer");
        for (std::size_t i = kSize; i < sizeof buffer; ++i)
          Check(buffer[i] == 0x5A, "a string stays in its buffer");
        const auto whole = qelt::user::FindResourceString(kModule, id);
        Check(n == 0 || (whole && whole->starts_with(std::string_view(buffer, static_cast<std::size_t>(n))) &&
                         static_cast<std::size_t>(n) ==
                             qelt::text::CutOnCharBoundary(*whole, kSize - 1)),
              "a string is cut as late as fits, on a character boundary");
      }
    }
  }
  qelt::user::UnregisterModuleResources(kModule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of its own size, so that a read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const std::span<const std::uint8_t> bytes(copy);

  CheckTemplate(bytes);
  const auto entries = qelt::user::ParseResourceFile(bytes);
  if (!entries) return 0;
  for (const ResourceEntry& e : *entries) Check(Within(e.data, bytes), "an entry's data lies in the file");
  const Bytes again = WriteResourceFile(*entries);
  const auto back = qelt::user::ParseResourceFile(again);
  Check(back.has_value(), "entries written again parse");
  Check(SameEntries(*back, *entries), "entries written again are the same entries");
  for (const ResourceEntry& e : *entries)
    if (e.type.ordinal == qelt::user::kRtDialog) CheckTemplate(e.data);
  CheckLookups(bytes, *entries);
  return 0;
}
