// The look of each role on the terminal: Windows 3.x's colours where the terminal has colours
// and they are wanted, otherwise attributes that keep the roles apart.
#include <array>
#include <cstdlib>

#include "platform/term/session.h"

namespace qelt::term {
namespace {

// no-color.org: present and not empty.
bool NoColorRequested() {
  const char* env = std::getenv("NO_COLOR");
  return env != nullptr && *env != '\0';
}

}  // namespace

void Terminal::Impl::SetUpLook() {
  // Windows 3.x: a light grey face with black text, a blue caption bar with white text, white
  // fields and lists, the selection white on blue.
  struct Look {
    short fg, bg;
    attr_t extra;
    attr_t mono;
  };
  // COLORS is known once start_color() has run.
  colour = has_colors() && !NoColorRequested() && start_color() == OK && COLORS >= 8 &&
           COLOR_PAIRS > kRoleCount;
  const bool defaults = colour && use_default_colors() == OK;
  // Fields and lists are brighter than the face: bright white where the terminal has it;
  // with eight colours, whose white is the face's grey, the terminal's own colours (black on
  // white in a stock xterm).
  const bool ownColours = COLORS < 16 && defaults;
  const short white = COLORS >= 16 ? 15 : ownColours ? -1 : COLOR_WHITE;
  const short ink = ownColours ? -1 : COLOR_BLACK;
  const std::array<Look, kRoleCount> looks{{
      /* Desktop */ {-1, -1, A_NORMAL, A_NORMAL},
      /* Face */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      /* Caption */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},
      /* Border */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      /* Field */ {ink, white, A_NORMAL, A_NORMAL},
      /* Selected */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE},
      /* Button */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
      // Bold black is grey in xterm and most others (bold brightens colours 0-7), which reads
      // as disabled: the default button's text is blue instead, and without colour both bold
      // and underlined, so that it stands out where either attribute is not drawn.
      /* DefaultButton */ {COLOR_BLUE, COLOR_WHITE, A_BOLD, A_BOLD | A_UNDERLINE},
      /* List */ {ink, white, A_NORMAL, A_NORMAL},
      /* ListSelected */ {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE},
      /* Replacement */ {COLOR_RED, COLOR_WHITE, A_NORMAL, A_DIM},
      /* Disabled */ {ink, white, A_DIM, A_DIM},
      /* Notice */ {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},
  }};
  for (int r = 0; r < kRoleCount; ++r) {
    const Look& look = looks[static_cast<std::size_t>(r)];
    if (!colour) {
      attrs[static_cast<std::size_t>(r)] = look.mono;
      pairs[static_cast<std::size_t>(r)] = 0;
      continue;
    }
    short fg = look.fg, bg = look.bg;
    if (!defaults && fg < 0) fg = COLOR_WHITE, bg = COLOR_BLACK;
    init_pair(static_cast<short>(r + 1), fg, bg);
    attrs[static_cast<std::size_t>(r)] = look.extra;
    pairs[static_cast<std::size_t>(r)] = static_cast<short>(r + 1);
  }
}

}  // namespace qelt::term
