// The layout rule of layout.h: dialog units to cells.
#include "platform/user/layout.h"

#include <algorithm>

#include "platform/text/text.h"

namespace qelt::user {
namespace {

// Rounds a / b to the nearest integer, halves away from zero's left (floor(a / b + 1/2)),
// for any sign of a; b > 0.
int RoundDiv(int a, int b) {
  const int n = 2 * a + b;
  const int d = 2 * b;
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

enum class Edge { Centre, Top, Bottom };

// A row to place: a one-row control's centre or a frame's edge, with its value in half units
// (so that a centre at y + 4.5 stays exact) and its horizontal extent in units.
struct RowPoint {
  int value2 = 0;
  std::size_t item = 0;
  Edge edge = Edge::Centre;
  int left = 0;
  int right = 0;
  int row = 0;
};

bool OverlapsHorizontally(const RowPoint& a, const RowPoint& b) {
  return a.left < b.right && b.left < a.right;
}

bool RowsOverlap(const Rect& a, const Rect& b) { return a.y < b.bottom() && b.y < a.bottom(); }

bool InsideInUnits(const LayoutItem& inner, const LayoutItem& frame) {
  const int innerCy = inner.kind == LayoutKind::ComboBox ? kComboFieldUnits : inner.cy;
  return inner.x >= frame.x && inner.x + inner.cx <= frame.x + frame.cx && inner.y >= frame.y &&
         inner.y + innerCy <= frame.y + frame.cy;
}

// The first column at or right of `from` where another control on the rows of `r` begins:
// how far `r` may grow without covering it.
int GrowthLimit(std::span<const Rect> rects, std::size_t self, const Rect& r, int limit,
                const std::vector<bool>& ignore) {
  for (std::size_t j = 0; j < rects.size(); ++j) {
    if (j == self || ignore[j]) continue;
    const Rect& o = rects[j];
    if (!RowsOverlap(r, o)) continue;
    if (o.x >= r.right()) limit = std::min(limit, o.x);
  }
  return limit;
}

// 1. Columns: each edge rounded on its own.
void PlaceColumns(std::span<const LayoutItem> items, std::vector<Rect>& rects) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LayoutItem& it = items[i];
    const int left = std::max(RoundDiv(it.x, kUnitsPerColumn), 0);
    const int right = RoundDiv(it.x + std::max(it.cx, 0), kUnitsPerColumn);
    rects[i].x = left;
    rects[i].width = std::max(right - left, 1);
  }
}

// The rows to place, in the order of their value in units.
std::vector<RowPoint> RowPointsOf(std::span<const LayoutItem> items) {
  std::vector<RowPoint> points;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LayoutItem& it = items[i];
    const int right = it.x + std::max(it.cx, 1);
    switch (it.kind) {
      case LayoutKind::Text:
        points.push_back({2 * it.y + it.cy, i, Edge::Centre, it.x, right});
        break;
      case LayoutKind::ComboBox:
        points.push_back({2 * it.y + kComboFieldUnits, i, Edge::Centre, it.x, right});
        break;
      case LayoutKind::Frame:
        points.push_back({2 * it.y, i, Edge::Top, it.x, right});
        points.push_back({2 * (it.y + std::max(it.cy, 0)), i, Edge::Bottom, it.x, right});
        break;
    }
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const RowPoint& a, const RowPoint& b) { return a.value2 < b.value2; });
  return points;
}

// 2. Rows: each point on the row nearest to its value, below what it overlaps, and on the row
// of an earlier point within 4 units.
void PlaceRows(std::span<const LayoutItem> items, std::vector<Rect>& rects) {
  std::vector<RowPoint> points = RowPointsOf(items);
  for (std::size_t p = 0; p < points.size(); ++p) {
    RowPoint& point = points[p];
    int row = std::max(RoundDiv(point.value2, 2 * kUnitsPerRow), 0);
    for (std::size_t q = 0; q < p; ++q) {
      const RowPoint& earlier = points[q];
      if (earlier.item == point.item || OverlapsHorizontally(point, earlier)) {
        row = std::max(row, earlier.row + 1);  // below it (a frame's bottom below its top)
      } else if (point.value2 - earlier.value2 <= 2 * 4) {
        row = std::max(row, earlier.row);
      }
    }
    point.row = row;
    Rect& r = rects[point.item];
    switch (point.edge) {
      case Edge::Centre:
        r.y = row;
        r.height = 1;
        break;
      case Edge::Top:
        r.y = row;
        break;
      case Edge::Bottom:
        r.height = row - r.y + 1;
        break;
    }
  }
}

// 3a. A text grows to be read whole, up to the next control on its rows; a frame's edge does
// not stop a text inside the frame: the frame grows after it.
void GrowTexts(std::span<const LayoutItem> items, std::vector<Rect>& rects, int width) {
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    Rect& r = rects[i];
    if (items[i].kind == LayoutKind::Frame || items[i].textCells <= r.width) continue;
    std::vector<bool> ignore(n, false);
    for (std::size_t f = 0; f < n; ++f) {
      ignore[f] = items[f].kind == LayoutKind::Frame && InsideInUnits(items[i], items[f]);
    }
    const int limit = GrowthLimit(rects, i, r, width, ignore);
    r.width = std::max(r.width, std::min(items[i].textCells, limit - r.x));
  }
}

// 3b. A frame grows to keep what it holds inside its edges.
void GrowFrames(std::span<const LayoutItem> items, std::vector<Rect>& rects, int width) {
  const std::size_t n = items.size();
  for (std::size_t f = 0; f < n; ++f) {
    if (items[f].kind != LayoutKind::Frame) continue;
    Rect& frame = rects[f];
    int wantRight = frame.right();
    std::vector<bool> inside(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == f || items[i].kind == LayoutKind::Frame || !InsideInUnits(items[i], items[f])) continue;
      inside[i] = true;
      wantRight = std::max(wantRight, rects[i].right() + 1);
    }
    if (wantRight > frame.right()) {
      const int limit = GrowthLimit(rects, f, frame, width, inside);
      frame.width = std::max(frame.width, std::min(wantRight, limit) - frame.x);
    }
  }
}

}  // namespace

DialogLayout LayOutDialog(int cx, int cy, std::span<const LayoutItem> items) {
  DialogLayout layout;
  const std::size_t n = items.size();
  layout.rects.resize(n);
  layout.dropRows.assign(n, 0);
  PlaceColumns(items, layout.rects);
  PlaceRows(items, layout.rects);

  int width = RoundDiv(cx, kUnitsPerColumn);
  for (const Rect& r : layout.rects) width = std::max(width, r.right());
  GrowTexts(items, layout.rects, width);
  GrowFrames(items, layout.rects, width);

  // 4. The dialog holds it all.
  int height = RoundDiv(cy, kUnitsPerRow);
  for (const Rect& r : layout.rects) {
    width = std::max(width, r.right());
    height = std::max(height, r.bottom());
  }
  layout.width = width;
  layout.height = height;

  // A combo box's list: the template's height below the field, in rows, kept inside the
  // dialog with the list's frame (two rows).
  for (std::size_t i = 0; i < n; ++i) {
    if (items[i].kind != LayoutKind::ComboBox) continue;
    const int rows = std::max((items[i].cy - kComboFieldUnits) / kUnitsPerRow, 1);
    const int room = height - layout.rects[i].bottom() - 2;
    layout.dropRows[i] = std::max(std::min(rows, room), 1);
  }
  return layout;
}

LayoutItem LayoutItemFor(const DialogItemTemplate& item, HWND control) {
  LayoutItem out;
  out.kind = static_cast<LayoutKind>(SendMessage(control, kMsgGetLayoutKind, 0, 0));
  out.x = item.x;
  out.y = item.y;
  out.cx = item.cx;
  out.cy = item.cy;
  std::string shown;
  for (std::size_t i = 0; i < item.text.size();) {
    const std::size_t len = text::CharLength(item.text, i);
    if (!(len == 1 && (item.text[i] == '\x1E' || item.text[i] == '\x1F'))) {
      shown.append(item.text, i, len);
    }
    i += len;
  }
  if (out.kind == LayoutKind::Text) {
    out.textCells = TextCells(shown) + static_cast<int>(SendMessage(control, kMsgGetMarkCells, 0, 0));
  }
  return out;
}

}  // namespace qelt::user
