// A Screen for tests: replays a script of input events, and of checks to run between them,
// and keeps every frame it is shown. When the script is used up it answers Close, as a
// terminal whose input has ended. A script that is not used up when the screen goes fails the
// test: the dialog ended before some of its events, and the checks among them never ran
// (unless the test says that it may, MayEndEarly).
#ifndef QELTCFG_PLATFORM_USER_TESTING_SCRIPTED_SCREEN_H
#define QELTCFG_PLATFORM_USER_TESTING_SCRIPTED_SCREEN_H

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/user/user.h"

namespace qelt::user::testing {

class ScriptedScreen : public Screen {
 public:
  using Action = std::function<void()>;

  // Sets itself as the screen for its lifetime.
  ScriptedScreen() : previous_(GetScreen()) { SetScreen(this); }
  ~ScriptedScreen() override {
    SetScreen(previous_);
    if (!steps_.empty() && !mayEndEarly_) {
      ADD_FAILURE() << steps_.size()
                    << " steps of the script were never played: the dialog ended first";
    }
  }
  ScriptedScreen(const ScriptedScreen&) = delete;
  ScriptedScreen& operator=(const ScriptedScreen&) = delete;

  ScriptedScreen& Send(InputEvent e) {
    steps_.emplace_back(std::move(e));
    return *this;
  }
  ScriptedScreen& Press(Key k, bool shift = false, bool alt = false) {
    return Send(InputEvent::Press(k, shift, alt));
  }
  // Each Shift-JIS character of the text as a Char event.
  ScriptedScreen& Type(std::string_view sjis) {
    for (std::size_t i = 0; i < sjis.size();) {
      const auto c = static_cast<unsigned char>(sjis[i]);
      const std::size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) &&
                                    i + 1 < sjis.size()
                                ? 2
                                : 1;
      Send(InputEvent::Char(sjis.substr(i, n)));
      i += n;
    }
    return *this;
  }
  ScriptedScreen& Click(Point at) {
    Send(InputEvent::Mouse(MouseAction::Press, at));
    return Send(InputEvent::Mouse(MouseAction::Release, at));
  }
  // For a script written for more than one outcome: the steps that the dialog ends before are
  // dropped without a failure.
  ScriptedScreen& MayEndEarly() {
    mayEndEarly_ = true;
    return *this;
  }
  // Runs when the dialog next waits for input, with the state the events before it left.
  ScriptedScreen& Then(Action action) {
    steps_.emplace_back(std::move(action));
    return *this;
  }

  void Present(const Grid& frame) override { frames_.push_back(frame); }

  InputEvent WaitInput() override {
    ++waits_;
    while (!steps_.empty()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (auto* action = std::get_if<Action>(&step)) {
        (*action)();
        continue;
      }
      return std::get<InputEvent>(std::move(step));
    }
    ++closesAfterEnd_;
    return InputEvent::CloseRequest();
  }

  const std::vector<Grid>& frames() const { return frames_; }
  // The last frame shown; an empty grid before any.
  const Grid& last() const {
    static const Grid none;
    return frames_.empty() ? none : frames_.back();
  }
  bool finished() const { return steps_.empty(); }
  // How many times the script was already used up when input was asked for.
  int closesAfterEnd() const { return closesAfterEnd_; }
  int waits() const { return waits_; }

 private:
  using Step = std::variant<InputEvent, Action>;
  std::deque<Step> steps_;
  std::vector<Grid> frames_;
  Screen* previous_ = nullptr;
  int closesAfterEnd_ = 0;
  bool mayEndEarly_ = false;
  int waits_ = 0;
};

// The cell where the Shift-JIS text begins in the grid, searching row by row; nullopt when it
// is not shown. A double-byte character is matched with the cell that holds it.
inline std::optional<Point> FindText(const Grid& grid, std::string_view sjis) {
  for (int y = 0; y < grid.height(); ++y) {
    std::string row;
    std::vector<int> columns;  // the cell of each byte of `row`
    for (int x = 0; x < grid.width(); ++x) {
      const Cell& cell = grid.at(x, y);
      if (cell.glyph == Glyph::WideTail) continue;  // covered by the character to its left
      if (cell.glyph != Glyph::Text) {
        row.push_back('\0');
        columns.push_back(x);
        continue;
      }
      for (int k = 0; k < cell.length; ++k) {
        row.push_back(cell.text[k]);
        columns.push_back(x);
      }
    }
    for (std::size_t at = row.find(sjis); at != std::string::npos; at = row.find(sjis, at + 1)) {
      // Only a match that starts on a character of its own, not on a trail byte.
      if (at == 0 || columns[at - 1] != columns[at]) return Point{columns[at], y};
    }
  }
  return std::nullopt;
}

}  // namespace qelt::user::testing

#endif  // QELTCFG_PLATFORM_USER_TESTING_SCRIPTED_SCREEN_H
