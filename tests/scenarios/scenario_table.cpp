/*
 * Reads the table of scenarios and turns a scenario into the instructions that play it under Wine.
 * ReadTable goes through the file line by line and hands each word of a "do" line to ParseAction,
 * which fills an Action with input events and X key names side by side, or with the target of a
 * click. Errors are gathered with their line numbers instead of ending the reading, so one run
 * shows them all. WinePlan and FileBytes expect a table without errors: they convert file lines
 * again and rely on ReadTable having checked them.
 */
#include "tests/scenarios/scenario_table.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/scenarios/recorded_controls.h"
#include "tests/support/font_set.h"
#include "tests/wine/compare/batch.h"
#include "tests/support/sjis.h"

namespace qelt::scenarios {
namespace {

using user::InputEvent;
using user::Key;

// The keys that the table names, and each as the two runners press it.
struct NamedKey {
  const char* name;
  Key key;
  bool shift;
  bool alt;
  const char* x;  // xdotool's name
  // Last and with a default, so that only the entries that hold Ctrl need to name it.
  bool ctrl = false;
};
constexpr NamedKey kKeys[] = {
    {"Tab", Key::Tab, false, false, "Tab"},
    {"S-Tab", Key::Tab, true, false, "shift+Tab"},
    {"Space", Key::Space, false, false, "space"},
    {"Enter", Key::Enter, false, false, "Return"},
    {"Esc", Key::Escape, false, false, "Escape"},
    {"Up", Key::Up, false, false, "Up"},
    {"Down", Key::Down, false, false, "Down"},
    {"Left", Key::Left, false, false, "Left"},
    {"Right", Key::Right, false, false, "Right"},
    {"PgUp", Key::PageUp, false, false, "Prior"},
    {"PgDn", Key::PageDown, false, false, "Next"},
    {"Home", Key::Home, false, false, "Home"},
    {"End", Key::End, false, false, "End"},
    {"F4", Key::F4, false, false, "F4"},
    {"BS", Key::Backspace, false, false, "BackSpace"},
    {"Del", Key::Delete, false, false, "Delete"},
    {"S-Left", Key::Left, true, false, "shift+Left"},
    {"S-Right", Key::Right, true, false, "shift+Right"},
    {"S-Home", Key::Home, true, false, "shift+Home"},
    {"S-End", Key::End, true, false, "shift+End"},
    {"S-Del", Key::Delete, true, false, "shift+Delete"},
    {"S-Ins", Key::Insert, true, false, "shift+Insert"},
    {"C-Ins", Key::Insert, false, false, "ctrl+Insert", true},
    {"A-Down", Key::Down, false, true, "alt+Down"},
    {"A-Up", Key::Up, false, true, "alt+Up"},
    {"A-F4", Key::F4, false, true, "alt+F4"},
    {"A-Space", Key::Space, false, true, "alt+space"},
};

// The X key that types a character of type:TEXT, key by key as a keyboard types it
// (xdotool's "type" remaps keys on the way); empty for one the table cannot type.
std::string TypedKey(char c) {
  // The cast matters: isalnum is undefined for a negative char, which a byte of 0x80 or above can
  // be.
  if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
  switch (c) {
    case '?': return "question";
    case '-': return "minus";
    case '+': return "plus";
    case ' ': return "space";
    case ',': return "comma";
    default: return {};
  }
}

// The controls that can be clicked are those whose visibility the record holds; another number in
// the table is an error.
bool IsControl(int id) {
  for (int recorded : kRecordedShowable)
    if (recorded == id) return true;
  return false;
}

std::optional<int> Number(const std::string& text) {
  // Digits only, so a sign or a space is refused, and at most six of them, so that stoi cannot
  // overflow: 999999 is the largest result.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

std::optional<Action> ParseClick(Action a, std::string& error) {
  // a.name holds the whole word, and "click:" is six characters long: "click:1102:arrow" leaves
  // "1102:arrow".
  const std::string target = a.name.substr(6);
  if (target == "blank") {  // the help line's text, where a click does nothing but close a list
    a.kind = Action::Kind::Click;
    a.control = IDC_HELP_LINE;
    return a;
  }
  if (target.rfind("list:", 0) == 0) {
    const auto row = Number(target.substr(5));
    // The comma operator sets the message first and then yields nullopt as the returned value; the
    // other refusals here use the same form.
    if (!row) return error = "click:list: takes a row number", std::nullopt;
    a.kind = Action::Kind::ClickRow;
    a.row = *row;
    return a;
  }
  const std::size_t colon = target.find(':');
  // Without a colon, npos makes substr take the whole target.
  const auto id = Number(target.substr(0, colon));
  if (!id || !IsControl(*id)) return error = "click: takes the number of one of the dialog's controls", std::nullopt;
  a.control = static_cast<std::int16_t>(*id);
  a.kind = Action::Kind::Click;
  if (colon == std::string::npos) return a;
  if (target.substr(colon + 1) != "arrow") return error = "a click ends with :arrow or nothing", std::nullopt;
  a.kind = Action::Kind::ClickArrow;
  return a;
}

// A file's line as its bytes: its text in Shift-JIS, but \xNN the byte NN as it stands (a NUL,
// a byte-order mark, bytes of UTF-8) and \\ a backslash; nullopt with `error` for a line that
// has no such form.
std::optional<std::string> LineBytes(const std::string& line, std::string& error) {
  // `text` gathers characters still to be converted, `out` finished bytes. They are kept apart so
  // that a byte given as \xNN does not pass through the conversion.
  std::string out, text;
  try {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 2, "\\x") == 0) {
        // Cannot run past the end, since two characters matched at i; a line that ends in \x4
        // gives one digit and is refused below.
        const std::string hex = line.substr(i + 2, 2);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return error = "\\x takes two hex digits", std::nullopt;
        // The text before the byte is converted and added first, which keeps the order: a\x00b
        // becomes a, the byte 00, b.
        out += testing::Sjis(text) + static_cast<char>(std::stoi(hex, nullptr, 16));
        text.clear();
        // Three here and one from the loop pass over the four characters of \xNN.
        i += 3;
      } else if (line.compare(i, 2, "\\\\") == 0) {
        // Both characters are used up at once, so \\x41 is the text \x41 and not the byte 41. A
        // single backslash before another character stands for itself.
        text += '\\';
        ++i;
      } else {
        text += line[i];
      }
    }
    return out + testing::Sjis(text);
  } catch (const std::exception& e) {
    error = e.what();  // a text with no form in Shift-JIS
    return std::nullopt;
  }
}

}  // namespace

// Tries the named keys first, then type:, a letter with Alt or Ctrl, and click:. The word itself
// becomes the action's name, which WinePlan writes as the name of the step. On nullopt `error`
// says why.
std::optional<Action> ParseAction(const std::string& word, std::string& error) {
  Action a;
  a.name = word;
  for (const NamedKey& k : kKeys) {
    if (word != k.name) continue;
    a.events = {InputEvent::Press(k.key, k.shift, k.alt, k.ctrl)};
    a.xKeys = {k.x};
    return a;
  }
  // "type:" with nothing after it fails this test and ends as an action of no kind.
  if (word.rfind("type:", 0) == 0 && word.size() > 5) {
    for (char c : word.substr(5)) {
      const std::string x = TypedKey(c);
      // One character without a key refuses the whole word, so no part of a text is typed.
      if (x.empty()) return error = std::string("type: cannot type '") + c + "'", std::nullopt;
      a.events.push_back(InputEvent::Char(std::string(1, c)));
      a.xKeys.push_back(x);
    }
    return a;
  }
  // "A-n" becomes the character n with Alt, and "alt+n" for X. Names such as "A-Up" are longer and
  // were found in kKeys above.
  if (word.size() == 3 && (word[0] == 'A' || word[0] == 'C') && word[1] == '-' &&
      std::islower(static_cast<unsigned char>(word[2]))) {
    InputEvent e = InputEvent::Char(word.substr(2), word[0] == 'A');
    e.ctrl = word[0] == 'C';
    a.events = {e};
    a.xKeys = {(word[0] == 'A' ? "alt+" : "ctrl+") + word.substr(2)};
    return a;
  }
  if (word.rfind("click:", 0) == 0) return ParseClick(std::move(a), error);
  error = "an action of no kind";
  return std::nullopt;
}

Table ReadTable(const std::filesystem::path& path) {
  Table table;
  std::ifstream in(path);
  // Reading then yields no lines, and the table comes back with this error and no scenarios.
  if (!in) table.errors.push_back(path.string() + ": cannot be read");
  int number = 0;
  // Captures `number` by reference, so a message names the line being read at the time of the
  // call.
  auto fail = [&](const std::string& what) {
    table.errors.push_back(path.string() + ":" + std::to_string(number) + ": " + what);
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    // Counted from the start of the line, not from `first`: an indented instruction gets an empty
    // word and is reported as an error.
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // Only one space is taken off, so a file's line keeps further spaces at its start.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "scenario") {
      if (rest.empty() || rest.find_first_of(" /\\") != std::string::npos) fail("a scenario's name is one word");
      // Added even when its name was refused, so that the lines below it are not attached to the
      // scenario before.
      table.scenarios.push_back({rest, number, std::nullopt, std::nullopt, {}});
    } else if (table.scenarios.empty()) {
      fail("a line before the first scenario: " + line);
    } else if (word == "ini" || word == "winini") {
      auto& lines = word == "ini" ? table.scenarios.back().ini : table.scenarios.back().winIni;
      // The first such line creates the file; without one the optional stays empty, which means no
      // file, not an empty one.
      if (!lines) lines.emplace();
      lines->push_back(rest);
      std::string error;
      // The bytes are thrown away here: the conversion runs only to report a bad line with its
      // number.
      if (!LineBytes(rest, error)) fail(word + " " + rest + ": " + error);
    } else if (word == "do") {
      std::istringstream words(rest);
      for (std::string w; words >> w;) {
        std::string error;
        if (auto action = ParseAction(w, error)) table.scenarios.back().actions.push_back(std::move(*action));
        else fail(w + ": " + error);
      }
    } else {
      fail("a line of no kind: " + line);
    }
  }
  return table;
}

std::filesystem::path TablePath() {
  const char* tried = std::getenv("QELTCFG_SCENARIO_TABLE");
  // A variable that is set but empty counts as not set.
  if (tried != nullptr && *tried != '\0') return tried;
  return std::filesystem::path(QELTCFG_SOURCE_DIR) / "tests/scenarios/scenarios.txt";
}

std::string FileBytes(const std::vector<std::string>& lines) {
  std::string out, error;
  // value() throws for a line that LineBytes refuses. The last line gets its CR LF too, and no
  // lines give an empty file.
  for (const std::string& line : lines) out += LineBytes(line, error).value() + "\r\n";
  return out;
}

std::vector<std::filesystem::path> ScenarioFonts() {
  return testing::FontPaths({"DejaVuSans", "DejaVuSansMono", "DejaVuSerif", "IPAGothic", "NimbusSans"});
}

std::vector<std::string> WinePlan(const Scenario& s) {
  std::vector<std::string> plan = {"scenario " + s.name};
  if (s.ini) plan.push_back("file QELT.INI " + compare::Word(FileBytes(*s.ini)));
  // Wine keeps a WIN.INI of its own: an empty one has no [FontSubstitutes], as none.
  plan.push_back("file win.ini " + compare::Word(FileBytes(s.winIni.value_or(std::vector<std::string>{}))));
  for (const Action& a : s.actions) {
    // One step line for each action, however many keys it has: "type:ab" gives "step type:ab",
    // "key a" and "key b", and so one record after both keys.
    plan.push_back("step " + a.name);
    switch (a.kind) {
      case Action::Kind::Keys:
        for (const std::string& x : a.xKeys) plan.push_back("key " + x);
        break;
      case Action::Kind::Click: plan.push_back("click " + std::to_string(a.control)); break;
      case Action::Kind::ClickArrow: plan.push_back("click-arrow " + std::to_string(a.control)); break;
      case Action::Kind::ClickRow: plan.push_back("click-row " + std::to_string(a.row)); break;
    }
  }
  return plan;
}

}  // namespace qelt::scenarios
