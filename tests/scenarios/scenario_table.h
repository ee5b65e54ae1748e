// The dialog's scenarios (scenarios.txt), read once for both runners: the stand-in's test plays
// them in-process, and scenario_plan prints them as the steps that run_wine.py plays under Wine.
// The names of the table's keys and what each is on either platform are in one table here.
#ifndef QELTCFG_TESTS_SCENARIOS_SCENARIO_TABLE_H
#define QELTCFG_TESTS_SCENARIOS_SCENARIO_TABLE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace qelt::scenarios {

// One action of a "do" line, as both runners play it.
struct Action {
  enum class Kind : std::uint8_t {
    Keys,        // presses, in turn
    Click,       // the middle of a control (of a combo box, its field)
    ClickArrow,  // a combo box's drop button
    ClickRow,    // a row of the open list, counted from the first shown
  };
  std::string name;  // as the table writes it, and the records name the step
  Kind kind = Kind::Keys;
  std::vector<user::InputEvent> events;  // Keys: what the stand-in's screen hands the dialog
  std::vector<std::string> xKeys;        // Keys: the same presses in xdotool's key names
  std::int16_t control = 0;              // Click, ClickArrow
  int row = 0;                           // ClickRow
};

struct Scenario {
  std::string name;
  int line = 0;  // of its "scenario" line
  std::optional<std::vector<std::string>> ini, winIni;  // lines in UTF-8; nullopt: no file
  std::vector<Action> actions;
};

struct Table {
  std::vector<Scenario> scenarios;
  std::vector<std::string> errors;  // "FILE:LINE: what is wrong", one a line of the table
};

// The scenario table at `path`; every line it cannot read is an error, not passed over.
Table ReadTable(const std::filesystem::path& path);

// The table that the tests play: QELTCFG_SCENARIO_TABLE, to try a scenario out, or the
// project's own.
std::filesystem::path TablePath();

// An action of the table's words (see scenarios.txt), or nullopt with `error` saying why.
std::optional<Action> ParseAction(const std::string& word, std::string& error);

// A file's lines, as ReadTable has checked them, as its bytes (Shift-JIS and \xNN escapes;
// see scenarios.txt), each line ended by CR LF.
std::string FileBytes(const std::vector<std::string>& lines);

// The font files that the scenarios' fontconfig sees, on both platforms.
std::vector<std::filesystem::path> ScenarioFonts();

// The scenario as run_wine.py plays it under Wine, one instruction a line (see scenario_plan.cpp).
std::vector<std::string> WinePlan(const Scenario& s);

}  // namespace qelt::scenarios

#endif
