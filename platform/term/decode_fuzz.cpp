// Fuzz target: any bytes as a run of what ncurses' reads return (wide characters, key codes
// with their names, mouse reports), decoded as the terminal decodes them.
// Properties: every event is well-formed: a typed character is one whole Shift-JIS character
// (one printable byte, or a lead and a trail byte), other keys carry no text but Space's " ";
// a press, double click or wheel lies within the frame; no input makes more than six events.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/term.h"
#include "platform/text/text.h"

namespace {

using qelt::term::RawInput;
using qelt::user::InputEvent;
using qelt::user::Key;
using qelt::user::MouseAction;

void Check(bool ok, const char* what, const RawInput& input) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\ninput: kind %d value 0x%X name \"%s\" at %d,%d buttons 0x%X\n",
                 what, static_cast<int>(input.kind), input.value, input.name.c_str(), input.x, input.y,
                 input.buttonState);
    std::abort();
  }
}

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint32_t Take(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t{pos_ < size_ ? data_[pos_++] : 0u} << (8 * i);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// What ncurses could return: characters of every size, key codes with and without the names
// it gives the keys above KEY_MAX, mouse reports at any cell with any buttons.
RawInput NextInput(Bytes& in) {
  static const char* const kNames[] = {"kUP3", "kDN5", "kLFT2", "kRIT8", "kHOM9", "kEND1",
                                       "kPRV7", "kNXT", "kDC6", "kIC4", "kUP", "kDN33"};
  const std::uint32_t tag = in.Take(1);
  switch (tag % 6) {
    case 0: return RawInput::Char(in.Take(1));                // ASCII and controls
    case 1: return RawInput::Char(in.Take(2));                // the BMP
    case 2: return RawInput::Char(in.Take(3) | (tag >> 3) << 24);  // beyond it, and beyond Unicode
    case 3: return RawInput::Code(KEY_MIN + in.Take(2) % (KEY_MAX - KEY_MIN + 1));
    case 4: {
      const std::uint32_t code = KEY_MAX + 1 + in.Take(1);
      const std::uint32_t pick = in.Take(1);
      if (pick < 200) return RawInput::Code(code, kNames[pick % std::size(kNames)]);
      std::string name;
      for (std::uint32_t n = pick % 6; n > 0; --n) name += static_cast<char>(in.Take(1));
      return RawInput::Code(code, name);
    }
    default: {
      const auto x = static_cast<std::int8_t>(in.Take(1));
      const auto y = static_cast<std::int8_t>(in.Take(1));
      return RawInput::Mouse(x, y, in.Take(4));
    }
  }
}

bool WholeCharacter(std::string_view s) {
  if (s.size() == 1) {
    const auto c = static_cast<unsigned char>(s[0]);
    return (c >= 0x20 && c < 0x7F) || qelt::text::IsHalfWidthKana(c);
  }
  return s.size() == 2 && qelt::text::IsLeadByte(static_cast<unsigned char>(s[0])) &&
         qelt::text::IsTrailByte(static_cast<unsigned char>(s[1]));
}

void CheckEvent(const InputEvent& e, const RawInput& input, const qelt::user::Grid& frame) {
  if (e.kind == InputEvent::Kind::Mouse) {
    Check(e.action == MouseAction::Release || frame.InBounds(e.at),
          "a press, double click or wheel lies within the frame", input);
    return;
  }
  Check(e.kind == InputEvent::Kind::Key, "a key press is a key event", input);
  Check(e.key != Key::None, "a key event names its key", input);
  if (e.key == Key::Char) {
    Check(WholeCharacter(e.text), "a typed character is one whole Shift-JIS character", input);
    Check(!e.ctrl || (e.text.size() == 1 && e.text[0] >= 'a' && e.text[0] <= 'z'),
          "Ctrl goes with a letter", input);
  } else {
    Check(e.text == (e.key == Key::Space ? " " : ""), "only Space carries text besides a character",
          input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qelt::term::Codec codec("UTF-8");
  Bytes in(data, size);
  const int width = 1 + static_cast<int>(in.Take(1) % 80);
  const int height = 1 + static_cast<int>(in.Take(1) % 30);
  const qelt::user::Grid frame(width, height);
  const qelt::user::Point origin{static_cast<int>(in.Take(1) % 64), static_cast<int>(in.Take(1) % 32)};

  std::vector<RawInput> inputs;
  while (!in.empty() && inputs.size() < 256) inputs.push_back(NextInput(in));
  if (inputs.empty()) return 0;
  const qelt::term::Decoded d = qelt::term::DecodeInputs(inputs, origin, &frame, codec);
  const bool anyResize = std::any_of(inputs.begin(), inputs.end(), [](const RawInput& r) {
    return r.kind == RawInput::Kind::Code && r.value == static_cast<std::uint32_t>(KEY_RESIZE);
  });
  Check(!d.resize || anyResize, "only KEY_RESIZE is a resize", inputs[0]);
  // Every input gives at most seven events: a report of ncurses with every button bit set is a
  // press, a click (press and release), a double click, a release and both wheel turns.
  Check(d.events.size() <= 7 * inputs.size(), "no more events than the inputs make", inputs[0]);
  for (const InputEvent& e : d.events) CheckEvent(e, inputs[0], frame);
  return 0;
}
