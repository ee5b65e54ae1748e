// Reading input: waiting on the terminal and the signals' self-pipe, and turning what ncurses
// read into the user module's input events.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/term/session.h"
#include "platform/term/signals.h"

namespace qelt::term {
namespace {

// The mouse reports behind one KEY_MOUSE, oldest first: reports that arrive together (a quick
// tap) queue up behind it, and getmouse hands out the newest first.
void TakeMouseReports(std::vector<RawInput>& raw) {
  std::vector<RawInput> batch;
  MEVENT m;
  while (getmouse(&m) == OK) {
    batch.push_back(RawInput::Mouse(m.x, m.y, static_cast<std::uint32_t>(m.bstate)));
  }
  raw.insert(raw.end(), batch.rbegin(), batch.rend());
}

// Everything ncurses has to give now, as it gave it.
std::vector<RawInput> ReadRaw(bool byteInput) {
  std::vector<RawInput> raw;
  for (;;) {
    wint_t wc;
    int got;
    if (byteInput) {
      // In ASCII every byte is a character of its own; wget_wch would drop those above 0x7F,
      // which a stock xterm sends for Alt+letter (the letter with the eighth bit set).
      const int c = wgetch(stdscr);
      if (c == ERR) break;
      got = c >= KEY_MIN ? KEY_CODE_YES : OK;
      wc = static_cast<wint_t>(c);
    } else {
      got = wget_wch(stdscr, &wc);
      if (got == ERR) break;
    }
    if (got != KEY_CODE_YES) {
      raw.push_back(RawInput::Char(static_cast<std::uint32_t>(wc)));
    } else if (wc == KEY_MOUSE) {
      TakeMouseReports(raw);
    } else {
      std::string name;
      if (static_cast<int>(wc) > KEY_MAX) {
        const char* n = keyname(static_cast<int>(wc));
        if (n != nullptr) name = n;
      }
      raw.push_back(RawInput::Code(static_cast<std::uint32_t>(wc), std::move(name)));
    }
  }
  return raw;
}

}  // namespace

bool Terminal::Impl::ReadInput() {
  const std::vector<RawInput> raw = ReadRaw(byteInput);
  if (raw.empty()) {
    // Readable with nothing to read, again and again, is a terminal that has gone.
    return ++emptyReads < 100;
  }
  emptyReads = 0;
  Decoded d = DecodeInputs(raw, origin, haveFrame && !tooSmall ? &last : nullptr, *codec);
  for (auto& e : d.events) {
    // While only the notice shows, keys would act unseen; Esc (Cancel) still works.
    if (tooSmall && !(e.kind == user::InputEvent::Kind::Key && e.key == user::Key::Escape)) {
      continue;
    }
    pending.push_back(std::move(e));
  }
  if (d.resize) Resize();
  return true;
}

user::InputEvent Terminal::WaitInput() {
  Impl& im = *impl_;
  for (;;) {
    if (im.closed) return user::InputEvent::CloseRequest();
    if (!im.pending.empty()) {
      user::InputEvent e = std::move(im.pending.front());
      im.pending.pop_front();
      return e;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {internal::SignalPipe(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      im.closed = true;
      continue;
    }
    // Keys first: what was typed while the notice showed is decoded (and dropped) as the
    // screen was then, before a resize that came with it shows the dialog again.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      if (!im.ReadInput() || (fds[0].revents & (POLLNVAL | POLLERR))) im.closed = true;
      if ((fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) im.closed = true;
    }
    if (fds[1].revents & POLLIN) {
      unsigned char sig;
      while (read(internal::SignalPipe(), &sig, 1) == 1) {
        if (sig == SIGWINCH || sig == SIGCONT) {
          im.Resize();
        } else {
          im.closed = true;  // Ctrl+C, Ctrl+\, kill, hang-up: Cancel
        }
      }
    }
  }
}

}  // namespace qelt::term
