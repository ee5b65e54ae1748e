// The cell grid that windows paint into, and its text picture for tests.
#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/text/converter.h"
#include "platform/text/text.h"
#include "platform/user/user.h"

namespace qelt::user {
namespace {

// One character of Shift-JIS text as the cells that show it: a character of its own, or the
// visible stand-in of a byte that must not reach the terminal.
struct Piece {
  std::size_t bytes = 1;   // consumed from the text
  int cells = 1;           // 1 or 2 for a character, 2 (^X) or 4 (<XX>) for a stand-in
  bool wide = false;       // a double-byte character: Text + WideTail
  bool replacement = false;
  std::array<char, 4> shown{};  // the stand-in's characters
};

Piece NextPiece(std::string_view s, std::size_t i) {
  Piece p;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) {
    p.cells = 2;
    p.replacement = true;
    p.shown = {'^', c == 0x7F ? '?' : static_cast<char>(c + 0x40), 0, 0};
    return p;
  }
  if (c < 0x80 || text::IsHalfWidthKana(c)) return p;
  if (text::CharLength(s, i) == 2) {
    p.bytes = 2;
    p.cells = 2;
    p.wide = true;
    return p;
  }
  // 0x80, 0xA0, 0xFD..0xFF, or a lead byte without a valid trail byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  p.cells = 4;
  p.replacement = true;
  p.shown = {'<', kHex[c >> 4], kHex[c & 0xF], '>'};
  return p;
}

Cell Blank(Role role) {
  Cell cell;
  cell.role = role;
  return cell;
}

}  // namespace

Grid::Grid(int width, int height, Role fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Blank(fill)) {}

Cell& Grid::at(int x, int y) {
  if (!InBounds({x, y})) {
    outside_ = Cell{};  // whatever was written here last time is dropped
    return outside_;
  }
  return cells_[static_cast<std::size_t>(y) * width_ + x];
}

const Cell& Grid::at(int x, int y) const {
  static const Cell kBlank{};
  if (!InBounds({x, y})) return kBlank;
  return cells_[static_cast<std::size_t>(y) * width_ + x];
}

void Grid::Fill(Rect r, Role role) {
  for (int y = r.y; y < r.bottom(); ++y) {
    for (int x = r.x; x < r.right(); ++x) {
      if (InBounds({x, y})) at(x, y) = Blank(role);
    }
  }
}

void Grid::PutGlyph(int x, int y, Glyph glyph, Role role) {
  if (!InBounds({x, y})) return;
  // A glyph over half of a double-byte character leaves no orphaned half behind.
  Cell& cell = at(x, y);
  if (cell.glyph == Glyph::WideTail && InBounds({x - 1, y})) at(x - 1, y) = Blank(at(x - 1, y).role);
  if (cell.glyph == Glyph::Text && cell.length == 2 && InBounds({x + 1, y}) &&
      at(x + 1, y).glyph == Glyph::WideTail) {
    at(x + 1, y) = Blank(at(x + 1, y).role);
  }
  Cell out = Blank(role);
  out.glyph = glyph;
  cell = out;
}

void Grid::DrawFrame(Rect r, Role role) {
  if (r.width <= 0 || r.height <= 0) return;
  const int right = r.right() - 1, bottom = r.bottom() - 1;
  if (r.height == 1) {
    for (int x = r.x; x <= right; ++x) PutGlyph(x, r.y, Glyph::HLine, role);
    return;
  }
  if (r.width == 1) {
    for (int y = r.y; y <= bottom; ++y) PutGlyph(r.x, y, Glyph::VLine, role);
    return;
  }
  for (int x = r.x + 1; x < right; ++x) {
    PutGlyph(x, r.y, Glyph::HLine, role);
    PutGlyph(x, bottom, Glyph::HLine, role);
  }
  for (int y = r.y + 1; y < bottom; ++y) {
    PutGlyph(r.x, y, Glyph::VLine, role);
    PutGlyph(right, y, Glyph::VLine, role);
  }
  PutGlyph(r.x, r.y, Glyph::TopLeft, role);
  PutGlyph(right, r.y, Glyph::TopRight, role);
  PutGlyph(r.x, bottom, Glyph::BottomLeft, role);
  PutGlyph(right, bottom, Glyph::BottomRight, role);
}

int Grid::PutText(int x, int y, std::string_view sjis, int maxCells, Role role, bool underline) {
  // The grid's right edge is a limit like maxCells, so that no wide character is cut there.
  int limit = std::max(maxCells, 0);
  if (x < width_) limit = std::min(limit, width_ - x);
  else limit = 0;
  int used = 0;
  for (std::size_t i = 0; i < sjis.size();) {
    const Piece p = NextPiece(sjis, i);
    if (used + p.cells > limit) break;
    const int cx = x + used;
    if (p.replacement) {
      for (int k = 0; k < p.cells; ++k) {
        PutGlyph(cx + k, y, Glyph::Text, Role::Replacement);
        Cell& cell = at(cx + k, y);
        cell.text[0] = p.shown[k];
        cell.underline = underline;
      }
    } else {
      PutGlyph(cx, y, Glyph::Text, role);
      if (p.wide) {
        PutGlyph(cx + 1, y, Glyph::WideTail, role);
        if (cx + 1 == 0) at(cx + 1, y).glyph = Glyph::Text;  // head off the left edge
        at(cx + 1, y).underline = underline;
      }
      Cell& cell = at(cx, y);
      cell.length = static_cast<std::uint8_t>(p.bytes);
      cell.text[0] = sjis[i];
      cell.text[1] = p.wide ? sjis[i + 1] : '\0';
      cell.underline = underline;
    }
    used += p.cells;
    i += p.bytes;
  }
  return used;
}

int TextCells(std::string_view sjis) {
  int cells = 0;
  for (std::size_t i = 0; i < sjis.size();) {
    const Piece p = NextPiece(sjis, i);
    cells += p.cells;
    i += p.bytes;
  }
  return cells;
}

std::string Grid::ToText() const {
  static const text::Converter toUtf8("UTF-8", "CP932");
  auto convert = [&](const Cell& cell) -> std::string {
    const auto first = static_cast<unsigned char>(cell.text[0]);
    if (cell.length == 1 && first >= 0x20 && first < 0x7F) return std::string(1, cell.text[0]);
    if (auto utf8 = toUtf8.Convert(std::string_view(cell.text, cell.length))) return *utf8;
    // A code that CP932 leaves unassigned: the geta mark, as Japanese text shows missing type.
    return cell.length == 2 ? "\u3013" : "?";
  };

  std::string out;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Cell& cell = at(x, y);
      switch (cell.glyph) {
        case Glyph::Text: out += convert(cell); break;
        case Glyph::WideTail: break;  // the character to the left covers this cell
        case Glyph::HLine: out += "─"; break;
        case Glyph::VLine: out += "│"; break;
        case Glyph::TopLeft: out += "┌"; break;
        case Glyph::TopRight: out += "┐"; break;
        case Glyph::BottomLeft: out += "└"; break;
        case Glyph::BottomRight: out += "┘"; break;
        case Glyph::TeeLeft: out += "├"; break;
        case Glyph::TeeRight: out += "┤"; break;
        case Glyph::DropArrow: out += "▼"; break;
        case Glyph::ScrollUp: out += "▲"; break;
        case Glyph::ScrollDown: out += "▼"; break;
        case Glyph::ScrollTrack: out += "░"; break;
        case Glyph::ScrollThumb: out += "█"; break;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace qelt::user
