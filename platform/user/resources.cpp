// The compiled resources: the .res file that windres writes, read the way Windows reads a
// module's resources, and the modules that the loader hands over.
#include "platform/user/resources.h"

#include <map>

#include "platform/text/converter.h"
#include "platform/user/loader.h"
#include "platform/user/res_reader.h"

namespace qelt::user {
namespace {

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
  static const text::Converter toShiftJis("CP932", "UTF-16LE");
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
    std::string in;
    for (std::size_t k = 0; k < units; ++k) {
      in.push_back(static_cast<char>(utf16[i + k] & 0xFF));
      in.push_back(static_cast<char>(utf16[i + k] >> 8));
    }
    out += toShiftJis.Convert(in).value_or("?");
    i += units;
  }
  return out;
}

}  // namespace qelt::user
