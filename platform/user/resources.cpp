// The compiled resources: the .res file that windres writes, read the way Windows reads a
// program's resources, and the operations built on it (LoadString, the icon).
#include "platform/user/resources.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "platform/text/text.h"
#include "platform/user/loader.h"
#include "platform/user/user.h"

namespace qelt::user {
namespace {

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

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// The class of a dialog item given as an atom, as Windows predefines them.
std::string ClassFromAtom(WORD atom) {
  switch (atom) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: {
      std::string name(1, '#');  // not "#" + ...: GCC 12 warns falsely (-Wrestrict) at -O2
      name += std::to_string(atom);
      return name;
    }
  }
}

// Reads the class or title field of a template: 0 (none), 0xFFFF and an ordinal, or a string.
ResourceKey TemplateField(Reader& r) {
  ResourceKey key;
  const std::uint16_t first = r.Peek16();
  if (first == 0xFFFF) {
    r.U16();
    key.ordinal = r.U16();
  } else {
    key.name = r.String();
  }
  return key;
}

// The modules that the loader has handed over, each with its resources parsed once: the
// dialog loads a help text on nearly every message.
struct Modules {
  std::map<HINSTANCE, std::vector<ResourceEntry>> byInstance;
  std::optional<HINSTANCE> program;  // the first module handed over, which instance 0 names
};
Modules& LoadedModules() {
  static Modules modules;
  return modules;
}

const std::vector<ResourceEntry>* ModuleEntries(HINSTANCE instance) {
  Modules& modules = LoadedModules();
  if (instance == 0 && modules.program) instance = *modules.program;
  const auto it = modules.byInstance.find(instance);
  return it == modules.byInstance.end() ? nullptr : &it->second;
}

std::optional<std::span<const std::uint8_t>> Find(HINSTANCE instance, WORD type,
                                                  const ResourceKey& name) {
  const std::vector<ResourceEntry>* entries = ModuleEntries(instance);
  if (entries == nullptr) return std::nullopt;
  for (const ResourceEntry& e : *entries) {
    if (e.type.ordinal == type && e.name == name) return e.data;
  }
  return std::nullopt;
}

}  // namespace

void RegisterModuleResources(HINSTANCE instance, std::span<const std::uint8_t> res) {
  Modules& modules = LoadedModules();
  modules.byInstance[instance] = ParseResourceFile(res).value_or(std::vector<ResourceEntry>{});
  if (!modules.program) modules.program = instance;
}

void UnregisterModuleResources(HINSTANCE instance) {
  Modules& modules = LoadedModules();
  modules.byInstance.erase(instance);
  if (modules.program == instance) modules.program.reset();
}

std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const std::uint8_t> res) {
  std::vector<ResourceEntry> entries;
  Reader r(res);
  bool first = true;
  while (r.remaining() > 0) {
    const std::size_t start = r.offset();
    const std::uint32_t dataSize = r.U32();
    const std::uint32_t headerSize = r.U32();
    if (!r.ok() || headerSize < 16 || headerSize > res.size() - start) return std::nullopt;
    // The header on its own, so that its names cannot run into the data.
    Reader h(res.subspan(start + 8, headerSize - 8));
    ResourceEntry entry;
    entry.type = h.Key();
    entry.name = h.Key();
    h.AlignDword();
    h.U32();  // DataVersion
    h.U16();  // MemoryFlags
    entry.language = h.U16();
    h.U32();  // Version
    h.U32();  // Characteristics
    if (!h.ok()) return std::nullopt;
    r = Reader(res);
    r.Skip(start + headerSize);
    entry.data = r.Bytes(dataSize);
    r.AlignDword();
    if (!r.ok()) return std::nullopt;
    // The first entry of a 32-bit .res is empty: it marks the format.
    const bool marker = first && dataSize == 0 && entry.type.ordinal == 0;
    first = false;
    if (!marker) entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::span<const std::uint8_t>> FindResourceData(HINSTANCE instance, WORD type,
                                                              WORD ordinal) {
  return Find(instance, type, ResourceKey{ordinal, {}});
}

std::optional<std::span<const std::uint8_t>> FindResourceData(HINSTANCE instance, WORD type,
                                                              std::u16string_view name) {
  return Find(instance, type, ResourceKey{std::nullopt, Upper(name)});
}

std::string Utf16ToShiftJis(std::u16string_view utf16) {
  struct Closer {
    void operator()(iconv_t* cd) const {
      iconv_close(*cd);
      delete cd;
    }
  };
  static const std::unique_ptr<iconv_t, Closer> cd = [] {
    std::unique_ptr<iconv_t, Closer> p;
    if (iconv_t raw = iconv_open("CP932", "UTF-16LE"); raw != reinterpret_cast<iconv_t>(-1)) {
      p.reset(new iconv_t(raw));
    }
    return p;
  }();

  std::string out;
  // One character at a time, so that a character CP932 lacks, or a lone surrogate, becomes
  // '?' and the rest converts.
  for (std::size_t i = 0; i < utf16.size();) {
    std::size_t units = 1;
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      units = 2;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      i += units;
      continue;
    }
    std::array<char, 4> in{};
    for (std::size_t k = 0; k < units; ++k) {
      in[2 * k] = static_cast<char>(utf16[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<char>(utf16[i + k] >> 8);
    }
    char buf[8];
    char* inp = in.data();
    char* outp = buf;
    std::size_t inLeft = units * 2, outLeft = sizeof buf;
    bool converted = false;
    if (cd) {
      iconv(*cd, nullptr, nullptr, nullptr, nullptr);
      converted = iconv(*cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
                  inLeft == 0;
    }
    if (converted) out.append(buf, outp);
    else out.push_back('?');
    i += units;
  }
  return out;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> data) {
  constexpr DWORD kDsSetFont = 0x40;
  Reader r(data);
  DialogTemplate t;
  t.style = r.U32();
  t.exStyle = r.U32();
  if (r.ok() && (t.style & 0xFFFF0000u) == 0xFFFF0000u) return std::nullopt;  // DLGTEMPLATEEX
  const std::uint16_t count = r.U16();
  t.x = static_cast<int16_t>(r.U16());
  t.y = static_cast<int16_t>(r.U16());
  t.cx = static_cast<int16_t>(r.U16());
  t.cy = static_cast<int16_t>(r.U16());
  TemplateField(r);                      // menu
  TemplateField(r);                      // window class
  t.caption = Utf16ToShiftJis(r.String());
  if (t.style & kDsSetFont) {
    r.U16();     // point size
    r.String();  // face
  }
  if (!r.ok()) return std::nullopt;
  for (std::uint16_t i = 0; i < count; ++i) {
    r.AlignDword();
    DialogItemTemplate item;
    item.style = r.U32();
    item.exStyle = r.U32();
    item.x = static_cast<int16_t>(r.U16());
    item.y = static_cast<int16_t>(r.U16());
    item.cx = static_cast<int16_t>(r.U16());
    item.cy = static_cast<int16_t>(r.U16());
    item.id = static_cast<int16_t>(r.U16());
    const ResourceKey cls = TemplateField(r);
    item.className = cls.ordinal ? ClassFromAtom(*cls.ordinal)
                                 : Utf16ToShiftJis(Upper(cls.name));
    const ResourceKey title = TemplateField(r);
    if (!title.ordinal) item.text = Utf16ToShiftJis(title.name);
    const std::uint16_t extra = r.U16();
    r.Skip(extra);
    if (!r.ok()) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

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

std::optional<IconImage> LoadIconImage(HINSTANCE instance, WORD id) {
  const auto group = FindResourceData(instance, kRtGroupIcon, id);
  if (!group) return std::nullopt;
  // GRPICONDIR: reserved, type (1), count, then 14-byte entries ending in the RT_ICON number.
  Reader g(*group);
  g.U16();
  const std::uint16_t type = g.U16();
  const std::uint16_t count = g.U16();
  if (!g.ok() || type != 1) return std::nullopt;
  std::optional<WORD> best;
  long bestScore = -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto e = g.Bytes(14);
    if (!g.ok()) return std::nullopt;
    const int w = e[0] == 0 ? 256 : e[0];
    const int bits = e[6] | (e[7] << 8);
    const long score = static_cast<long>(w) * 64 + bits;
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<WORD>(e[12] | (e[13] << 8));
    }
  }
  if (!best) return std::nullopt;
  const auto dib = FindResourceData(instance, kRtIcon, *best);
  if (!dib) return std::nullopt;

  Reader r(*dib);
  const std::uint32_t headerSize = r.U32();
  const auto width = static_cast<std::int32_t>(r.U32());
  const auto doubleHeight = static_cast<std::int32_t>(r.U32());
  r.U16();  // planes
  const std::uint16_t bits = r.U16();
  const std::uint32_t compression = r.U32();
  r.Skip(12);
  std::uint32_t used = r.U32();
  if (!r.ok() || headerSize < 40 || compression != 0) return std::nullopt;
  if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512 ||
      doubleHeight % 2 != 0) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  const int height = doubleHeight / 2;
  r = Reader(*dib);
  r.Skip(headerSize);
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    const std::uint32_t colours = used == 0 ? (1u << bits) : std::min<std::uint32_t>(used, 256);
    for (std::uint32_t i = 0; i < colours; ++i) {
      const auto q = r.Bytes(4);  // blue, green, red, reserved
      if (!r.ok()) return std::nullopt;
      palette.push_back(q[2] | (q[1] << 8) | (q[0] << 16) | 0xFF000000u);
    }
  }
  const std::size_t xorStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t andStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const auto xorBits = r.Bytes(xorStride * static_cast<std::size_t>(height));
  const auto andBits = r.Bytes(andStride * static_cast<std::size_t>(height));
  if (!r.ok()) return std::nullopt;

  IconImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // DIB rows run bottom-up.
    const auto row = xorBits.subspan(static_cast<std::size_t>(height - 1 - y) * xorStride);
    const auto mask = andBits.subspan(static_cast<std::size_t>(height - 1 - y) * andStride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      const auto ux = static_cast<std::size_t>(x);
      if (bits <= 8) {
        const std::size_t bit = ux * bits;
        const unsigned byte = row[bit / 8];
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        pixel = index < palette.size() ? palette[index] : 0xFF000000u;
      } else {
        const std::size_t at = ux * (bits / 8);
        pixel = row[at + 2] | (row[at + 1] << 8) | (row[at] << 16) | 0xFF000000u;
        if (bits == 32 && row[at + 3] != 0) {
          pixel = (pixel & 0x00FFFFFFu) | (static_cast<std::uint32_t>(row[at + 3]) << 24);
        }
      }
      const bool transparent = (mask[ux / 8] >> (7 - ux % 8)) & 1;
      if (transparent) pixel = 0;
      image.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + ux] = pixel;
    }
  }
  return image;
}

}  // namespace qelt::user

extern "C" {

// Copies the string cut to cbBuffer - 1 bytes on a character boundary, NUL-terminated, and
// returns its length; 0 when the module has no string of that number.
int16_t WINAPI LoadString(HINSTANCE hinst, UINT idResource, LPSTR lpszBuffer,
                          int16_t cbBuffer) {
  if (lpszBuffer == nullptr || cbBuffer <= 0) return 0;
  lpszBuffer[0] = '\0';
  const auto s = qelt::user::FindResourceString(hinst, idResource);
  if (!s) return 0;
  const std::size_t n =
      qelt::text::CutOnCharBoundary(*s, static_cast<std::size_t>(cbBuffer) - 1);
  std::memcpy(lpszBuffer, s->data(), n);
  lpszBuffer[n] = '\0';
  return static_cast<int16_t>(n);
}

}  // extern "C"
