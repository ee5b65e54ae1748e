// The keyboard step of keyboard.h.
#include "platform/user/keyboard.h"

namespace qelt::user {
namespace {

WPARAM VirtualKey(Key key) {
  switch (key) {
    case Key::Space: return VK_SPACE;
    case Key::Tab: return VK_TAB;
    case Key::Enter: return VK_RETURN;
    case Key::Escape: return VK_ESCAPE;
    case Key::Backspace: return VK_BACK;
    case Key::Delete: return VK_DELETE;
    case Key::Insert: return VK_INSERT;
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::F1: return VK_F1;
    case Key::F4: return VK_F4;
    case Key::None:
    case Key::Char: return 0;
  }
  return 0;
}

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A typed character's key: letters and digits have one; other characters come without a
// WM_KEYDOWN here, since the terminal does not say which key made them.
WPARAM CharKey(const std::string& text) {
  if (text.size() != 1) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (IsLetter(c)) return static_cast<WPARAM>(c & ~0x20);  // 'A'..'Z'
  if (IsDigit(c)) return c;
  return 0;
}

WPARAM TypedChar(const InputEvent& e) {
  switch (e.key) {
    case Key::Char: {
      if (e.text.empty()) return 0;
      const auto lead = static_cast<unsigned char>(e.text[0]);
      if (e.ctrl) {
        // Ctrl+Alt is AltGr on many keyboards; nothing of the dialog's is typed with it.
        if (e.alt || e.text.size() != 1 || !IsLetter(lead)) return 0;
        return static_cast<WPARAM>(lead & 0x1F);
      }
      return static_cast<WPARAM>(lead | (e.text.size() > 1
                                             ? static_cast<unsigned char>(e.text[1]) << 8
                                             : 0));
    }
    case Key::Space: return ' ';
    case Key::Backspace: return e.ctrl ? 0x7F : 0x08;
    case Key::Enter: return e.ctrl ? '\n' : '\r';
    case Key::Escape: return 0x1B;
    case Key::Tab: return e.ctrl ? 0 : '\t';
    default: return 0;
  }
}

}  // namespace

KeyMessages TranslateKey(const InputEvent& e) {
  KeyMessages m;
  m.vk = e.key == Key::Char ? CharKey(e.text) : VirtualKey(e.key);
  m.ch = TypedChar(e);
  m.sys = e.alt;
  return m;
}

}  // namespace qelt::user
