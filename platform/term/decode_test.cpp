// What ncurses reads, decoded into input events: one table of keys, one of mouse reports.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/term/term.h"

namespace qelt::term {
namespace {

using user::InputEvent;

// Turns one event into a short text, so that the tables can state what they expect as strings and
// a failed comparison prints something readable. The parts come in a fixed order: the key or
// action, then the text bytes or the cell, then the modifiers. Alt+f becomes "Char 66 +alt", and a
// press at cell 3,4 with Shift becomes "Press 3,4 +shift".
std::string Describe(const InputEvent& e) {
  // Indexed by the number of the Key value, so the names must stand in the order of the
  // enumerators. A key inserted in the middle of user::Key needs its name at the same place here,
  // or the keys after it are described wrongly; one added at the end without a name is read past
  // the array.
  static const char* const kKeys[] = {"None", "Char", "Space", "Tab", "Enter", "Escape",
                                      "Backspace", "Delete", "Insert", "Left", "Right", "Up",
                                      "Down", "Home", "End", "PageUp", "PageDown", "F1", "F4"};
  // Indexed by the number of the MouseAction value, under the same rule of order as the key names.
  static const char* const kActions[] = {"Press", "Release", "DoubleClick", "WheelUp",
                                         "WheelDown"};
  std::string s;
  // Returns before the modifiers are looked at, so a Close event has one description whatever its
  // flags hold.
  if (e.kind == InputEvent::Kind::Close) return "Close";
  if (e.kind == InputEvent::Kind::Mouse) {
    // The cell is relative to the grid and may lie outside it, even with negative numbers: a
    // release left of or above the grid prints as such.
    s = std::string(kActions[static_cast<int>(e.action)]) + " " + std::to_string(e.at.x) + "," +
        std::to_string(e.at.y);
  } else {
    s = kKeys[static_cast<int>(e.key)];
    // The text is written as hex bytes, which keeps the expected strings plain ASCII although the
    // events carry code page 932: U+65E5 arrives as the two bytes 93 FA and prints as "Char 93FA".
    if (!e.text.empty()) {
      s += " ";
      // The bytes must be read as unsigned char. Where char is signed, 0x93 would reach the format
      // as a negative int and print as FFFFFF93, cut to "FFF" by the buffer's size.
      for (unsigned char c : e.text) {
        // Two hex digits and the terminating NUL take three bytes, so this leaves one spare.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c);
        s += hex;
      }
    }
  }
  // Keys and mouse events share this tail. The order is shift, alt, ctrl, and an expected string
  // has to follow it: "Right +shift +ctrl" matches, "Right +ctrl +shift" would not.
  if (e.shift) s += " +shift";
  if (e.alt) s += " +alt";
  if (e.ctrl) s += " +ctrl";
  return s;
}

// Keeps the order of the events, so comparing the whole list also catches an extra, missing or
// swapped event. The resize flag is not part of it and has to be checked separately.
std::vector<std::string> DescribeAll(const Decoded& d) {
  std::vector<std::string> out;
  for (const auto& e : d.events) out.push_back(Describe(e));
  return out;
}

class DecodeTest : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so it is set once for the suite, before the first
  // codec is made. setlocale returns null on a system without C.UTF-8, which is reported here as a
  // failure of the setup.
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  // GoogleTest builds a new fixture for each test, so no test sees a codec that another one has
  // used.
  void SetUp() override { codec_ = std::make_unique<Codec>("UTF-8"); }
  std::unique_ptr<Codec> codec_;
};

// What ncurses hands over for bytes it did not match: each byte as a character.
std::vector<RawInput> Chars(std::string_view bytes) {
  std::vector<RawInput> out;
  // Going through unsigned char keeps a byte of 0x80 or above as its own value instead of a
  // negative one. A literal passed in is measured up to its first NUL, so a NUL cannot be part of
  // such a sequence.
  for (unsigned char c : bytes) out.push_back(RawInput::Char(c));
  return out;
}

// Joins two runs into one input vector. They must go to the decoder in a single call: a sequence
// cut off by the end of the input and one cut off by a decoded key leave the parser in different
// ways.
std::vector<RawInput> Then(std::vector<RawInput> a, const std::vector<RawInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct KeyCase {
  const char* name;
  std::vector<RawInput> inputs;  // what one wake-up read
  // Descriptions in the order of the events; an empty list means that the inputs must be dropped
  // without a trace.
  std::vector<std::string> events;
};

// Each row is one call of DecodeInputs. For F28 the decoder finds block (28 - 1) / 12 = 2, which
// is Ctrl, and key 27 % 12 + 1 = 4, hence "F4 +ctrl". For U+00EC, which has no code page 932 form,
// it takes 0xEC - 0x80 = 0x6C, an l with Alt. kUP9 gives nothing because the modifier digit must
// be 2 to 8.
TEST_F(DecodeTest, Keys) {
  using R = RawInput;
  // A case a line where it fits, as laid out by hand.
  // clang-format off
  const std::vector<KeyCase> cases = {
      {"Tab", {R::Char('\t')}, {"Tab"}},
      {"Shift+Tab (back tab)", {R::Code(KEY_BTAB)}, {"Tab +shift"}},
      {"Enter as CR", {R::Char('\r')}, {"Enter"}},
      {"Enter as LF", {R::Char('\n')}, {"Enter"}},
      {"Enter on the keypad", {R::Code(KEY_ENTER)}, {"Enter"}},
      {"Esc alone", {R::Char(0x1B)}, {"Escape"}},
      {"Esc then Esc is two presses", {R::Char(0x1B), R::Char(0x1B)}, {"Escape", "Escape"}},
      {"Alt+f as Esc f", {R::Char(0x1B), R::Char('f')}, {"Char 66 +alt"}},
      {"Esc then a key that ncurses decoded is both keys", {R::Char(0x1B), R::Code(KEY_DOWN)},
       {"Escape", "Down"}},
      {"Esc before a resize stays Esc", {R::Char(0x1B), R::Code(KEY_RESIZE)}, {"Escape"}},
      {"Alt+Down by name (kDN3)", {R::Code(KEY_MAX + 40, "kDN3")}, {"Down +alt"}},
      {"Ctrl+Delete by name (kDC5)", {R::Code(KEY_MAX + 41, "kDC5")}, {"Delete +ctrl"}},
      {"Shift+Ctrl+Right (kRIT6)", {R::Code(KEY_MAX + 42, "kRIT6")}, {"Right +shift +ctrl"}},
      {"unknown extended key", {R::Code(KEY_MAX + 43, "kUP9")}, {}},
      {"F1", {R::Code(KEY_F(1))}, {"F1"}},
      {"F4", {R::Code(KEY_F(4))}, {"F4"}},
      {"Shift+F1 (F13)", {R::Code(KEY_F(13))}, {"F1 +shift"}},
      {"Ctrl+F4 (F28)", {R::Code(KEY_F(28))}, {"F4 +ctrl"}},
      {"Alt+F4 (F52)", {R::Code(KEY_F(52))}, {"F4 +alt"}},
      {"F2 means nothing here", {R::Code(KEY_F(2))}, {}},
      {"Backspace as DEL", {R::Char(0x7F)}, {"Backspace"}},
      {"Backspace as Ctrl+H", {R::Char(0x08)}, {"Backspace"}},
      {"Backspace key code", {R::Code(KEY_BACKSPACE)}, {"Backspace"}},
      {"Delete", {R::Code(KEY_DC)}, {"Delete"}},
      {"Shift+Left", {R::Code(KEY_SLEFT)}, {"Left +shift"}},
      {"Shift+Up (scroll back)", {R::Code(KEY_SR)}, {"Up +shift"}},
      {"Home, and Home on the keypad", {R::Code(KEY_A1)}, {"Home"}},
      {"Shift+End", {R::Code(KEY_SEND)}, {"End +shift"}},
      {"Page Down", {R::Code(KEY_NPAGE)}, {"PageDown"}},
      {"Space carries its text", {R::Char(' ')}, {"Space 20"}},
      {"Ctrl+Space", {R::Char(0)}, {"Space 20 +ctrl"}},
      {"Ctrl+A", {R::Char(0x01)}, {"Char 61 +ctrl"}},
      {"a letter", {R::Char('x')}, {"Char 78"}},
      {"backslash stays 0x5C", {R::Char('\\')}, {"Char 5C"}},
      {"kanji from an input method", {R::Char(0x65E5)}, {"Char 93FA"}},
      {"full-width letter", {R::Char(0xFF21)}, {"Char 8260"}},
      {"half-width katakana", {R::Char(0xFF76)}, {"Char B6"}},
      {"emoji that code page 932 lacks", {R::Char(0x1F600)}, {}},
      {"C1 control", {R::Char(0x85)}, {}},
      {"other C0 control", {R::Char(0x1C)}, {}},
      {"a key of no use here (Print)", {R::Code(KEY_PRINT)}, {}},

      // xterm's eight-bit Alt (eightBitInput, no metaSendsEscape): U+0080 + the letter.
      {"Alt+f as U+00E6", {R::Char(0xE6)}, {"Char 66 +alt"}},
      {"Alt+F as U+00C6", {R::Char(0xC6)}, {"Char 46 +alt"}},
      {"Alt+l as U+00EC", {R::Char(0xEC)}, {"Char 6C +alt"}},
      {"Alt+Space as U+00A0", {R::Char(0xA0)}, {"Space 20 +alt"}},
      {"U+00D7, which code page 932 has, stays text", {R::Char(0xD7)}, {"Char 817E"}},
      {"U+00B0, which code page 932 has, stays text", {R::Char(0xB0)}, {"Char 818B"}},

      // Sequences that ncurses passed on as characters: known keys decoded, the rest dropped.
      {"unknown CSI ~ key dropped whole", Chars("\x1b[25~"), {}},
      {"kitty keyboard CSI u dropped whole", Chars("\x1b[57399u"), {}},
      {"a focus report dropped", Chars("\x1b[I"), {}},
      {"a private CSI dropped", Chars("\x1b[?1;2c"), {}},
      {"CSI with intermediates dropped", Chars("\x1b[0 q"), {}},
      {"a CSI key ncurses did not match: Alt+Down", Chars("\x1b[1;3B"), {"Down +alt"}},
      {"Shift+Tab as CSI Z", Chars("\x1b[Z"), {"Tab +shift"}},
      {"Delete as CSI 3 ~", Chars("\x1b[3~"), {"Delete"}},
      {"Ctrl+Delete as CSI 3;5 ~", Chars("\x1b[3;5~"), {"Delete +ctrl"}},
      {"F1 as CSI 11 ~", Chars("\x1b[11~"), {"F1"}},
      {"Alt+F4 as CSI 14;3 ~", Chars("\x1b[14;3~"), {"F4 +alt"}},
      {"Home as CSI H, End as CSI 4 ~", Chars("\x1b[H\x1b[4~"), {"Home", "End"}},
      {"F1 as SS3 P", Chars("\x1bOP"), {"F1"}},
      {"Up as SS3 A", Chars("\x1bOA"), {"Up"}},
      // The keypad's Enter in keypad mode, from a terminal whose terminfo lacks kent.
      {"keypad Enter as SS3 M", Chars("\x1bOM"), {"Enter"}},
      {"an unknown SS3 dropped", Chars("\x1bOx"), {}},
      {"OSC answer ended by BEL dropped, the key after it kept",
       Chars("\x1b]11;rgb:0000/0000/0000\x07x"), {"Char 78"}},
      {"OSC ended by ST dropped", Chars("\x1b]0;title\x1b\\"), {}},
      {"DCS dropped", Chars("\x1bP1$r0m\x1b\\a"), {"Char 61"}},
      {"Esc then Up's sequence is both keys", Chars("\x1b\x1b[A"), {"Escape", "Up"}},
      {"Esc then an unknown sequence is Esc", Chars("\x1b\x1b[25~"), {"Escape"}},
      {"Esc then F4's sequence", Chars("\x1b\x1bOS"), {"Escape", "F4"}},
      {"two keys' sequences in a row", Chars("\x1b[B\x1b[A"), {"Down", "Up"}},
      {"a sequence cut off by the end of the read is dropped", Chars("\x1b[25"), {}},
      {"a sequence broken by a control keeps the control", Chars("\x1b[2\t"), {"Tab"}},
      {"a sequence cut off by a decoded key keeps the key",
       Then(Chars("\x1b[2"), {R::Code(KEY_UP)}), {"Up"}},
      {"Esc [ alone is Alt+[", Chars("\x1b["), {"Char 5B +alt"}},
      {"Esc O alone is Alt+O", Chars("\x1bO"), {"Char 4F +alt"}},
      {"Esc ] without an end is Alt+]", Chars("\x1b]x"), {"Char 5D +alt", "Char 78"}},
      {"Esc P without an end is Alt+P", Chars("\x1bP"), {"Char 50 +alt"}},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    // Names the row in a failure message. The checks below are EXPECTs, so one bad row does not
    // hide those after it.
    SCOPED_TRACE(c.name);
    // No row holds a mouse input, so the origin and the null frame have no effect here.
    const Decoded d = DecodeInputs(c.inputs, {0, 0}, nullptr, *codec_);
    EXPECT_EQ(DescribeAll(d), c.events);
    // The expected flag is worked out from the inputs, which spares the rows a field for it. The
    // kind is compared too, because characters and key codes share the value field and a character
    // may have the same number as KEY_RESIZE.
    const bool resized = std::any_of(c.inputs.begin(), c.inputs.end(), [](const RawInput& r) {
      return r.kind == RawInput::Kind::Code && r.value == static_cast<std::uint32_t>(KEY_RESIZE);
    });
    EXPECT_EQ(d.resize, resized);
  }
}

TEST_F(DecodeTest, ResizeIsReportedNotAnEvent) {
  const Decoded d = DecodeInputs({RawInput::Code(KEY_RESIZE)}, {0, 0}, nullptr, *codec_);
  EXPECT_TRUE(d.resize);
  EXPECT_TRUE(d.events.empty());
}

// x and y are screen cells, as ncurses reports them, while the events are described in grid cells.
// The mask may hold modifier bits beside the button.
struct MouseCase {
  const char* name;
  int x, y;
  mmask_t buttons;
  std::vector<std::string> events;
};

TEST_F(DecodeTest, MouseInGridCoordinates) {
  // The grid is 20 x 6 and drawn from screen cell (10, 5).
  const user::Grid frame(20, 6);
  const user::Point origin{10, 5};
  // A grid cell is the screen cell less the origin: 13,9 becomes 3,4. The grid covers columns 10
  // to 29 and rows 5 to 10, so column 9, column 30 and row 11 are the first cells outside. A
  // release skips the bounds check, which is how 40,1 becomes "Release 30,-4".
  const std::vector<MouseCase> cases = {
      {"press at the grid's corner", 10, 5, BUTTON1_PRESSED, {"Press 0,0"}},
      {"press inside", 13, 9, BUTTON1_PRESSED, {"Press 3,4"}},
      {"press with Shift", 13, 9, BUTTON1_PRESSED | BUTTON_SHIFT, {"Press 3,4 +shift"}},
      {"release inside", 13, 9, BUTTON1_RELEASED, {"Release 3,4"}},
      {"a click is a press and a release", 12, 6, BUTTON1_CLICKED, {"Press 2,1", "Release 2,1"}},
      {"double click", 12, 6, BUTTON1_DOUBLE_CLICKED, {"DoubleClick 2,1"}},
      {"wheel up", 11, 6, BUTTON4_PRESSED, {"WheelUp 1,1"}},
      {"wheel down", 11, 6, BUTTON5_PRESSED, {"WheelDown 1,1"}},
      {"press left of the grid", 9, 6, BUTTON1_PRESSED, {}},
      {"press below the grid", 12, 11, BUTTON1_PRESSED, {}},
      {"press right of the grid", 30, 6, BUTTON1_PRESSED, {}},
      {"release outside still lets go", 40, 1, BUTTON1_RELEASED, {"Release 30,-4"}},
      {"wheel outside", 0, 0, BUTTON4_PRESSED, {}},
      {"right button is ignored", 12, 6, BUTTON3_PRESSED, {}},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeInputs({RawInput::Mouse(c.x, c.y, static_cast<std::uint32_t>(c.buttons))},
                                   origin, &frame, *codec_);
    EXPECT_EQ(DescribeAll(d), c.events);
  }
}

TEST_F(DecodeTest, MouseWithoutAFrameOnlyLetsGo) {
  // While the terminal is too small no grid is shown: nothing can be pressed.
  EXPECT_TRUE(DecodeInputs({RawInput::Mouse(1, 1, BUTTON1_PRESSED)}, {0, 0}, nullptr, *codec_)
                  .events.empty());
  // A release is reported even without a frame, so that a press made while the grid was shown can
  // still end.
  EXPECT_EQ(DescribeAll(DecodeInputs({RawInput::Mouse(1, 1, BUTTON1_RELEASED)}, {0, 0}, nullptr,
                                     *codec_)),
            std::vector<std::string>{"Release 1,1"});
  // The same press as an SGR report passed on as characters: it ends in the same frame check as a
  // decoded one and is dropped too.
  EXPECT_TRUE(DecodeInputs(Chars("\x1b[<0;2;2M"), {0, 0}, nullptr, *codec_).events.empty());
}

struct ReportCase {
  const char* name;
  std::string bytes;  // as ncurses passed them on
  std::vector<std::string> events;
};

// Reports that ncurses did not decode itself: SGR (mode 1006, 1-based, any column) and the
// old form (each value + 32). Nothing of either is ever typed.
TEST_F(DecodeTest, MouseReportsInBothForms) {
  // A grid of 20 x 6 drawn from screen cell (230, 5): beyond what the old form can reach.
  const user::Grid frame(20, 6);
  // SGR counts cells from 1, so 231;6 is screen cell 230,5 and grid cell 0,0. Code 20 is 16 + 4,
  // Ctrl and Shift with the left button; 64 and 65 are the wheel. A final m instead of M makes it
  // a release.
  const std::vector<ReportCase> cases = {
      {"SGR press at the grid's corner", "\x1b[<0;231;6M", {"Press 0,0"}},
      {"SGR release", "\x1b[<0;235;8m", {"Release 4,2"}},
      {"SGR press and release together", "\x1b[<0;235;8M\x1b[<0;235;8m", {"Press 4,2", "Release 4,2"}},
      {"SGR with Shift and Ctrl", "\x1b[<20;235;8M", {"Press 4,2 +shift +ctrl"}},
      {"SGR wheel up and down", "\x1b[<64;235;8M\x1b[<65;235;8M", {"WheelUp 4,2", "WheelDown 4,2"}},
      {"SGR press outside the grid", "\x1b[<0;2;2M", {}},
      {"SGR right button ignored", "\x1b[<2;235;8M", {}},
      {"SGR motion ignored", "\x1b[<32;235;8M", {}},
      {"SGR with a missing number dropped", "\x1b[<0;235M", {}},
      {"SGR then a typed key", "\x1b[<0;235;8M3", {"Press 4,2", "Char 33"}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeAll(DecodeInputs(Chars(c.bytes), {230, 5}, &frame, *codec_)), c.events);
  }
  // The old form, on a grid drawn from (10, 5): ' ' + 0 is the left button, '#' + 0 a release.
  const std::vector<ReportCase> old = {
      {"old press", "\x1b[M ,'", {"Press 1,1"}},
      {"old release", "\x1b[M#,'", {"Release 1,1"}},
      {"old wheel down", "\x1b[Ma,'", {"WheelDown 1,1"}},
      {"old press with Ctrl", "\x1b[M0,'", {"Press 1,1 +ctrl"}},
      {"old form cut off: dropped", "\x1b[M ,", {}},
  };
  // In the old form ',' is 44 and the apostrophe 39: less 32 and less 1 they give screen cell
  // 11,6, which is grid cell 1,1 from this origin. The letter a is 97 - 32 = 65, the wheel turned
  // down, and '0' is 48 - 32 = 16, Ctrl with the left button.
  for (const ReportCase& c : old) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeAll(DecodeInputs(Chars(c.bytes), {10, 5}, &frame, *codec_)), c.events);
  }
}

}  // namespace
}  // namespace qelt::term
