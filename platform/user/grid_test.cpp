/*
 * Paints Shift-JIS text, frames and glyphs into small grids, then compares what ToText prints with
 * pictures written out here, one string per grid row. PutText, DrawFrame and Fill do the painting,
 * and the tests read single cells through at() where a picture can't show a role, an underline or
 * a length. Each test builds its own grid, so no state passes between them. Within a test the
 * order of painting counts, since later calls overwrite earlier ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "tests/support/shown_bytes.h"

namespace qelt::user {
namespace {

using ::qelt::testing::Hex;
using testing_internal::Rows;
using testing_internal::Sjis;
using ::testing::ElementsAre;

// One text with its width and its picture. The width must stay within 8, because the test pads the
// picture with 8 - cells spaces and a negative count would become a huge size.
struct WidthCase {
  const char* name;
  std::string sjis;
  int cells;
  std::string picture;  // the row as ToText shows it
};

TEST(GridTest, WidthsAndStandIns) {
  // A lead byte whose next byte is no valid trail takes only itself, and the next byte is read
  // afresh: 8A 7F gives <8A> (4 cells) and then ^? (2 cells), 6 in all.
  const std::vector<WidthCase> cases = {
      {"ascii", "abc", 3, "abc"},
      {"half-width katakana", Sjis("ﾌｫﾝﾄ"), 4, "ﾌｫﾝﾄ"},
      {"kanji", Sjis("漢字"), 4, "漢字"},
      {"kanji with ASCII-looking trail bytes", Sjis("日本語"), 6, "日本語"},
      {"backslash stays a backslash", "a\\b", 3, "a\\b"},
      {"C0 control", "a\x01" "b", 4, "a^Ab"},
      {"escape", "\x1b[2J", 5, "^[[2J"},
      {"newline and tab", "\n\t", 4, "^J^I"},
      {"DEL", "\x7f", 2, "^?"},
      {"byte 0x80", "\x80", 4, "<80>"},
      {"byte 0xA0", "\xA0", 4, "<A0>"},
      {"byte 0xFD", "\xFD", 4, "<FD>"},
      {"lone lead byte at the end", "a\x8A", 5, "a<8A>"},
      {"lead byte with an invalid trail", "\x8A\x7F", 6, "<8A>^?"},
      {"lead byte before a control", "\x8A\x01", 6, "<8A>^A"},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": bytes " + Hex(c.sjis));
    EXPECT_EQ(TextCells(c.sjis), c.cells);
    Grid grid(8, 1, Role::Face);
    EXPECT_EQ(grid.PutText(0, 0, c.sjis, 8, Role::Face), c.cells);
    std::string expected = c.picture + std::string(8 - c.cells, ' ');
    EXPECT_THAT(Rows(grid.ToText()), ElementsAre(expected));
  }
}

TEST(GridTest, StandInsAreInReplacementRoleAndCharactersInTheirOwn) {
  Grid grid(8, 1);
  grid.PutText(0, 0, Sjis("漢") + "\x01" + "\x80", 8, Role::Field, true);
  EXPECT_EQ(grid.at(0, 0).glyph, Glyph::Text);
  EXPECT_EQ(grid.at(0, 0).length, 2);
  EXPECT_EQ(grid.at(0, 0).role, Role::Field);
  EXPECT_EQ(grid.at(1, 0).glyph, Glyph::WideTail);
  for (int x = 2; x < 8; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    EXPECT_EQ(grid.at(x, 0).role, Role::Replacement);
    EXPECT_EQ(grid.at(x, 0).length, 1);
    EXPECT_TRUE(grid.at(x, 0).underline);
    const auto c = static_cast<unsigned char>(grid.at(x, 0).text[0]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c);
  }
}

TEST(GridTest, ADoubleByteCharacterCutByTheLimitIsLeftOut) {
  struct Case {
    const char* name;
    std::string sjis;
    int limit;
    int used;
    std::string row;
  };
  // PutText stops at the first piece that doesn't fit and tries nothing after it. With limit 1 the
  // kanji needs 2 cells, so the "b" behind it is left out although it would fit.
  const std::vector<Case> cases = {
      {"wide at the limit", "a" + Sjis("漢"), 2, 1, "a....."},
      {"wide fits exactly", "a" + Sjis("漢"), 3, 3, "a漢..."},
      {"nothing after a left-out wide", Sjis("漢") + "b", 1, 0, "......"},
      {"stand-in is never half shown", "a\x80", 3, 1, "a....."},
      {"zero limit", "abc", 0, 0, "......"},
      {"negative limit", "abc", -3, 0, "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": bytes " + Hex(c.sjis) + " limit " +
                 std::to_string(c.limit));
    Grid grid(6, 1);
    // The dots tell cells that PutText left alone from cells it blanked, which would print as
    // spaces.
    grid.PutText(0, 0, "......", 6, Role::Face);
    EXPECT_EQ(grid.PutText(0, 0, c.sjis, c.limit, Role::Face), c.used);
    EXPECT_THAT(Rows(grid.ToText()), ElementsAre(c.row));
  }
}

TEST(GridTest, TheGridEdgeCutsLikeTheLimit) {
  Grid grid(4, 2);
  // Two columns remain from column 2, so the limit of 10 becomes 2: "a" takes one and the kanji
  // would need 1 + 2 = 3.
  EXPECT_EQ(grid.PutText(2, 0, "a" + Sjis("漢"), 10, Role::Face), 1);
  // Cells off the left edge still count in the result: the text covers columns -1 to 2, which
  // makes 4.
  EXPECT_EQ(grid.PutText(-1, 1, Sjis("漢字"), 10, Role::Face), 4);  // 漢 half off the edge
  EXPECT_EQ(grid.at(0, 1).glyph, Glyph::Text);  // no tail without its head
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("  a ", " 字 "));
}

TEST(GridTest, OverwritingHalfOfAWideCharacterLeavesNoOrphan) {
  Grid grid(6, 1);
  grid.PutText(0, 0, Sjis("漢字日"), 6, Role::Face);
  // Each overwrite turns the other half into a blank: x at column 1 clears column 0, y at column 4
  // clears column 5. A tail left behind would print nothing and shorten the row.
  grid.PutText(1, 0, "x", 1, Role::Face);  // over the tail of 漢
  grid.PutText(4, 0, "y", 1, Role::Face);  // over the head of 日
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre(" x字y "));
  EXPECT_EQ(grid.at(5, 0).glyph, Glyph::Text);
}

TEST(GridTest, FramesAndGlyphsAsBoxDrawing) {
  Grid grid(6, 4);
  grid.DrawFrame({0, 0, 6, 4}, Role::Face);
  grid.PutGlyph(0, 2, Glyph::TeeLeft, Role::Face);
  grid.PutGlyph(5, 2, Glyph::TeeRight, Role::Face);
  grid.PutGlyph(2, 1, Glyph::DropArrow, Role::Field);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("┌────┐",
                                               "│ ▼  │",
                                               "├    ┤",
                                               "└────┘"));
}

TEST(GridTest, ThinFramesAndFramesPastTheEdge) {
  Grid grid(5, 3);
  grid.DrawFrame({0, 0, 3, 1}, Role::Face);
  grid.DrawFrame({4, 0, 1, 3}, Role::Face);
  // The right and bottom edges fall on column 10 and row 10, outside the grid, so only the top and
  // left edges show. The top edge also replaces the middle cell of the vertical line in column 4.
  grid.DrawFrame({1, 1, 10, 10}, Role::Face);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("─── │", " ┌───", " │  │"));
}

TEST(GridTest, OutsideCellsReadBlankAndSwallowWrites) {
  Grid grid(2, 2, Role::Desktop);
  // A write outside lands in a spare cell that the next outside access resets, so the reads below
  // find it blank.
  grid.at(-1, 0).text[0] = 'x';
  grid.at(5, 5).role = Role::Caption;
  EXPECT_EQ(grid.at(-1, 0), Cell{});
  // The const reference picks the other at(), which returns a shared blank cell instead of the
  // spare one.
  const Grid& view = grid;
  EXPECT_EQ(view.at(2, 0), Cell{});
  EXPECT_EQ(grid.at(0, 0).role, Role::Desktop);
  // The rectangle covers columns and rows -1 and 0, so (0, 0) is the one cell inside the grid that
  // changes.
  grid.Fill({-1, -1, 2, 2}, Role::Field);
  EXPECT_EQ(grid.at(0, 0).role, Role::Field);
  EXPECT_EQ(grid.at(1, 0).role, Role::Desktop);
  EXPECT_THAT(Rows(grid.ToText()), ElementsAre("  ", "  "));
}

}  // namespace
}  // namespace qelt::user
