// What ncurses reads, turned into the user module's input events. A function of values, so that
// every key is tested by a table without a terminal.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <array>
#include <charconv>
#include <string_view>

#include "platform/term/term.h"

namespace qelt::term {
namespace {

using user::InputEvent;
using user::Key;

struct Mods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

InputEvent Press(Key key, Mods m) { return InputEvent::Press(key, m.shift, m.alt, m.ctrl); }

InputEvent SpaceEvent(Mods m) {
  InputEvent e = Press(Key::Space, m);
  e.text.assign(1, ' ');  // not = " ": GCC 12 warns falsely (-Wrestrict) at -O2 and above
  return e;
}

// xterm's modifier parameter, as in ESC [ 1 ; <m> A and in ncurses' names "kUP5": 1 + a bit
// each for Shift (1), Alt (2) and Ctrl (4).
Mods ModsFromParameter(int m) {
  const int bits = m - 1;
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// ncurses' names of the modified cursor and editing keys it defines from terminfo's
// extended capabilities: kUP3 is Alt+Up, kDC5 Ctrl+Delete.
std::optional<InputEvent> FromExtendedName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Key>, 10> kNames{{
      {"kUP", Key::Up},     {"kDN", Key::Down},  {"kLFT", Key::Left}, {"kRIT", Key::Right},
      {"kHOM", Key::Home},  {"kEND", Key::End},  {"kPRV", Key::PageUp},
      {"kNXT", Key::PageDown}, {"kDC", Key::Delete}, {"kIC", Key::Insert},
  }};
  for (const auto& [prefix, key] : kNames) {
    if (name.size() != prefix.size() + 1 || !name.starts_with(prefix)) continue;
    const char digit = name.back();
    if (digit < '2' || digit > '8') return std::nullopt;
    return Press(key, ModsFromParameter(digit - '0'));
  }
  return std::nullopt;
}

std::optional<InputEvent> FromFunctionKey(int n) {
  // Terminfo numbers the modified function keys in blocks of twelve (xterm): F13..F24 are
  // Shift+F1..F12, F25.. Ctrl, F37.. Ctrl+Shift, F49.. Alt, F61.. Alt+Shift.
  if (n < 1 || n > 63) return std::nullopt;
  const int block = (n - 1) / 12;
  const int base = (n - 1) % 12 + 1;
  static constexpr std::array<Mods, 6> kBlocks{{
      {false, false, false}, {true, false, false}, {false, false, true},
      {true, false, true},   {false, true, false}, {true, true, false},
  }};
  const Mods m = kBlocks[static_cast<std::size_t>(block)];
  if (base == 1) return Press(Key::F1, m);
  if (base == 4) return Press(Key::F4, m);
  return std::nullopt;
}

std::optional<InputEvent> FromCode(const RawInput& in) {
  const int code = static_cast<int>(in.value);
  if (code > KEY_MAX) return FromExtendedName(in.name);
  if (code >= KEY_F(1) && code <= KEY_F(63)) return FromFunctionKey(code - KEY_F0);
  const Mods none, shift{true, false, false};
  switch (code) {
    case KEY_BTAB: return Press(Key::Tab, shift);
    case KEY_ENTER: return Press(Key::Enter, none);
    case KEY_BACKSPACE: return Press(Key::Backspace, none);
    case KEY_DC: return Press(Key::Delete, none);
    case KEY_SDC: return Press(Key::Delete, shift);
    case KEY_IC: return Press(Key::Insert, none);
    case KEY_SIC: return Press(Key::Insert, shift);
    case KEY_LEFT: return Press(Key::Left, none);
    case KEY_SLEFT: return Press(Key::Left, shift);
    case KEY_RIGHT: return Press(Key::Right, none);
    case KEY_SRIGHT: return Press(Key::Right, shift);
    case KEY_UP: return Press(Key::Up, none);
    case KEY_SR: return Press(Key::Up, shift);
    case KEY_DOWN: return Press(Key::Down, none);
    case KEY_SF: return Press(Key::Down, shift);
    case KEY_HOME:
    case KEY_A1: return Press(Key::Home, none);
    case KEY_SHOME: return Press(Key::Home, shift);
    case KEY_END:
    case KEY_C1: return Press(Key::End, none);
    case KEY_SEND: return Press(Key::End, shift);
    case KEY_PPAGE:
    case KEY_A3: return Press(Key::PageUp, none);
    case KEY_SPREVIOUS: return Press(Key::PageUp, shift);
    case KEY_NPAGE:
    case KEY_C3: return Press(Key::PageDown, none);
    case KEY_SNEXT: return Press(Key::PageDown, shift);
    default: return std::nullopt;
  }
}

// A character typed, with Alt when it came after an Esc.
std::optional<InputEvent> FromChar(std::uint32_t wc, bool alt, const Codec& codec) {
  const Mods m{false, alt, false};
  switch (wc) {
    case 0x00: return SpaceEvent({false, alt, true});  // Ctrl+Space
    case 0x08:
    case 0x7F: return Press(Key::Backspace, m);  // terminals send DEL or Ctrl+H for it
    case 0x09: return Press(Key::Tab, m);
    case 0x0A:
    case 0x0D: return Press(Key::Enter, m);
    case 0x1B: return Press(Key::Escape, m);
    case 0x20: return SpaceEvent(m);
    default: break;
  }
  if (wc >= 0x01 && wc <= 0x1A) {
    // Ctrl+letter, as the letter with Ctrl (Ctrl+C and Ctrl+Z never get here: they are
    // signals).
    InputEvent e = InputEvent::Char(std::string(1, static_cast<char>('a' + wc - 1)), alt);
    e.ctrl = true;
    return e;
  }
  if (wc < 0x20 || (wc >= 0x80 && wc < 0xA0)) return std::nullopt;
  const auto sjis = codec.ToShiftJis(static_cast<wchar_t>(wc));
  if (!sjis) return std::nullopt;
  return InputEvent::Char(*sjis, alt);
}

void FromMouse(const RawInput& in, user::Point origin, const user::Grid* frame,
               std::vector<InputEvent>& out) {
  const user::Point at{in.x - origin.x, in.y - origin.y};
  const bool inside = frame != nullptr && frame->InBounds(at);
  const mmask_t b = in.buttonState;
  auto add = [&](user::MouseAction action) {
    InputEvent e = InputEvent::Mouse(action, at);
    e.shift = (b & BUTTON_SHIFT) != 0;
    e.ctrl = (b & BUTTON_CTRL) != 0;
    e.alt = (b & BUTTON_ALT) != 0;
    out.push_back(e);
  };
  if (inside && (b & BUTTON1_PRESSED)) add(user::MouseAction::Press);
  if (inside && (b & BUTTON1_CLICKED)) {
    add(user::MouseAction::Press);
    add(user::MouseAction::Release);
  }
  if (inside && (b & BUTTON1_DOUBLE_CLICKED)) add(user::MouseAction::DoubleClick);
  if (b & BUTTON1_RELEASED) add(user::MouseAction::Release);
  if (inside && (b & BUTTON4_PRESSED)) add(user::MouseAction::WheelUp);
  if (inside && (b & BUTTON5_PRESSED)) add(user::MouseAction::WheelDown);
}

}  // namespace

Decoded DecodeInput(const RawInput& input, const RawInput* next, user::Point origin,
                    const user::Grid* frame, const Codec& codec) {
  Decoded d;
  switch (input.kind) {
    case RawInput::Kind::Mouse:
      FromMouse(input, origin, frame, d.events);
      return d;
    case RawInput::Kind::Code:
      if (input.value == static_cast<std::uint32_t>(KEY_RESIZE)) {
        d.resize = true;
        return d;
      }
      if (auto e = FromCode(input)) d.events.push_back(*e);
      return d;
    case RawInput::Kind::Char:
      break;
  }
  // Alt sends Esc before the key (xterm's metaSendsEscape, and most terminals by default).
  // ncurses has already waited the Escape delay, so an Esc that arrives together with a
  // following input belongs to it.
  if (input.value == 0x1B && next != nullptr) {
    if (next->kind == RawInput::Kind::Char && next->value != 0x1B) {
      d.usedNext = true;
      if (auto e = FromChar(next->value, true, codec)) d.events.push_back(*e);
      return d;
    }
    if (next->kind == RawInput::Kind::Code && next->value != static_cast<std::uint32_t>(KEY_RESIZE)) {
      d.usedNext = true;
      if (auto e = FromCode(*next)) {
        e->alt = true;
        d.events.push_back(*e);
      }
      return d;
    }
  }
  if (auto e = FromChar(input.value, false, codec)) d.events.push_back(*e);
  return d;
}

}  // namespace qelt::term
