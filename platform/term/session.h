// The terminal's session with ncursesw, shared by the files of the module that open it, draw
// and read input. Include it after the standard headers: curses.h defines plain names (erase,
// move, refresh, ...) as macros.
#ifndef QELTCFG_PLATFORM_TERM_SESSION_H
#define QELTCFG_PLATFORM_TERM_SESSION_H

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "platform/term/term.h"
#include "platform/user/user.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace qelt::term {

inline constexpr int kRoleCount = static_cast<int>(user::Role::Notice) + 1;

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  std::unique_ptr<Codec> codec;
  bool colour = false;
  std::array<attr_t, kRoleCount> attrs{};
  std::array<short, kRoleCount> pairs{};
  std::string status;
  user::Grid last;
  bool haveFrame = false;
  bool tooSmall = false;
  user::Point origin;
  std::deque<user::InputEvent> pending;
  bool closed = false;
  int emptyReads = 0;
  bool askedSgrMouse = false;
  bool altScreen = false;  // the terminal has a screen of its own for programs (smcup)
  bool byteInput = false;  // the codeset is ASCII: input is read byte by byte

  // terminal.cpp
  bool StartCurses(const char* termName);  // false when newterm fails
  void AskForMouse();
  void EndCurses();
  // look.cpp: the colours and attributes of each role
  void SetUpLook();
  // draw.cpp
  void Draw();
  void DrawNotice(int rows, int cols);
  void DrawStatus(int rows, int cols);
  void DrawCell(int sy, int sx, const ScreenCell& c);
  void Resize();
  // input.cpp: reads what the terminal has sent, queuing its events; false when the input
  // has ended.
  bool ReadInput();
};

}  // namespace qelt::term

#endif
