// Text at the screen border: grid rows as the terminal draws them, and untrusted UTF-8 made
// safe.
#include <clocale>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/term/term.h"
#include "tests/support/shown_bytes.h"

namespace qelt::term {
namespace {

using ::qelt::testing::Hex;
using user::Glyph;
using user::Grid;
using user::Role;

// The row as the characters drawn, a line glyph as '+', and a check that the cells cover the
// row exactly once, left to right, so that nothing after them shifts.
std::wstring Picture(const std::vector<ScreenCell>& cells, int width) {
  // One character goes in per item, not per cell, so a row with wide characters gives a string
  // shorter than the row: " 日本   " has six characters but covers 1 + 2 + 2 + 3 = 8 cells. The
  // running x is what catches a gap or an overlap.
  std::wstring out;
  int x = 0;
  for (const ScreenCell& c : cells) {
    EXPECT_EQ(c.x, x) << "cells must follow each other";
    x += c.width;
    out += c.glyph == Glyph::Text ? c.ch : L'+';
  }
  EXPECT_EQ(x, width) << "cells must cover the row";
  return out;
}

// Sets the locale for the suite, because ToScreen, SafeScreenText and the choice of the
// replacement all ask wcwidth, which answers by LC_CTYPE. In the plain "C" locale Japanese
// characters would have no width and come out as replacements or names. The setting is the
// process's and is not put back afterwards.
class ScreenTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

// One Shift-JIS text with the two pictures expected of it, so that a single grid is checked
// against both codecs.
struct RowCase {
  const char* name;
  std::string sjis;        // written at x 1 of an 8-cell row
  std::wstring utf8Row;    // what a UTF-8 terminal shows
  std::wstring asciiRow;   // what an ASCII terminal shows
};

TEST_F(ScreenTextTest, RowsInTheTerminalsCodeset) {
  const std::vector<RowCase> cases = {
      {"ASCII, backslash included", "a\\b", L" a\\b    ", L" a\\b    "},
      {"kanji take two cells", "\x93\xfa\x96\x7b", L" 日本   ", L" ????   "},
      {"half-width katakana take one", "\xcc\xab\xdd\xc4", L" ﾌｫﾝﾄ   ", L" ????   "},
      {"full-width letters", "\x82\x6c\x82\x72", L" ＭＳ   ", L" ????   "},
      // U+00D7 is ambiguous in width; terminals draw it narrow, the grid gives it two cells.
      {"ambiguous-width sign", "\x81\x7e" "x", L" \uFFFD\uFFFDx    ", L" ??x    "},
      {"a pair that code page 932 lacks", "\x85\x40", L" \uFFFD\uFFFD     ", L" ??     "},
      {"user-defined character (private use)", "\xf0\x40", L" \uFFFD\uFFFD     ", L" ??     "},
      {"control bytes, as the grid shows them", "\x1b[", L" ^[[    ", L" ^[[    "},
  };
  Codec utf8("UTF-8");
  // Only the codeset given to the Codec differs; LC_CTYPE stays C.UTF-8, so wcwidth still knows
  // the kanji. The question marks therefore come from CanShow refusing the character, not from a
  // width that disagrees.
  Codec ascii("ANSI_X3.4-1968");
  EXPECT_EQ(utf8.replacement(), L'\uFFFD');
  EXPECT_EQ(ascii.replacement(), L'?');
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.sjis));
    Grid grid(8, 1, Role::Face);
    // Column 0 is left untouched, which is why each expected row begins with a blank; the 7 is
    // what remains of the 8 cells from x 1.
    grid.PutText(1, 0, c.sjis, 7, Role::Field);
    // A character that is refused yields one replacement per grid cell: the two bytes 81 7E
    // convert to U+00D7, whose wcwidth of 1 is not the grid's 2, so two U+FFFD are drawn and the x
    // after them stays at column 3.
    EXPECT_EQ(Picture(ToScreen(grid, 0, utf8), 8), c.utf8Row);
    EXPECT_EQ(Picture(ToScreen(grid, 0, ascii), 8), c.asciiRow);
  }
}

TEST_F(ScreenTextTest, CellsKeepTheirRoleUnderlineAndWidth) {
  Codec codec("UTF-8");
  Grid grid(6, 1, Role::Face);
  grid.PutText(0, 0, "F", 1, Role::Face, /*underline=*/true);
  grid.PutText(1, 0, "\x93\xfa", 2, Role::Selected);
  grid.PutText(3, 0, "\x81\x7e", 2, Role::Field);
  grid.PutGlyph(5, 0, Glyph::DropArrow, Role::Field);
  const auto cells = ToScreen(grid, 0, codec);
  // Six grid cells give five items, since the kanji is one item of width 2 while the refused sign
  // is two items of width 1. The check is fatal because the lines below index the vector.
  ASSERT_EQ(cells.size(), 5u);
  // The values follow the order of ScreenCell's members, and the defaulted comparison covers them
  // all; where the last one is omitted, standIn is expected to be false.
  EXPECT_EQ(cells[0], (ScreenCell{0, 1, L'F', Glyph::Text, Role::Face, true}));
  EXPECT_EQ(cells[1], (ScreenCell{1, 2, L'日', Glyph::Text, Role::Selected, false}));
  // The stand-ins show that something is there, in the look of the cell they stand for.
  EXPECT_EQ(cells[2], (ScreenCell{3, 1, L'\uFFFD', Glyph::Text, Role::Field, false, true}));
  EXPECT_EQ(cells[3], (ScreenCell{4, 1, L'\uFFFD', Glyph::Text, Role::Field, false, true}));
  EXPECT_EQ(cells[4], (ScreenCell{5, 1, L' ', Glyph::DropArrow, Role::Field, false}));
}

// In a locale without the Japanese characters, every stand-in keeps its cell's look: the
// caption bar stays whole, and the focus shows on a Japanese label.
TEST_F(ScreenTextTest, StandInsKeepTheLookOfTheirCells) {
  Codec ascii("ANSI_X3.4-1968");
  Grid grid(9, 1, Role::Face);
  grid.PutText(0, 0, "Q\x8a\xc2", 3, Role::Caption);             // Q環
  grid.PutText(3, 0, "\x93\xfa\xb1", 3, Role::Selected);          // 日ｱ, focused
  // This text ends at column 7, so column 8 keeps the blank and the Face role that the grid was
  // made with.
  grid.PutText(6, 0, "\x8c\xea", 2, Role::Face, /*underline=*/true);  // 語
  const auto cells = ToScreen(grid, 0, ascii);
  const Role expected[] = {Role::Caption, Role::Caption, Role::Caption, Role::Selected,
                           Role::Selected, Role::Selected, Role::Face, Role::Face, Role::Face};
  // No item is wider than one cell here, as each kanji splits into two replacements, so the index
  // i in the loop is also the column.
  ASSERT_EQ(cells.size(), 9u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cells[i].x, static_cast<int>(i));
    EXPECT_EQ(cells[i].role, expected[i]);
    // Column 0 is the letter Q and column 8 the untouched blank; both are ASCII, which ToWide
    // answers without a conversion.
    EXPECT_EQ(cells[i].standIn, i != 0 && i != 8);
    EXPECT_EQ(cells[i].underline, i >= 6 && i <= 7);
  }
}

TEST_F(ScreenTextTest, LonelyHalvesOfWideCharactersBecomeBlanks) {
  Codec codec("UTF-8");
  Grid grid(4, 1, Role::Face);
  // ToScreen handles WideTail before the other glyphs and emits it as Text, so Picture shows a
  // blank here and not '+'.
  grid.PutGlyph(0, 0, Glyph::WideTail, Role::Field);  // its head scrolled off to the left
  grid.PutText(1, 0, "ab", 2, Role::Face);
  // The cell is filled by hand to claim two bytes in the last column. With no column after it
  // ToScreen counts it as one cell and passes on only the byte 93, a lead byte that converts to
  // nothing, so exactly one replacement appears.
  grid.at(3, 0).length = 2;  // a head whose tail is past the row's end
  grid.at(3, 0).text[0] = '\x93';
  grid.at(3, 0).text[1] = '\xfa';
  EXPECT_EQ(Picture(ToScreen(grid, 0, codec), 4), L" ab\uFFFD");
}

TEST_F(ScreenTextTest, FramesDrawAsLineGlyphs) {
  Codec codec("UTF-8");
  Grid grid(4, 3, Role::Face);
  grid.DrawFrame({0, 0, 4, 3}, Role::Border);
  EXPECT_EQ(Picture(ToScreen(grid, 0, codec), 4), L"++++");
  EXPECT_EQ(Picture(ToScreen(grid, 1, codec), 4), L"+  +");
  // Picture turns every line glyph into '+', so the corners are told apart here. Index 3 is the
  // last column because a frame row has one item per cell.
  EXPECT_EQ(ToScreen(grid, 0, codec)[0].glyph, Glyph::TopLeft);
  EXPECT_EQ(ToScreen(grid, 2, codec)[3].glyph, Glyph::BottomRight);
}

TEST_F(ScreenTextTest, TypedCharactersToShiftJis) {
  Codec codec("UTF-8");
  EXPECT_EQ(codec.ToShiftJis(L'A'), "A");
  EXPECT_EQ(codec.ToShiftJis(L'ｶ'), "\xb6");
  EXPECT_EQ(codec.ToShiftJis(L'漢'), "\x8a\xbf");
  EXPECT_EQ(codec.ToShiftJis(L'①'), "\x87\x40");  // a character that SHIFT_JIS lacks
  // A character outside code page 932 must give nullopt, not a substitute character that would
  // then be taken as typed.
  EXPECT_EQ(codec.ToShiftJis(L'\U0001F600'), std::nullopt);
  EXPECT_EQ(codec.ToShiftJis(L'한'), std::nullopt);
}

struct SafeCase {
  const char* name;
  std::string input;
  int maxCells;
  std::string shown;
};

// The cases reach a name such as <U+2028> by two ways: the listed format characters through
// IsInvisibleFormat, others, like the line separator, through a wcwidth of -1. Bytes that do not
// decode are shown singly: ED A0 80 would be the surrogate U+D800, so its lead byte is refused and
// the two bytes left over are refused in turn.
TEST_F(ScreenTextTest, UntrustedTextIsMadeSafe) {
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: without the split, the b after \xff would become part of the number.
  const std::vector<SafeCase> cases = {
      {"a plain path", "/home/u/QELT.INI", 80, "/home/u/QELT.INI"},
      {"an escape sequence", "a\x1b[2Jb", 80, "a^[[2Jb"},
      {"CR, LF, tab, backspace", "a\r\n\t\bz", 80, "a^M^J^I^Hz"},
      {"DEL", "a\x7f", 80, "a^?"},
      {"a byte that is not UTF-8", "a\xff" "b", 80, "a<FF>b"},
      {"an overlong form", "\xc0\x80", 80, "<C0><80>"},
      {"a surrogate", "\xed\xa0\x80", 80, "<ED><A0><80>"},
      {"a cut-off sequence", "x\xe6\x97", 80, "x<E6><97>"},
      {"a C1 control (CSI)", "a\xc2\x9b" "2J", 80, "a<U+009B>2J"},
      {"right-to-left override", "abc\xe2\x80\xae" "fdp.exe", 80, "abc<U+202E>fdp.exe"},
      {"zero-width space", "a\xe2\x80\x8b" "b", 80, "a<U+200B>b"},
      {"byte-order mark", "\xef\xbb\xbf" "a", 80, "<U+FEFF>a"},
      {"word joiner", "a\xe2\x81\xa0", 80, "a<U+2060>"},
      {"Arabic letter mark", "a\xd8\x9c" "b", 80, "a<U+061C>b"},
      {"interlinear annotation", "\xef\xbf\xb9" "a", 80, "<U+FFF9>a"},
      {"tag character", "a\xf3\xa0\x80\x81", 80, "a<U+E0001>"},
      {"line separator", "a\xe2\x80\xa8", 80, "a<U+2028>"},
      {"Japanese stays", "/home/\xe5\xb1\xb1\xe7\x94\xb0/QELT.INI", 80,
       "/home/\xe5\xb1\xb1\xe7\x94\xb0/QELT.INI"},
      {"a combining accent stays", "e\xcc\x81", 80, "e\xcc\x81"},
      {"clipped to the width", "abcdef", 3, "abc"},
      {"a wide character is not cut", "\xe5\xb1\xb1\xe7\x94\xb0", 3, "\xe5\xb1\xb1"},
      {"a stand-in is not cut", "ab\x1b", 3, "ab"},
      {"no room at all", "abc", 0, ""},
  };
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.input));
    // Clipping stops at the first piece that does not fit: for "ab" and an Esc in 3 cells, two are
    // used and "^[" needs two more, so the result is "ab".
    const std::string shown = SafeScreenText(c.input, c.maxCells);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(SafeTextCells(shown), c.maxCells);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto b = static_cast<unsigned char>(shown[i]);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control byte at " << i;
      // In UTF-8 a C1 control is C2 followed by 80 to 9F. Those second bytes are looked at only
      // after C2, as they also occur inside ordinary characters, such as the 94 in E7 94 B0.
      if (b == 0xC2 && i + 1 < shown.size()) {
        const auto n = static_cast<unsigned char>(shown[i + 1]);
        EXPECT_FALSE(n >= 0x80 && n <= 0x9F) << "C1 control at " << i;
      }
    }
  }
}

TEST_F(ScreenTextTest, EveryByteValueComesOutSafe) {
  // Each single byte, and each byte after a lead byte of each length.
  for (int b = 0; b < 256; ++b) {
    for (const char* prefix : {"", "\xc3", "\xe3\x81", "\xf0\x9f\x98"}) {
      // Appending a char, not a C string, keeps the zero byte in the input, so NUL is tested too.
      const std::string input = std::string(prefix) + static_cast<char>(b);
      SCOPED_TRACE(Hex(input));
      // The loop variable is unsigned so that bytes from 80 up do not turn negative and pass for
      // controls. Four refused bytes take 16 cells at most, so the limit of 40 clips nothing.
      for (unsigned char c : SafeScreenText(input, 40)) EXPECT_FALSE(c < 0x20 || c == 0x7F);
    }
  }
}

struct PathCase {
  const char* name;
  std::string path;
  int maxCells;
  std::string shown;
};

// The name with its slash and the dots are reserved first, and the start gets the rest: at 30
// cells "/QELT.INI" takes 9 and "..." 3, leaving 18 for "/home/someone/.win". When the name itself
// is too long, 12 cells less the dots leave its last 9, "-name.ini". At 3 cells or fewer there is
// no room for dots and a name, so the path is simply clipped.
TEST_F(ScreenTextTest, LongPathsAreShortenedFromTheMiddleKeepingTheName) {
  const std::vector<PathCase> cases = {
      {"fits", "/home/me/.wine/drive_c/windows/QELT.INI", 40, "/home/me/.wine/drive_c/windows/QELT.INI"},
      {"exactly fits", "/a/b/QELT.INI", 13, "/a/b/QELT.INI"},
      {"one cell too long", "/a/bc/QELT.INI", 13, "/.../QELT.INI"},
      {"long directory", "/home/someone/.wine/drive_c/windows/QELT.INI", 30,
       "/home/someone/.win.../QELT.INI"},
      {"room for the name only", "/very/long/directory/QELT.INI", 12, ".../QELT.INI"},
      {"a name too long itself keeps its end", "/d/a-very-long-file-name.ini", 12, "...-name.ini"},
      {"control bytes shown, never split", "/d\x1b[2J/dir/QELT.INI", 17, "/d^[[.../QELT.INI"},
      {"wide characters count twice", "/日本語/ディレクトリ/QELT.INI", 20, "/日本語/.../QELT.INI"},
      {"a combining mark stays on its letter", "/cafe\xcc\x81/xyz/QELT.INI", 17, "/cafe\xcc\x81.../QELT.INI"},
      {"tiny", "/a/b/QELT.INI", 3, "/a/"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = ShortenedPath(c.path, c.maxCells);
    EXPECT_EQ(shown, c.shown);
    // Measured in cells, not bytes, since a kanji is three bytes but two cells and a combining
    // accent adds bytes but no cell.
    EXPECT_LE(SafeTextCells(shown), c.maxCells);
  }
}

}  // namespace
}  // namespace qelt::term
