// The terminal module alone in a pseudo-terminal, for what the program never does on purpose:
//   terminal_helper overflow   opens the terminal, shows a frame, then overflows its stack
//   terminal_helper handed-over-overflow   the same with the terminal opened on a thread that
//                              ends and handed over to the main thread, as the program does
//   terminal_helper twice      opens the terminal, then tries to open it a second time and
//                              prints the answer after giving the terminal back
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/term/term.h"
#include "platform/user/user.h"

namespace {

// Deep enough for any stack limit; the volatile buffer keeps each frame from being optimised
// away or turned into a loop.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  qelt::term::OpenError error;
  std::unique_ptr<qelt::term::Terminal> terminal;
  if (mode == "handed-over-overflow") {
    std::thread opening([&] {
      terminal = qelt::term::Terminal::Open({"terminal helper", "helper"}, &error);
      if (terminal) terminal->LeaveThisThread();
    });
    opening.join();
    if (terminal) terminal->TakeOnThisThread();
  } else {
    terminal = qelt::term::Terminal::Open({"terminal helper", "helper"}, &error);
  }
  if (!terminal) {
    std::fprintf(stderr, "cannot open: %s\n", error.message.c_str());
    return 2;
  }
  qelt::user::Grid frame(20, 3, qelt::user::Role::Face);
  frame.PutText(1, 1, "helper ready", 18, qelt::user::Role::Face);
  terminal->Present(frame);
  if (mode == "overflow" || mode == "handed-over-overflow") return Recurse(0);
  if (mode == "twice") {
    qelt::term::OpenError second;
    const bool opened = qelt::term::Terminal::Open({"again", "again"}, &second) != nullptr;
    terminal.reset();
    std::printf("second open: %s\n", opened ? "opened" : second.message.c_str());
    return 0;
  }
  return 1;
}
