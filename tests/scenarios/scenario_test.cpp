// The dialog's scenarios (scenarios.txt) on the stand-in, headless: WinMain runs the real
// dialog procedure over the platform, the fonts are the table's fixed set through fontconfig,
// and after opening and after every action the same state is recorded that the Wine runner
// (run_wine.py) reads from qeltcfg.exe under Wine. Each record is then compared with Wine's:
// the fresh ones of QELTCFG_WINE_RECORDS when that names a directory (CI's Wine stage), else
// the ones recorded under Wine and kept beside the table (wine-records/). A difference fails
// unless tests/wine/differences.txt lists it as deliberate (area "dialog").
#include <fnmatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/config_dialog.h"
#include "dialog/resource.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "tests/support/program_module.h"
#include "tests/support/sjis.h"
#include "tests/support/focused_control.h"
#include "tests/support/font_set.h"
#include "tests/support/temp_windir.h"

namespace {

namespace fs = std::filesystem;
using qelt::user::InputEvent;
using qelt::user::Key;
using qelt::user::MouseAction;
using qelt::user::Point;
using qelt::user::Rect;

const fs::path kSource = QELTCFG_SOURCE_DIR;
// QELTCFG_SCENARIO_TABLE may name another table, to try a scenario out.
const fs::path kTable = std::getenv("QELTCFG_SCENARIO_TABLE") != nullptr
                            ? fs::path(std::getenv("QELTCFG_SCENARIO_TABLE"))
                            : kSource / "tests/scenarios/scenarios.txt";
const fs::path kKeptWineRecords = kSource / "tests/scenarios/wine-records";
const fs::path kDifferences = kSource / "tests/wine/differences.txt";

// ---- The table -------------------------------------------------------------------------------

struct Scenario {
  std::string name;
  std::optional<std::vector<std::string>> ini, winIni;  // lines, UTF-8
  std::vector<std::string> actions;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::vector<Scenario> ReadTable() {
  std::vector<Scenario> table;
  std::ifstream in(kTable);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "scenario") {
      table.push_back({rest, std::nullopt, std::nullopt, {}});
    } else if (!table.empty() && (word == "ini" || word == "winini")) {
      auto& lines = word == "ini" ? table.back().ini : table.back().winIni;
      if (!lines) lines.emplace();
      lines->push_back(rest);
    } else if (!table.empty() && word == "do") {
      std::istringstream actions(rest);
      for (std::string a; actions >> a;) table.back().actions.push_back(a);
    } else {
      ADD_FAILURE() << kTable << ": a line of no kind: " << line;
    }
  }
  return table;
}

// A line's bytes: its text in Shift-JIS, but \xNN the byte NN as it stands (a NUL, a byte-order
// mark, bytes of UTF-8) and \\ a backslash.
std::string LineBytes(const std::string& line) {
  std::string out, text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      out += qelt::testing::Sjis(text);
      text.clear();
      out += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else {
      text += line[i];
    }
  }
  return out + qelt::testing::Sjis(text);
}

std::string FileBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += LineBytes(line) + "\r\n";
  return out;
}

// ---- Records ---------------------------------------------------------------------------------

// A text as the records hold it: UTF-8, control bytes as \xNN, '|' and '\' after a '\'.
std::string RecordText(std::string_view sjis) {
  std::string out;
  char hex[8];
  for (const char c : qelt::testing::Utf8FromSjis(sjis)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      if (c == '|' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

// A file's bytes on one line: printable ASCII as it is, CR and LF as \r and \n, '\' doubled,
// every other byte as \xNN.
std::string RecordBytes(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') out += "\\\\";
    else if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b >= 0x20 && b < 0x7F) out += c;
    else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

constexpr int16_t kCombos[] = {IDC_BASE_FACE, IDC_BASE_SIZE, IDC_NEW_FACE, IDC_NEW_SIZE};
constexpr int16_t kButtons[] = {IDC_AUTO_SELECT, IDC_LANG_AUTO, IDC_LANG_JAPANESE, IDC_LANG_ENGLISH};
constexpr int16_t kShowable[] = {IDOK, IDCANCEL, IDC_AUTO_SELECT, IDC_BASE_FACE, IDC_BASE_SIZE,
                                 IDC_NEW_FACE, IDC_NEW_SIZE, IDC_BASE_FACE_LABEL,
                                 IDC_BASE_POINT_LABEL, IDC_NEW_FACE_LABEL, IDC_NEW_POINT_LABEL,
                                 IDC_LANG_AUTO, IDC_LANG_JAPANESE, IDC_LANG_ENGLISH, IDC_HELP_LINE};

std::string WindowText(HWND hwnd) {
  char buffer[1024] = {};
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

// The dialog's state, line by line, as dialog_probe.exe reads it under Wine.
std::vector<std::string> StateOf(HWND dlg) {
  std::vector<std::string> lines;
  lines.push_back("focus " + std::to_string(GetDlgCtrlID(qelt::testing::FocusedControl())));
  for (int16_t id : kCombos) {
    const HWND c = GetDlgItem(dlg, id);
    lines.push_back("combo " + std::to_string(id) +
                    " open=" + std::to_string(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0) +
                    " sel=" + std::to_string(static_cast<int16_t>(SendMessage(c, CB_GETCURSEL, 0, 0))) +
                    " text=" + RecordText(WindowText(c)));
    std::string items = "items " + std::to_string(id) + " ";
    const LRESULT n = SendMessage(c, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[128] = {};
      SendMessage(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (i > 0) items += '|';
      items += RecordText(text);
    }
    lines.push_back(items);
    qelt::user::ListView view;
    if (SendMessage(c, qelt::user::kMsgGetListView, 0, reinterpret_cast<LPARAM>(&view)) != 0) {
      lines.push_back("list " + std::to_string(id) + " top=" + std::to_string(view.top) +
                      " rows=" + std::to_string(view.rows) + " bar=" + (view.scrollBar ? "1" : "0"));
    }
  }
  std::string check = "check";
  for (int16_t id : kButtons) {
    check += " " + std::to_string(id) + "=" + std::to_string(IsDlgButtonChecked(dlg, id));
  }
  lines.push_back(check);
  std::string shown = "shown";
  for (int16_t id : kShowable) {
    if (IsWindowVisible(GetDlgItem(dlg, id))) shown += " " + std::to_string(id);
  }
  lines.push_back(shown);
  lines.push_back("help " + RecordText(WindowText(GetDlgItem(dlg, IDC_HELP_LINE))));
  return lines;
}

// ---- Playing a scenario ------------------------------------------------------------------------

// The screen of a scenario: it turns each action into input when the dialog asks for it, so
// that a click can aim at where the control stands then, and records the state before each.
class ScenarioScreen : public qelt::user::Screen {
 public:
  explicit ScenarioScreen(const Scenario& s) : scenario_(s), previous_(qelt::user::GetScreen()) {
    qelt::user::SetScreen(this);
  }
  ~ScenarioScreen() override { qelt::user::SetScreen(previous_); }

  void Present(const qelt::user::Grid&) override {}

  InputEvent WaitInput() override {
    if (pending_.empty()) {
      HWND dlg = Dialog();
      if (dlg != 0) {
        record_.push_back("step " + stepName_);
        for (std::string& line : StateOf(dlg)) record_.push_back(std::move(line));
      }
      if (next_ >= scenario_.actions.size()) {
        stepName_.clear();
        ended_ = true;
        return InputEvent::CloseRequest();  // the runner ends what is left open, as Cancel
      }
      stepName_ = scenario_.actions[next_++];
      pending_ = EventsFor(stepName_, dlg);
    }
    InputEvent e = pending_.front();
    pending_.erase(pending_.begin());
    return e;
  }

  // After the dialog has ended: the step that ended it, if any.
  std::vector<std::string> Finish() {
    if (!ended_ && !stepName_.empty()) {
      record_.push_back("step " + stepName_);
      record_.push_back("none");
    }
    return record_;
  }

 private:
  static HWND Dialog() { return qelt::testing::FocusedDialog(); }

  static Point Middle(HWND control) {
    const Rect r = qelt::user::GetWindowRect(control);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }

  static std::vector<InputEvent> Click(Point at) {
    return {InputEvent::Mouse(MouseAction::Press, at), InputEvent::Mouse(MouseAction::Release, at)};
  }

  std::vector<InputEvent> EventsFor(const std::string& a, HWND dlg) {
    static const std::map<std::string, InputEvent> keys = {
        {"Tab", InputEvent::Press(Key::Tab)},         {"S-Tab", InputEvent::Press(Key::Tab, true)},
        {"Space", InputEvent::Press(Key::Space)},     {"Enter", InputEvent::Press(Key::Enter)},
        {"Esc", InputEvent::Press(Key::Escape)},      {"Up", InputEvent::Press(Key::Up)},
        {"Down", InputEvent::Press(Key::Down)},       {"Left", InputEvent::Press(Key::Left)},
        {"Right", InputEvent::Press(Key::Right)},     {"PgUp", InputEvent::Press(Key::PageUp)},
        {"PgDn", InputEvent::Press(Key::PageDown)},   {"Home", InputEvent::Press(Key::Home)},
        {"End", InputEvent::Press(Key::End)},         {"F4", InputEvent::Press(Key::F4)},
        {"BS", InputEvent::Press(Key::Backspace)},    {"Del", InputEvent::Press(Key::Delete)},
        {"A-Down", InputEvent::Press(Key::Down, false, true)},
        {"A-Up", InputEvent::Press(Key::Up, false, true)},
        {"A-F4", InputEvent::Press(Key::F4, false, true)},
        {"A-Space", InputEvent::Press(Key::Space, false, true)},
    };
    if (const auto key = keys.find(a); key != keys.end()) return {key->second};
    if (a.rfind("type:", 0) == 0) {
      std::vector<InputEvent> typed;
      for (char c : a.substr(5)) typed.push_back(InputEvent::Char(std::string(1, c)));
      return typed;
    }
    if (a.size() == 3 && (a[0] == 'A' || a[0] == 'C') && a[1] == '-') {
      InputEvent e = InputEvent::Char(a.substr(2), a[0] == 'A');
      e.ctrl = a[0] == 'C';
      return {e};
    }
    if (a == "click:blank") return Click(Middle(GetDlgItem(dlg, IDC_HELP_LINE)));
    if (a.rfind("click:list:", 0) == 0) {
      const int row = std::stoi(a.substr(11));
      for (int16_t id : kCombos) {
        Rect list;
        if (SendDlgItemMessage(dlg, id, qelt::user::kMsgGetPopupRect, 0,
                               reinterpret_cast<LPARAM>(&list)) != 0) {
          return Click({list.x + 1, list.y + 1 + row});
        }
      }
      ADD_FAILURE() << a << ": no list is open";
      return {};
    }
    if (a.rfind("click:", 0) == 0) {
      const std::size_t colon = a.find(':', 6);
      const auto id = static_cast<int16_t>(std::stoi(a.substr(6, colon - 6)));
      const HWND control = GetDlgItem(dlg, id);
      const Rect r = qelt::user::GetWindowRect(control);
      if (colon != std::string::npos && a.substr(colon + 1) == "arrow") return Click({r.right() - 2, r.y});
      // A combo box's field (a control that takes characters), away from its drop button.
      if ((SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) != 0) {
        return Click({r.x + (r.width - 2) / 2, r.y});
      }
      return Click(Middle(control));
    }
    ADD_FAILURE() << "an action of no kind: " << a;
    return {};
  }

  const Scenario& scenario_;
  qelt::user::Screen* previous_;
  std::vector<InputEvent> pending_;
  std::size_t next_ = 0;
  std::string stepName_ = "open";
  bool ended_ = false;
  std::vector<std::string> record_;
};

// The table's fixed font set, seen through a fontconfig of its own.
qelt::testing::FontSet TableFonts() {
  return qelt::testing::FontSet{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                                "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                                "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"};
}

std::vector<std::string> Play(const Scenario& s) {
  qelt::testing::TempWindir windir("qeltcfg-scenario-");
  if (s.ini) windir.Write("QELT.INI", FileBytes(*s.ini));
  if (s.winIni) windir.Write("WIN.INI", FileBytes(*s.winIni));
  qelt::user::ResetWindowsForTesting();
  g_lastHelpId = 0;
  std::vector<std::string> record = {"scenario " + s.name};
  {
    ScenarioScreen screen(s);
    const int16_t exitCode = WinMain(qelt::testing::kProgramInstance, 0, const_cast<LPSTR>(""), 1);
    for (std::string& line : screen.Finish()) record.push_back(std::move(line));
    record.push_back("exit " + std::to_string(exitCode));
  }
  record.push_back("ini " + (windir.Exists("QELT.INI") ? RecordBytes(windir.Read("QELT.INI")) : "(none)"));
  qelt::user::ResetWindowsForTesting();
  return record;
}

// ---- Comparing with Wine ---------------------------------------------------------------------

struct Deliberate {
  std::string name;  // SCENARIO/FIELD, with * and ? as in file names; or a named rule
  std::string reason;
  mutable int used = 0;
};

std::vector<Deliberate> ReadDifferences() {
  std::vector<Deliberate> out;
  std::ifstream in(kDifferences);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    if (line.substr(0, tab1) != "dialog") continue;
    out.push_back({line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return out;
}

const Deliberate* Listed(const std::vector<Deliberate>& listed, const std::string& what) {
  for (const Deliberate& d : listed) {
    if (fnmatch(d.name.c_str(), what.c_str(), 0) == 0) return &d;
  }
  return nullptr;
}

// A record as steps, each its lines by key ("focus", "combo 1102", "items 1102", ...).
struct Step {
  std::string name;
  std::vector<std::pair<std::string, std::string>> lines;
};

std::string KeyOf(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  if (word == "combo" || word == "items" || word == "list") return line.substr(0, line.find(' ', space + 1));
  return word;
}

std::vector<Step> Steps(const std::vector<std::string>& record) {
  std::vector<Step> steps(1, Step{"(start)", {}});
  for (const std::string& line : record) {
    if (line.rfind("step ", 0) == 0) {
      steps.push_back({line.substr(5), {}});
    } else {
      steps.back().lines.emplace_back(KeyOf(line), line);
    }
  }
  return steps;
}

std::vector<std::string> Split(const std::string& items) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == '\\' && i + 1 < items.size()) {
      out.back() += items.substr(i, 2);
      ++i;
    } else if (items[i] == '|') {
      out.emplace_back();
    } else {
      out.back() += items[i];
    }
  }
  return out;
}

// Wine reports a Japanese face in the ANSI character set as well, so its base list holds the
// faces of the specified list too (tests/wine/differences.txt says why the stand-in does not).
// With that rule listed, those faces are taken out of Wine's base list, its selection's index
// counted without them; where the list scrolls to depends on how many items it has, so the
// open base list's first row and scroll bar are then compared on neither side.
bool DropJapaneseFacesFromTheBaseList(Step& step) {
  std::vector<std::string> japanese;
  for (auto& [key, line] : step.lines) {
    if (key == "items 1104") japanese = Split(line.substr(std::string("items 1104 ").size()));
  }
  std::vector<bool> dropped;
  for (auto& [key, line] : step.lines) {
    if (key != "items 1102") continue;
    const std::vector<std::string> items = Split(line.substr(std::string("items 1102 ").size()));
    std::string kept = "items 1102 ";
    bool first = true;
    for (const std::string& item : items) {
      const bool drop = item != "?" && std::find(japanese.begin(), japanese.end(), item) != japanese.end();
      dropped.push_back(drop);
      if (drop) continue;
      kept += (first ? "" : "|") + item;
      first = false;
    }
    line = kept;
  }
  for (auto& [key, line] : step.lines) {
    if (key != "combo 1102") continue;
    const std::size_t at = line.find(" sel=") + 5;
    const std::size_t end = line.find(' ', at);
    const int sel = std::stoi(line.substr(at, end - at));
    if (sel < 0 || sel >= static_cast<int>(dropped.size())) continue;
    int before = 0;
    for (int i = 0; i < sel; ++i) before += dropped[static_cast<std::size_t>(i)] ? 1 : 0;
    line = line.substr(0, at) +
           (dropped[static_cast<std::size_t>(sel)] ? "(a Japanese face)" : std::to_string(sel - before)) +
           line.substr(end);
  }
  return std::find(dropped.begin(), dropped.end(), true) != dropped.end();
}

struct Comparison {
  std::vector<std::string> failures;
  std::vector<std::string> deliberate;
};

Comparison Compare(const std::string& scenario, const std::vector<std::string>& standIn,
                   const std::vector<std::string>& wine, const std::vector<Deliberate>& listed) {
  Comparison out;
  std::vector<Step> ours = Steps(standIn), theirs = Steps(wine);
  const Deliberate* dropJapanese = Listed(listed, "japanese-faces-in-the-base-list");
  if (dropJapanese) {
    bool any = false;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      if (!DropJapaneseFacesFromTheBaseList(theirs[i])) continue;
      any = true;
      auto isBaseList = [](const auto& keyed) { return keyed.first == "list 1102"; };
      std::erase_if(theirs[i].lines, isBaseList);
      if (i < ours.size()) std::erase_if(ours[i].lines, isBaseList);
    }
    if (any) ++dropJapanese->used;
  }
  auto note = [&](const std::string& field, const std::string& what) {
    if (const Deliberate* d = Listed(listed, scenario + "/" + field)) {
      ++d->used;
      out.deliberate.push_back(what + "\n    deliberate: " + d->reason);
    } else {
      out.failures.push_back(what);
    }
  };
  const std::size_t n = std::max(ours.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= ours.size() || i >= theirs.size()) {
      note("steps", "the stand-in recorded " + std::to_string(ours.size() - 1) + " steps, Wine " +
                        std::to_string(theirs.size() - 1));
      break;
    }
    const Step& a = ours[i];
    const Step& b = theirs[i];
    const std::string where = "step " + std::to_string(i) + " (" + a.name + ")";
    if (a.name != b.name) {
      note("steps", where + ": Wine's step is " + b.name);
      break;
    }
    std::map<std::string, std::string> mine(a.lines.begin(), a.lines.end());
    std::map<std::string, std::string> wines(b.lines.begin(), b.lines.end());
    for (const auto& [key, line] : wines) mine.try_emplace(key, "(nothing)");
    for (const auto& [key, line] : mine) {
      const auto other = wines.find(key);
      const std::string theirsLine = other == wines.end() ? "(nothing)" : other->second;
      if (line == theirsLine) continue;
      note(key, where + ", " + key + ":\n    stand-in: " + line + "\n    Wine:     " + theirsLine);
    }
  }
  return out;
}

std::optional<std::vector<std::string>> ReadRecord(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

fs::path WineRecords() {
  const char* fresh = std::getenv("QELTCFG_WINE_RECORDS");
  return fresh != nullptr && *fresh != '\0' ? fs::path(fresh) : kKeptWineRecords;
}

// ---- The tests ---------------------------------------------------------------------------------

class DialogScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DialogScenario, AgreesWithWine) {
  const Scenario& s = GetParam();
  const qelt::testing::FontSet fonts = TableFonts();
  if (!fonts.missing().empty()) GTEST_SKIP() << fonts.missing() << " is missing (./dev installs it)";
  const std::vector<std::string> record = Play(s);
  const fs::path out = fs::path(QELTCFG_BINARY_DIR) / "scenario-records";
  fs::create_directories(out);
  {
    std::ofstream file(out / (s.name + ".txt"));
    for (const std::string& line : record) file << line << "\n";
  }
  const auto wine = ReadRecord(WineRecords() / (s.name + ".txt"));
  ASSERT_TRUE(wine) << "no Wine record of " << s.name << " in " << WineRecords()
                    << " (tests/scenarios/run_wine.py makes them)";
  const Comparison c = Compare(s.name, record, *wine, ReadDifferences());
  std::string deliberate;
  for (const std::string& d : c.deliberate) deliberate += "  " + d + "\n";
  if (!deliberate.empty()) std::cout << "Deliberate differences in " << s.name << ":\n" << deliberate;
  std::string failures;
  for (const std::string& f : c.failures) failures += "  " + f + "\n";
  EXPECT_TRUE(c.failures.empty()) << s.name << ": the stand-in differs from Wine (the records: "
                                  << (out / (s.name + ".txt")).string() << " and "
                                  << (WineRecords() / (s.name + ".txt")).string() << "):\n"
                                  << failures;
}

std::string NameOf(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, DialogScenario, ::testing::ValuesIn(ReadTable()), NameOf);

// The table is what the issue of both platforms asks for: enough scenarios, each named once,
// each playing at least one action.
TEST(DialogScenarioTable, HoldsEnoughDistinctScenarios) {
  const std::vector<Scenario> table = ReadTable();
  EXPECT_GE(table.size(), 40u);
  std::map<std::string, int> names;
  for (const Scenario& s : table) {
    EXPECT_EQ(++names[s.name], 1) << "twice: " << s.name;
    EXPECT_FALSE(s.actions.empty()) << s.name;
  }
}

// Each deliberate difference of the dialog is still met by some scenario; one that no longer
// is has become agreement, and its line should go.
TEST(DialogScenarioTable, EveryListedDifferenceIsStillMet) {
  const qelt::testing::FontSet fonts = TableFonts();
  if (!fonts.missing().empty()) GTEST_SKIP() << fonts.missing() << " is missing (./dev installs it)";
  const std::vector<Deliberate> listed = ReadDifferences();
  for (const Scenario& s : ReadTable()) {
    const auto wine = ReadRecord(WineRecords() / (s.name + ".txt"));
    if (!wine) continue;  // the scenario's own test says so
    Compare(s.name, Play(s), *wine, listed);
  }
  for (const Deliberate& d : listed) {
    EXPECT_GT(d.used, 0) << "listed as deliberate but met by no scenario: " << d.name;
  }
}

}  // namespace
