// Dialog templates: the classic DLGTEMPLATE with its DLGITEMTEMPLATEs, as resource compilers
// write them, parsed for the dialog manager.
#include <string>

#include "platform/user/res_reader.h"
#include "platform/user/resources.h"

namespace qelt::user {
namespace {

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

}  // namespace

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

}  // namespace qelt::user
