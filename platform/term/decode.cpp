// What ncurses reads, turned into the user module's input events. A function of values, so that
// every key is tested by a table without a terminal.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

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


// ---- Escape sequences that ncurses passed on as characters ---------------------------------
// ncurses decodes the sequences that terminfo names; any other (a key it does not know, a
// mouse report in the other form, a terminal's answer) reaches us as Esc and its characters,
// and so does every sequence after an Esc that came just before it (ncurses then matches
// nothing). Each such sequence is read whole here: what is known becomes its event, and what
// is not is dropped whole, so that no tail of it is ever typed into a field.

using Inputs = std::vector<RawInput>;

bool IsChar(const Inputs& in, std::size_t i, std::uint32_t c) {
  return i < in.size() && in[i].kind == RawInput::Kind::Char && in[i].value == c;
}

std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 1 << 20);
      any = true;
    } else if (c == ';' || c == ':') {
      out.push_back(any ? value : -1);
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : -1);
  return out;
}

// A mouse report in either form: its button code (xterm's: the low two bits the button, 3 a
// release in the old form; +4 Shift, +8 Alt, +16 Ctrl, +32 motion, +64 the wheel), the
// 0-based screen cell, and whether it is a release (SGR's final 'm').
void FromReport(int code, int x, int y, bool release, user::Point origin, const user::Grid* frame,
                std::vector<InputEvent>& out) {
  if (code < 0 || (code & 32) != 0) return;  // motion is not asked for
  mmask_t state = 0;
  if (code & 4) state |= BUTTON_SHIFT;
  if (code & 8) state |= BUTTON_ALT;
  if (code & 16) state |= BUTTON_CTRL;
  const int button = code & 3;
  if (code & 64) {
    if (release) return;
    if (button == 0) state |= BUTTON4_PRESSED;
    else if (button == 1) state |= BUTTON5_PRESSED;
    else return;
  } else if (button == 3 || (release && button == 0)) {
    state |= BUTTON1_RELEASED;  // the old form does not say which button let go
  } else if (button == 0) {
    state |= BUTTON1_PRESSED;
  } else {
    return;
  }
  FromMouse(RawInput::Mouse(x, y, static_cast<std::uint32_t>(state)), origin, frame, out);
}

// The key of a complete CSI sequence (ESC [ params final), or nullopt.
std::optional<InputEvent> FromCsiKey(std::string_view params, char final) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return std::nullopt;  // private
  const std::vector<int> n = Numbers(params);
  const Mods m = n.size() >= 2 && n[1] >= 1 ? ModsFromParameter(n[1]) : Mods{};
  switch (final) {
    case 'A': return Press(Key::Up, m);
    case 'B': return Press(Key::Down, m);
    case 'C': return Press(Key::Right, m);
    case 'D': return Press(Key::Left, m);
    case 'H': return Press(Key::Home, m);
    case 'F': return Press(Key::End, m);
    case 'P': return Press(Key::F1, m);
    case 'S': return Press(Key::F4, m);
    case 'Z': return Press(Key::Tab, {true, m.alt, m.ctrl});
    case '~':
      switch (n[0]) {
        case 1:
        case 7: return Press(Key::Home, m);
        case 2: return Press(Key::Insert, m);
        case 3: return Press(Key::Delete, m);
        case 4:
        case 8: return Press(Key::End, m);
        case 5: return Press(Key::PageUp, m);
        case 6: return Press(Key::PageDown, m);
        case 11: return Press(Key::F1, m);
        case 14: return Press(Key::F4, m);
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

std::optional<InputEvent> FromSs3Key(std::uint32_t final) {
  switch (final) {
    case 'A': return Press(Key::Up, {});
    case 'B': return Press(Key::Down, {});
    case 'C': return Press(Key::Right, {});
    case 'D': return Press(Key::Left, {});
    case 'H': return Press(Key::Home, {});
    case 'F': return Press(Key::End, {});
    case 'P': return Press(Key::F1, {});
    case 'S': return Press(Key::F4, {});
    case 'M': return Press(Key::Enter, {});
    default: return std::nullopt;
  }
}

class Decoder {
 public:
  Decoder(const Inputs& in, user::Point origin, const user::Grid* frame, const Codec& codec)
      : in_(in), origin_(origin), frame_(frame), codec_(codec) {}

  Decoded Run() {
    for (std::size_t i = 0; i < in_.size();) i = One(i);
    return std::move(out_);
  }

 private:
  // Decodes the input at i and what belongs to it; the index after them.
  std::size_t One(std::size_t i) {
    const RawInput& input = in_[i];
    switch (input.kind) {
      case RawInput::Kind::Mouse:
        FromMouse(input, origin_, frame_, out_.events);
        return i + 1;
      case RawInput::Kind::Code:
        if (input.value == static_cast<std::uint32_t>(KEY_RESIZE)) {
          out_.resize = true;
        } else if (auto e = FromCode(input)) {
          out_.events.push_back(*e);
        }
        return i + 1;
      case RawInput::Kind::Char:
        break;
    }
    if (input.value == 0x1B) return AfterEscape(i);
    Add(FromTyped(input.value));
    return i + 1;
  }

  // A character as typed. A stock xterm sends Alt+letter as the letter with the eighth bit set
  // (eightBitInput; in UTF-8, the character U+0080 + letter): where code page 932 has no such
  // character, it could never be text for a control, and it is Alt with the letter.
  std::optional<InputEvent> FromTyped(std::uint32_t wc) const {
    if (wc >= 0xA0 && wc <= 0xFF && !codec_.ToShiftJis(static_cast<wchar_t>(wc))) {
      return FromChar(wc - 0x80, true, codec_);
    }
    return FromChar(wc, false, codec_);
  }

  std::size_t AfterEscape(std::size_t i) {
    const std::size_t next = i + 1;
    // Esc alone, or before a key that ncurses decoded, a mouse report, another Esc: Esc
    // itself, and the rest is decoded as it stands.
    if (next >= in_.size() || in_[next].kind != RawInput::Kind::Char || in_[next].value == 0x1B) {
      Add(Press(Key::Escape, {}));
      return next;
    }
    const std::uint32_t c = in_[next].value;
    if (c == '[' && next + 1 < in_.size()) return Csi(next + 1);
    if (c == 'O' && next + 1 < in_.size() && in_[next + 1].kind == RawInput::Kind::Char &&
        in_[next + 1].value >= 0x40 && in_[next + 1].value <= 0x7E) {
      Add(FromSs3Key(in_[next + 1].value));
      return next + 2;
    }
    if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
      if (const auto end = StringEnd(next + 1, c == ']')) return *end;
    }
    // Alt as Esc before the key (xterm's metaSendsEscape, and most terminals by default).
    Add(FromChar(c, true, codec_));
    return next + 1;
  }

  // ESC [ at `i - 2`; `i` is the first byte after the '['.
  std::size_t Csi(std::size_t i) {
    // The old mouse form: ESC [ M and three characters, each 32 more than its value.
    if (IsChar(in_, i, 'M') && AllChars(i + 1, 3)) {
      const auto v = [&](std::size_t k) { return static_cast<int>(in_[k].value) - 32; };
      FromReport(v(i + 1), v(i + 2) - 1, v(i + 3) - 1, false, origin_, frame_, out_.events);
      return i + 4;
    }
    if (IsChar(in_, i, 'M') && i + 4 > in_.size() && AllChars(i + 1, in_.size() - i - 1)) {
      return in_.size();  // a report in the old form cut off by the end of what was read
    }
    std::string params;
    std::size_t k = i;
    for (; k < in_.size() && in_[k].kind == RawInput::Kind::Char; ++k) {
      const std::uint32_t b = in_[k].value;
      if (b >= 0x30 && b <= 0x3F && params.size() < 64) {
        params += static_cast<char>(b);
      } else if (b >= 0x20 && b <= 0x2F) {
        // intermediate bytes: no key of ours has them
      } else if (b >= 0x40 && b <= 0x7E) {
        Complete(params, static_cast<char>(b));
        return k + 1;
      } else {
        return k;  // not a sequence after all: what came before is dropped, this byte stands
      }
    }
    // Cut off by the end of what was read, or by a key that ncurses decoded: dropped.
    return k;
  }

  void Complete(const std::string& params, char final) {
    if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
      const std::vector<int> n = Numbers(std::string_view(params).substr(1));
      if (n.size() == 3 && n[1] >= 1 && n[2] >= 1) {
        FromReport(n[0], n[1] - 1, n[2] - 1, final == 'm', origin_, frame_, out_.events);
      }
      return;
    }
    Add(FromCsiKey(params, final));
  }

  bool AllChars(std::size_t from, std::size_t count) const {
    for (std::size_t k = from; k < from + count; ++k) {
      if (k >= in_.size() || in_[k].kind != RawInput::Kind::Char) return false;
    }
    return true;
  }

  // The index after a string sequence's terminator (ESC \, or BEL for OSC), or nullopt when
  // none came: then it was Alt with a key, not a sequence.
  std::optional<std::size_t> StringEnd(std::size_t from, bool belEnds) const {
    for (std::size_t k = from; k < in_.size(); ++k) {
      if (in_[k].kind != RawInput::Kind::Char) return std::nullopt;
      const std::uint32_t b = in_[k].value;
      if (b == 0x9C || (belEnds && b == 0x07)) return k + 1;
      if (b == 0x1B) return IsChar(in_, k + 1, '\\') ? std::optional(k + 2) : std::nullopt;
    }
    return std::nullopt;
  }

  void Add(std::optional<InputEvent> e) {
    if (e) out_.events.push_back(std::move(*e));
  }

  const Inputs& in_;
  user::Point origin_;
  const user::Grid* frame_;
  const Codec& codec_;
  Decoded out_;
};

}  // namespace

Decoded DecodeInputs(const std::vector<RawInput>& inputs, user::Point origin,
                     const user::Grid* frame, const Codec& codec) {
  return Decoder(inputs, origin, frame, codec).Run();
}

}  // namespace qelt::term
