// Text at the screen border: Shift-JIS cells to wide characters the terminal can show, typed
// wide characters back to Shift-JIS, and untrusted UTF-8 made safe to show.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <unordered_map>
#include <vector>

#include "platform/term/internal.h"
#include "platform/term/term.h"
#include "platform/text/converter.h"
#include "platform/text/text.h"

static_assert(sizeof(wchar_t) == 4, "wide characters hold UCS-4 code points");

namespace qelt::term {
namespace {

using text::Converter;

std::string_view WideBytes(const wchar_t& wc) {
  return {reinterpret_cast<const char*>(&wc), sizeof wc};
}

bool IsUtf8Name(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

}  // namespace

struct Codec::Impl {
  explicit Impl(const std::string& codeset)
      : fromSjis("WCHAR_T", "CP932"), toSjis("CP932", "WCHAR_T"), toCodeset(codeset.c_str(), "WCHAR_T") {}
  Converter fromSjis;
  Converter toSjis;
  Converter toCodeset;  // only asked whether a character exists in the codeset
  bool utf8 = false;
  // Every frame is drawn whole, so the same few characters are looked up again and again:
  // each Shift-JIS character's answer, keyed by its bytes, is kept.
  std::unordered_map<std::uint16_t, std::optional<wchar_t>> wide;
};

Codec::Codec(std::string codeset) : impl_(std::make_unique<Impl>(codeset)) {
  utf8_ = IsUtf8Name(codeset);
  impl_->utf8 = utf8_;
  replacement_ = CanShow(L'\uFFFD') && wcwidth(L'\uFFFD') == 1 ? L'\uFFFD' : L'?';
}

Codec::~Codec() = default;

bool Codec::CanShow(wchar_t wc) const {
  if (wc >= 0x20 && wc < 0x7F) return true;
  if (wc >= 0xD800 && wc <= 0xDFFF) return false;
  if (impl_->utf8) return wc <= 0x10FFFF;
  return impl_->toCodeset.Convert(WideBytes(wc)).has_value();
}

std::optional<wchar_t> Codec::ToWide(std::string_view sjis) const {
  if (sjis.size() == 1) {
    const auto c = static_cast<unsigned char>(sjis[0]);
    // ASCII is ASCII in code page 932 (0x5C is the backslash, not the yen sign).
    if (c >= 0x20 && c < 0x7F) return static_cast<wchar_t>(c);
  }
  if (sjis.empty() || sjis.size() > 2) return std::nullopt;
  const auto key = static_cast<std::uint16_t>(static_cast<unsigned char>(sjis[0]) << 8 |
                                              (sjis.size() == 2 ? static_cast<unsigned char>(sjis[1]) : 0));
  const auto known = impl_->wide.find(key);
  if (known != impl_->wide.end()) return known->second;
  std::optional<wchar_t> result;
  const auto wide = impl_->fromSjis.Convert(sjis);
  if (wide && wide->size() == sizeof(wchar_t)) {
    wchar_t wc;
    std::memcpy(&wc, wide->data(), sizeof wc);
    if (CanShow(wc)) result = wc;
  }
  impl_->wide.emplace(key, result);
  return result;
}

std::optional<std::string> Codec::ToShiftJis(wchar_t wc) const {
  if (wc >= 0x20 && wc < 0x7F) return std::string(1, static_cast<char>(wc));
  auto sjis = impl_->toSjis.Convert(WideBytes(wc));
  if (!sjis || sjis->empty() || sjis->size() > 2) return std::nullopt;
  return sjis;
}

std::vector<ScreenCell> ToScreen(const user::Grid& grid, int y, const Codec& codec) {
  std::vector<ScreenCell> out;
  out.reserve(static_cast<std::size_t>(grid.width()));
  auto replace = [&](int x, int cells, const user::Cell& cell) {
    for (int k = 0; k < cells; ++k) {
      // In the cell's own role, so that the look around it (a focus, the caption bar) holds.
      out.push_back({x + k, 1, codec.replacement(), user::Glyph::Text, cell.role, cell.underline,
                     true});
    }
  };
  for (int x = 0; x < grid.width();) {
    const user::Cell& cell = grid.at(x, y);
    if (cell.glyph == user::Glyph::WideTail) {
      // Its head is not in this row's text (cut off at the left): a blank keeps the place.
      out.push_back({x, 1, L' ', user::Glyph::Text, cell.role, cell.underline});
      ++x;
      continue;
    }
    if (cell.glyph != user::Glyph::Text) {
      out.push_back({x, 1, L' ', cell.glyph, cell.role, cell.underline});
      ++x;
      continue;
    }
    const bool wide = cell.length == 2 && x + 1 < grid.width() &&
                      grid.at(x + 1, y).glyph == user::Glyph::WideTail;
    const int cells = wide ? 2 : 1;
    const std::string_view bytes(cell.text, wide ? 2 : 1);
    // The grid's width is the truth: a character the terminal would draw at another width
    // (an ambiguous-width symbol such as U+00D7, drawn narrow) would shift the rest of the row.
    const auto wc = codec.ToWide(bytes);
    if (wc && wcwidth(*wc) == cells) {
      out.push_back({x, cells, *wc, user::Glyph::Text, cell.role, cell.underline});
    } else {
      replace(x, cells, cell);
    }
    x += cells;
  }
  return out;
}

// ---- Untrusted UTF-8 ---------------------------------------------------------------------

namespace internal {

Utf8Char DecodeUtf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + n > s.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8, i);
    out.push_back(c.cp ? static_cast<wchar_t>(*c.cp) : L'?');
    i += c.length;
  }
  return out;
}

}  // namespace internal

namespace {

// Format characters that draw nothing but can reorder or hide text: the bidirectional marks,
// embeddings, overrides and isolates, zero-width joiners and spaces, the byte order mark,
// interlinear annotation marks, and the tag characters.
bool IsInvisibleFormat(char32_t cp) {
  return cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) ||
         (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0xE0000 && cp <= 0xE007F);
}

std::string CodePointName(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp));
  return buf;
}

}  // namespace

std::string SafeScreenText(std::string_view utf8, int maxCells) {
  std::string out;
  int used = 0;
  auto add = [&](std::string_view piece, int cells) {
    if (used + cells > maxCells) return false;
    out += piece;
    used += cells;
    return true;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const internal::Utf8Char c = internal::DecodeUtf8(utf8, i);
    bool fits;
    if (!c.cp) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(utf8[i]);
      const char shown[] = {'<', kHex[b >> 4], kHex[b & 0xF], '>'};
      fits = add({shown, 4}, 4);
    } else if (*c.cp < 0x20 || *c.cp == 0x7F) {
      const char shown[] = {'^', *c.cp == 0x7F ? '?' : static_cast<char>(*c.cp + 0x40)};
      fits = add({shown, 2}, 2);
    } else if (*c.cp < 0x7F) {
      fits = add(utf8.substr(i, 1), 1);
    } else {
      const int width = (*c.cp >= 0x80 && *c.cp < 0xA0) || IsInvisibleFormat(*c.cp)
                            ? -1
                            : wcwidth(static_cast<wchar_t>(*c.cp));
      // Width 0 is a combining mark, drawn over the character before it; a character the
      // locale cannot show at all (width -1) is named instead.
      if (width < 0) {
        const std::string name = CodePointName(*c.cp);
        fits = add(name, static_cast<int>(name.size()));
      } else {
        fits = add(utf8.substr(i, c.length), width);
      }
    }
    if (!fits) break;
    i += c.length;
  }
  return out;
}

int SafeTextCells(std::string_view safeUtf8) {
  int cells = 0;
  for (std::size_t i = 0; i < safeUtf8.size();) {
    const internal::Utf8Char c = internal::DecodeUtf8(safeUtf8, i);
    if (c.cp) {
      const int w = wcwidth(static_cast<wchar_t>(*c.cp));
      cells += w > 0 ? w : 0;
    }
    i += c.length;
  }
  return cells;
}

std::string ShortenedPath(std::string_view utf8, int maxCells) {
  // Each character made safe on its own (a stand-in is never split), with a combining mark
  // kept on the character before it.
  struct Piece {
    std::string text;
    int cells;
    bool slash;
  };
  std::vector<Piece> pieces;
  int total = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = internal::DecodeUtf8(utf8, i).length;
    const std::string_view ch = utf8.substr(i, length);
    std::string safe = SafeScreenText(ch, 64);
    const int cells = SafeTextCells(safe);
    if (cells == 0 && !pieces.empty()) {
      pieces.back().text += safe;
    } else {
      pieces.push_back({std::move(safe), cells, ch == "/"});
    }
    total += cells;
    i += length;
  }
  auto join = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) out += pieces[k].text;
    return out;
  };
  if (total <= maxCells) return join(0, pieces.size());
  static constexpr std::string_view kEllipsis = "...";
  const int ellipsis = static_cast<int>(kEllipsis.size());
  if (maxCells <= ellipsis) return SafeScreenText(utf8, maxCells);

  std::size_t tail = pieces.size();
  while (tail > 0 && !pieces[tail - 1].slash) --tail;
  if (tail > 0) --tail;  // the slash before the name
  int tailCells = 0;
  for (std::size_t k = tail; k < pieces.size(); ++k) tailCells += pieces[k].cells;
  if (tailCells + ellipsis > maxCells) {
    // Not even the name fits: its end, where the extension shows.
    std::size_t from = pieces.size();
    int cells = 0;
    while (from > 0 && cells + pieces[from - 1].cells + ellipsis <= maxCells) cells += pieces[--from].cells;
    return std::string(kEllipsis) + join(from, pieces.size());
  }
  std::size_t head = 0;
  int headCells = 0;
  while (head < tail && headCells + pieces[head].cells + ellipsis + tailCells <= maxCells) {
    headCells += pieces[head++].cells;
  }
  return join(0, head) + std::string(kEllipsis) + join(tail, pieces.size());
}

}  // namespace qelt::term
