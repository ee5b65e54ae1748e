// The keyboard step: which key makes which messages, as a table.
#include "platform/user/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt::user {
namespace {

// A key event and the three KeyMessages fields it must produce. A 0 in vk or ch means that the
// event has no virtual key or types no character.
struct Case {
  const char* name;
  InputEvent event;
  WPARAM vk;
  WPARAM ch;
  bool sys;
};

// Takes the event by value, so the flag is set on a copy and the call can wrap a temporary inside
// the table.
InputEvent Ctrl(InputEvent e) {
  e.ctrl = true;
  return e;
}

TEST(TranslateKey, KeysAndTheCharactersTheyType) {
  // Letters get their key by clearing bit 0x20 ('a' 0x61 becomes 'A' 0x41) and their Ctrl
  // character by keeping the low five bits ('l' 0x6C becomes 0x0C). The double-byte case packs the
  // trail byte above the lead: 0x93 | 0xFA << 8 is 0xFA93. Ctrl takes away the character but not
  // the key, so Ctrl+2 keeps '2', and Ctrl+Alt+F still has sys set. Shift plays no part in the
  // translation, so Tab and Shift+Tab expect the same messages.
  const Case cases[] = {
      {"a letter types itself", InputEvent::Char("a"), 'A', 'a', false},
      {"a capital too", InputEvent::Char("Q"), 'Q', 'Q', false},
      {"a digit", InputEvent::Char("7"), '7', '7', false},
      {"punctuation has no key here", InputEvent::Char("&"), 0, '&', false},
      {"a double-byte character, lead byte low", InputEvent::Char("\x93\xfa"), 0, 0xFA93, false},
      {"half-width katakana", InputEvent::Char("\xb1"), 0, 0xB1, false},
      {"Ctrl+A types 0x01", Ctrl(InputEvent::Char("a")), 'A', 0x01, false},
      {"Ctrl+L types 0x0C", Ctrl(InputEvent::Char("l")), 'L', 0x0C, false},
      {"Ctrl+digit types nothing", Ctrl(InputEvent::Char("2")), '2', 0, false},
      {"Alt+F: a system character", InputEvent::Char("f", true), 'F', 'f', true},
      {"Ctrl+Alt+F types nothing", Ctrl(InputEvent::Char("f", true)), 'F', 0, true},
      {"Space", InputEvent::Press(Key::Space), VK_SPACE, ' ', false},
      {"Tab", InputEvent::Press(Key::Tab), VK_TAB, '\t', false},
      {"Shift+Tab", InputEvent::Press(Key::Tab, true), VK_TAB, '\t', false},
      {"Ctrl+Tab types nothing", InputEvent::Press(Key::Tab, false, false, true), VK_TAB, 0, false},
      {"Enter", InputEvent::Press(Key::Enter), VK_RETURN, '\r', false},
      {"Ctrl+Enter", InputEvent::Press(Key::Enter, false, false, true), VK_RETURN, '\n', false},
      {"Backspace", InputEvent::Press(Key::Backspace), VK_BACK, 0x08, false},
      {"Ctrl+Backspace", InputEvent::Press(Key::Backspace, false, false, true), VK_BACK, 0x7F, false},
      {"Esc", InputEvent::Press(Key::Escape), VK_ESCAPE, 0x1B, false},
      {"Down types nothing", InputEvent::Press(Key::Down), VK_DOWN, 0, false},
      {"Alt+Down", InputEvent::Press(Key::Down, false, true), VK_DOWN, 0, true},
      {"F4", InputEvent::Press(Key::F4), VK_F4, 0, false},
      {"Delete", InputEvent::Press(Key::Delete), VK_DELETE, 0, false},
      {"PgUp", InputEvent::Press(Key::PageUp), VK_PRIOR, 0, false},
  };
  for (const Case& c : cases) {
    const KeyMessages m = TranslateKey(c.event);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name says
    // which row failed.
    EXPECT_EQ(m.vk, c.vk) << c.name;
    EXPECT_EQ(m.ch, c.ch) << c.name;
    EXPECT_EQ(m.sys, c.sys) << c.name;
  }
}

}  // namespace
}  // namespace qelt::user
