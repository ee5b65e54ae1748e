// What ncurses reads, decoded into input events: one table of keys, one of mouse reports.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <clocale>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/term/term.h"

namespace qelt::term {
namespace {

using user::InputEvent;

std::string Describe(const InputEvent& e) {
  static const char* const kKeys[] = {"None", "Char", "Space", "Tab", "Enter", "Escape",
                                      "Backspace", "Delete", "Insert", "Left", "Right", "Up",
                                      "Down", "Home", "End", "PageUp", "PageDown", "F1", "F4"};
  static const char* const kActions[] = {"Press", "Release", "DoubleClick", "WheelUp",
                                         "WheelDown"};
  std::string s;
  if (e.kind == InputEvent::Kind::Close) return "Close";
  if (e.kind == InputEvent::Kind::Mouse) {
    s = std::string(kActions[static_cast<int>(e.action)]) + " " + std::to_string(e.at.x) + "," +
        std::to_string(e.at.y);
  } else {
    s = kKeys[static_cast<int>(e.key)];
    if (!e.text.empty()) {
      s += " ";
      for (unsigned char c : e.text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c);
        s += hex;
      }
    }
  }
  if (e.shift) s += " +shift";
  if (e.alt) s += " +alt";
  if (e.ctrl) s += " +ctrl";
  return s;
}

std::vector<std::string> DescribeAll(const Decoded& d) {
  std::vector<std::string> out;
  for (const auto& e : d.events) out.push_back(Describe(e));
  return out;
}

class DecodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void SetUp() override { codec_ = std::make_unique<Codec>("UTF-8"); }
  std::unique_ptr<Codec> codec_;
};

struct KeyCase {
  const char* name;
  RawInput input;
  std::optional<RawInput> next;
  std::vector<std::string> events;
  bool usedNext = false;
};

TEST_F(DecodeTest, Keys) {
  const std::vector<KeyCase> cases = {
      {"Tab", RawInput::Char('\t'), {}, {"Tab"}},
      {"Shift+Tab (back tab)", RawInput::Code(KEY_BTAB), {}, {"Tab +shift"}},
      {"Enter as CR", RawInput::Char('\r'), {}, {"Enter"}},
      {"Enter as LF", RawInput::Char('\n'), {}, {"Enter"}},
      {"Enter on the keypad", RawInput::Code(KEY_ENTER), {}, {"Enter"}},
      {"Esc alone", RawInput::Char(0x1B), {}, {"Escape"}},
      {"Esc then Esc is two presses", RawInput::Char(0x1B), RawInput::Char(0x1B), {"Escape"}},
      {"Alt+f as Esc f", RawInput::Char(0x1B), RawInput::Char('f'), {"Char 66 +alt"}, true},
      {"Alt+Down as Esc then the key", RawInput::Char(0x1B), RawInput::Code(KEY_DOWN),
       {"Down +alt"}, true},
      {"Esc before a resize stays Esc", RawInput::Char(0x1B), RawInput::Code(KEY_RESIZE),
       {"Escape"}},
      {"Alt+Down by name (kDN3)", RawInput::Code(KEY_MAX + 40, "kDN3"), {}, {"Down +alt"}},
      {"Ctrl+Delete by name (kDC5)", RawInput::Code(KEY_MAX + 41, "kDC5"), {}, {"Delete +ctrl"}},
      {"Shift+Ctrl+Right (kRIT6)", RawInput::Code(KEY_MAX + 42, "kRIT6"), {},
       {"Right +shift +ctrl"}},
      {"unknown extended key", RawInput::Code(KEY_MAX + 43, "kUP9"), {}, {}},
      {"F1", RawInput::Code(KEY_F(1)), {}, {"F1"}},
      {"F4", RawInput::Code(KEY_F(4)), {}, {"F4"}},
      {"Shift+F1 (F13)", RawInput::Code(KEY_F(13)), {}, {"F1 +shift"}},
      {"Ctrl+F4 (F28)", RawInput::Code(KEY_F(28)), {}, {"F4 +ctrl"}},
      {"Alt+F4 (F52)", RawInput::Code(KEY_F(52)), {}, {"F4 +alt"}},
      {"F2 means nothing here", RawInput::Code(KEY_F(2)), {}, {}},
      {"Backspace as DEL", RawInput::Char(0x7F), {}, {"Backspace"}},
      {"Backspace as Ctrl+H", RawInput::Char(0x08), {}, {"Backspace"}},
      {"Backspace key code", RawInput::Code(KEY_BACKSPACE), {}, {"Backspace"}},
      {"Delete", RawInput::Code(KEY_DC), {}, {"Delete"}},
      {"Shift+Left", RawInput::Code(KEY_SLEFT), {}, {"Left +shift"}},
      {"Shift+Up (scroll back)", RawInput::Code(KEY_SR), {}, {"Up +shift"}},
      {"Home, and Home on the keypad", RawInput::Code(KEY_A1), {}, {"Home"}},
      {"Shift+End", RawInput::Code(KEY_SEND), {}, {"End +shift"}},
      {"Page Down", RawInput::Code(KEY_NPAGE), {}, {"PageDown"}},
      {"Space carries its text", RawInput::Char(' '), {}, {"Space 20"}},
      {"Ctrl+Space", RawInput::Char(0), {}, {"Space 20 +ctrl"}},
      {"Ctrl+A", RawInput::Char(0x01), {}, {"Char 61 +ctrl"}},
      {"a letter", RawInput::Char('x'), {}, {"Char 78"}},
      {"backslash stays 0x5C", RawInput::Char('\\'), {}, {"Char 5C"}},
      {"kanji from an input method", RawInput::Char(0x65E5), {}, {"Char 93FA"}},
      {"full-width letter", RawInput::Char(0xFF21), {}, {"Char 8260"}},
      {"half-width katakana", RawInput::Char(0xFF76), {}, {"Char B6"}},
      {"emoji that code page 932 lacks", RawInput::Char(0x1F600), {}, {}},
      {"C1 control", RawInput::Char(0x85), {}, {}},
      {"other C0 control", RawInput::Char(0x1C), {}, {}},
      {"a key of no use here (Print)", RawInput::Code(KEY_PRINT), {}, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RawInput* next = c.next ? &*c.next : nullptr;
    const Decoded d = DecodeInput(c.input, next, {0, 0}, nullptr, *codec_);
    EXPECT_EQ(DescribeAll(d), c.events);
    EXPECT_EQ(d.usedNext, c.usedNext);
    EXPECT_FALSE(d.resize);
  }
}

TEST_F(DecodeTest, ResizeIsReportedNotAnEvent) {
  const Decoded d = DecodeInput(RawInput::Code(KEY_RESIZE), nullptr, {0, 0}, nullptr, *codec_);
  EXPECT_TRUE(d.resize);
  EXPECT_TRUE(d.events.empty());
}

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
    const Decoded d = DecodeInput(RawInput::Mouse(c.x, c.y, static_cast<std::uint32_t>(c.buttons)),
                                  nullptr, origin, &frame, *codec_);
    EXPECT_EQ(DescribeAll(d), c.events);
  }
}

TEST_F(DecodeTest, MouseWithoutAFrameOnlyLetsGo) {
  // While the terminal is too small no grid is shown: nothing can be pressed.
  EXPECT_TRUE(DecodeInput(RawInput::Mouse(1, 1, BUTTON1_PRESSED), nullptr, {0, 0}, nullptr, *codec_)
                  .events.empty());
  EXPECT_EQ(DescribeAll(DecodeInput(RawInput::Mouse(1, 1, BUTTON1_RELEASED), nullptr, {0, 0},
                                    nullptr, *codec_)),
            std::vector<std::string>{"Release 1,1"});
}

}  // namespace
}  // namespace qelt::term
