// The dialog's scenarios (scenarios.txt) on the stand-in, headless: WinMain runs the real
// dialog procedure over the platform, the fonts are the table's fixed set through fontconfig,
// and after opening and after every action the same state is recorded that the Wine runner
// (run_wine.py) reads from qeltcfg.exe under Wine. Each record is then compared with Wine's:
// the fresh ones of QELTCFG_WINE_RECORDS when that names a directory (CI's Wine stage), else
// the ones recorded under Wine and kept beside the table (wine-records/). A difference fails
// unless tests/wine/differences.txt lists it as deliberate (area "dialog").
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/config_dialog.h"
#include "dialog/resource.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "tests/scenarios/record_compare.h"
#include "tests/scenarios/recorded_controls.h"
#include "tests/scenarios/scenario_table.h"
#include "tests/support/skip_unless_ci.h"
#include "tests/support/focused_control.h"
#include "tests/support/font_set.h"
#include "tests/support/program_module.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_windir.h"

namespace qelt::scenarios {
// GoogleTest names a scenario by its name, not its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
}  // namespace qelt::scenarios

namespace {

namespace fs = std::filesystem;
using qelt::scenarios::Action;
using qelt::scenarios::Scenario;
using qelt::user::InputEvent;
using qelt::user::MouseAction;
using qelt::user::Point;
using qelt::user::Rect;

const fs::path kKeptWineRecords = fs::path(QELTCFG_SOURCE_DIR) / "tests/scenarios/wine-records";

// ---- Records ---------------------------------------------------------------------------------

std::string WindowText(HWND hwnd) {
  char buffer[1024] = {};
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

std::string ItemsLine(HWND combo, int id) {
  std::string items = "items " + std::to_string(id) + " ";
  const LRESULT n = SendMessage(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[128] = {};
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    if (i > 0) items += '|';
    items += qelt::scenarios::RecordText(text);
  }
  return items;
}

// The dialog's state, line by line, as dialog_probe.exe reads it under Wine.
std::vector<std::string> StateOf(HWND dlg) {
  std::vector<std::string> lines;
  lines.push_back("focus " + std::to_string(GetDlgCtrlID(qelt::testing::FocusedControl())));
  for (int id : kRecordedCombos) {
    const HWND c = GetDlgItem(dlg, static_cast<int16_t>(id));
    lines.push_back("combo " + std::to_string(id) +
                    " open=" + std::to_string(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0) +
                    " sel=" + std::to_string(static_cast<int16_t>(SendMessage(c, CB_GETCURSEL, 0, 0))) +
                    " text=" + qelt::scenarios::RecordText(WindowText(c)));
    lines.push_back(ItemsLine(c, id));
    qelt::user::ListView view;
    if (SendMessage(c, qelt::user::kMsgGetListView, 0, reinterpret_cast<LPARAM>(&view)) != 0) {
      lines.push_back("list " + std::to_string(id) + " top=" + std::to_string(view.top) +
                      " rows=" + std::to_string(view.rows) + " bar=" + (view.scrollBar ? "1" : "0"));
    }
  }
  std::string check = "check";
  for (int id : kRecordedButtons)
    check += " " + std::to_string(id) + "=" + std::to_string(IsDlgButtonChecked(dlg, static_cast<int16_t>(id)));
  lines.push_back(check);
  std::string shown = "shown";
  for (int id : kRecordedShowable)
    if (IsWindowVisible(GetDlgItem(dlg, static_cast<int16_t>(id)))) shown += " " + std::to_string(id);
  lines.push_back(shown);
  lines.push_back("help " + qelt::scenarios::RecordText(WindowText(GetDlgItem(dlg, IDC_HELP_LINE))));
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
      const Action& action = scenario_.actions[next_++];
      stepName_ = action.name;
      pending_ = EventsFor(action, dlg);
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

  static std::vector<InputEvent> Click(Point at) {
    return {InputEvent::Mouse(MouseAction::Press, at), InputEvent::Mouse(MouseAction::Release, at)};
  }

  static std::vector<InputEvent> EventsFor(const Action& a, HWND dlg) {
    if (a.kind == Action::Kind::Keys) return a.events;
    if (a.kind == Action::Kind::ClickRow) {
      for (int id : kRecordedCombos) {
        Rect list;
        if (SendDlgItemMessage(dlg, static_cast<int16_t>(id), qelt::user::kMsgGetPopupRect, 0,
                               reinterpret_cast<LPARAM>(&list)) != 0) {
          return Click({list.x + 1, list.y + 1 + a.row});
        }
      }
      ADD_FAILURE() << a.name << ": no list is open";
      return {};
    }
    const HWND control = GetDlgItem(dlg, a.control);
    const Rect r = qelt::user::GetWindowRect(control);
    if (a.kind == Action::Kind::ClickArrow) return Click({r.right() - 2, r.y});
    // A combo box's field (a control that takes characters), away from its drop button.
    if ((SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) != 0) return Click({r.x + (r.width - 2) / 2, r.y});
    return Click({r.x + r.width / 2, r.y + r.height / 2});
  }

  const Scenario& scenario_;
  qelt::user::Screen* previous_;
  std::vector<InputEvent> pending_;
  std::size_t next_ = 0;
  std::string stepName_ = "open";
  bool ended_ = false;
  std::vector<std::string> record_;
};

std::vector<std::string> Play(const Scenario& s) {
  qelt::testing::TempWindir windir("qeltcfg-scenario-");
  if (s.ini) windir.Write("QELT.INI", qelt::scenarios::FileBytes(*s.ini));
  if (s.winIni) windir.Write("WIN.INI", qelt::scenarios::FileBytes(*s.winIni));
  qelt::user::ResetWindowsForTesting();
  g_lastHelpId = 0;
  std::vector<std::string> record = {"scenario " + s.name};
  {
    ScenarioScreen screen(s);
    const int16_t exitCode = WinMain(qelt::testing::kProgramInstance, 0, const_cast<LPSTR>(""), 1);
    for (std::string& line : screen.Finish()) record.push_back(std::move(line));
    record.push_back("exit " + std::to_string(exitCode));
  }
  record.push_back("ini " + (windir.Exists("QELT.INI") ? qelt::scenarios::RecordBytes(windir.Read("QELT.INI")) : "(none)"));
  qelt::user::ResetWindowsForTesting();
  return record;
}

// ---- The table and Wine's records ------------------------------------------------------------

const qelt::scenarios::Table& TheTable() {
  static const qelt::scenarios::Table table = qelt::scenarios::ReadTable(qelt::scenarios::TablePath());
  return table;
}

// QELTCFG_SCENARIOS, names apart by blanks, limits the scenarios to those (run_wine.py --only).
std::vector<Scenario> ScenariosToCompare() {
  const char* only = std::getenv("QELTCFG_SCENARIOS");
  std::set<std::string> names;
  std::istringstream words(only != nullptr ? only : "");
  for (std::string w; words >> w;) names.insert(w);
  std::vector<Scenario> out;
  for (const Scenario& s : TheTable().scenarios)
    if (names.empty() || names.contains(s.name)) out.push_back(s);
  return out;
}

fs::path WineRecords() {
  const char* fresh = std::getenv("QELTCFG_WINE_RECORDS");
  return fresh != nullptr && *fresh != '\0' ? fs::path(fresh) : kKeptWineRecords;
}

std::optional<std::vector<std::string>> ReadRecord(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- The tests ---------------------------------------------------------------------------------

// What the run compared, said at its end.
struct Compared {
  int scenarios = 0, steps = 0, deliberate = 0, failed = 0;
};
Compared g_compared;

class SayWhatWasCompared : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_compared.scenarios == 0) return;
    std::cout << "[ scenarios ] " << g_compared.scenarios << " compared with the records of " << WineRecords().string()
              << ": " << g_compared.steps << " steps, " << g_compared.deliberate << " deliberate differences met, "
              << g_compared.failed << " scenarios differing\n";
  }
};
const auto* const kSayWhatWasCompared = ::testing::AddGlobalTestEnvironment(new SayWhatWasCompared);

class DialogScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DialogScenario, AgreesWithWine) {
  const Scenario& s = GetParam();
  const qelt::testing::FontSet fonts(qelt::scenarios::ScenarioFonts());
  if (!fonts.missing().empty()) QELT_SKIP_UNLESS_CI(fonts.missing() + " is missing (./dev installs it)");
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
  qelt::scenarios::DeliberateDifferences listed;
  const qelt::scenarios::Comparison c = qelt::scenarios::Compare(s.name, record, *wine, listed);
  std::cout << "[ scenario ] " << s.name << ": " << c.steps << " steps compared with " << WineRecords().string()
            << (c.deliberate.empty() ? "" : ", deliberate differences:") << "\n";
  for (const std::string& d : c.deliberate) std::cout << "  " << d << "\n";
  ++g_compared.scenarios;
  g_compared.steps += c.steps;
  g_compared.deliberate += static_cast<int>(c.deliberate.size());
  g_compared.failed += c.failures.empty() ? 0 : 1;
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

INSTANTIATE_TEST_SUITE_P(Table, DialogScenario, ::testing::ValuesIn(ScenariosToCompare()), NameOf);

// Every line of the table is read (none is passed over), enough scenarios, each named once,
// each playing at least one action.
TEST(DialogScenarioTable, IsReadWholeAndHoldsEnoughDistinctScenarios) {
  const qelt::scenarios::Table& table = TheTable();
  for (const std::string& error : table.errors) ADD_FAILURE() << error;
  EXPECT_GE(table.scenarios.size(), 40u);
  std::map<std::string, int> names;
  for (const Scenario& s : table.scenarios) {
    EXPECT_EQ(++names[s.name], 1) << "twice: " << s.name;
    EXPECT_FALSE(s.actions.empty()) << s.name;
  }
}

// Each word of a "do" line is one action on both platforms, or refused with a reason.
TEST(DialogScenarioTable, ActionsAreReadForBothRunnersOrRefused) {
  using Kind = Action::Kind;
  struct Case {
    std::string word;
    bool read;
    Kind kind = Kind::Keys;
    std::vector<std::string> xKeys = {};
    int control = 0;
  };
  const Case cases[] = {
      {"S-Tab", true, Kind::Keys, {"shift+Tab"}},
      {"A-Down", true, Kind::Keys, {"alt+Down"}},
      {"C-l", true, Kind::Keys, {"ctrl+l"}},
      {"type:a?1,", true, Kind::Keys, {"a", "question", "1", "comma"}},
      {"click:1102", true, Kind::Click, {}, IDC_BASE_FACE},
      {"click:1103:arrow", true, Kind::ClickArrow, {}, IDC_BASE_SIZE},
      {"click:blank", true, Kind::Click, {}, IDC_HELP_LINE},
      {"click:list:3", true, Kind::ClickRow},
      {"tab", false},           // names are as the table writes them
      {"A-L", false},           // Alt and a capital: no such key
      {"type:", false},         // nothing to type
      {"type:a/b", false},      // no X key for '/'
      {"click:9999", false},    // no control of the dialog
      {"click:1102:left", false},
      {"click:list:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string error;
    const std::optional<Action> a = qelt::scenarios::ParseAction(c.word, error);
    ASSERT_EQ(a.has_value(), c.read) << error;
    if (!a) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->xKeys, c.xKeys);
    EXPECT_EQ(a->events.size(), c.xKeys.size()) << "a press on the stand-in for each X key";
    if (c.control != 0) {
      EXPECT_EQ(a->control, c.control);
    }
  }
}

// A line the reader cannot read is an error that names the line, never passed over.
TEST(DialogScenarioTable, LinesOfNoKindAreErrorsWithTheirLineNumbers) {
  const qelt::testing::TempDir dir("qeltcfg-table-");
  const fs::path table = dir.path() / "table.txt";
  std::ofstream(table) << "do Tab\n"                    // 1: before any scenario
                       << "scenario a\n"
                       << "# a comment\n"
                       << "do Tab Jump Enter\n"         // 4: one word of no kind
                       << "ini [QELT]\n"
                       << "dont Enter\n"                // 6: a line of no kind
                       << "scenario two words\n"        // 7
                       << "ini k=\\xZ1\n";               // 8: no byte
  const qelt::scenarios::Table read = qelt::scenarios::ReadTable(table);
  ASSERT_EQ(read.errors.size(), 5u) << ::testing::PrintToString(read.errors);
  const char* const lines[] = {":1: ", ":4: Jump", ":6: ", ":7: ", ":8: "};
  for (std::size_t i = 0; i < read.errors.size(); ++i)
    EXPECT_NE(read.errors[i].find(lines[i]), std::string::npos) << read.errors[i];
  ASSERT_EQ(read.scenarios.size(), 2u);
  EXPECT_EQ(read.scenarios[0].actions.size(), 2u) << "Tab and Enter are read";
  EXPECT_EQ(read.scenarios[0].ini, std::vector<std::string>{"[QELT]"});
  EXPECT_FALSE(qelt::scenarios::ReadTable(dir.path() / "none.txt").errors.empty());
}

// A file's lines in Shift-JIS, with the bytes that no text can give written as \xNN.
TEST(DialogScenarioTable, FileLinesGiveTheirBytes) {
  EXPECT_EQ(qelt::scenarios::FileBytes({"[QELT]", "k=\\xEF\\xBB\\xBFa\\x00b", "p=C:\\\\x", "f=ゴ"}),
            std::string("[QELT]\r\nk=\xEF\xBB\xBF" "a\0b\r\np=C:\\x\r\nf=\x83\x53\r\n", 32));
}

// Each deliberate difference of the dialog is still met by some scenario; one that no longer
// is has become agreement, and its line should go.
TEST(DialogScenarioTable, EveryListedDifferenceIsStillMet) {
  const qelt::testing::FontSet fonts(qelt::scenarios::ScenarioFonts());
  if (!fonts.missing().empty()) QELT_SKIP_UNLESS_CI(fonts.missing() + " is missing (./dev installs it)");
  qelt::scenarios::DeliberateDifferences listed;
  for (const Scenario& s : TheTable().scenarios) {
    const auto wine = ReadRecord(WineRecords() / (s.name + ".txt"));
    if (!wine) continue;  // the scenario's own test says so
    qelt::scenarios::Compare(s.name, Play(s), *wine, listed);
  }
  for (const auto& [name, used] : listed.used) EXPECT_GT(used, 0) << "listed as deliberate but met by no scenario: " << name;
}

}  // namespace
