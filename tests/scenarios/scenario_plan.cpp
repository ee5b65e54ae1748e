// scenario_plan [NAME...]: the scenarios of the table (all, or those named) as run_wine.py plays
// them under Wine, one instruction a line:
//   font PATH              a font file that Wine's fontconfig is to see (before the scenarios)
//   scenario NAME          begins a scenario
//   file NAME HEX          a file of the Windows directory before the program starts, its bytes
//                          in hex (QELT.INI only when the scenario has one; win.ini always)
//   step NAME              an action, recorded under its name once all its input is in
//   key KEYS               xdotool's name of a key press (shift+Tab, alt+Down, question)
//   click ID               a click in the middle of control ID
//   click-arrow ID         a click on combo box ID's drop button
//   click-row N            a click on the Nth row shown in the open list, from 0
// Exits with 1, saying why, when the table has a line it cannot read or a name is not in it.
#include <iostream>
#include <set>
#include <string>

#include "tests/scenarios/scenario_table.h"

int main(int argc, char** argv) {
  namespace s = qelt::scenarios;
  const s::Table table = s::ReadTable(s::TablePath());
  for (const std::string& error : table.errors) std::cerr << error << "\n";
  if (!table.errors.empty()) return 1;
  std::set<std::string> wanted(argv + 1, argv + argc);
  for (const s::Scenario& scenario : table.scenarios) wanted.erase(scenario.name);
  for (const std::string& name : wanted) std::cerr << s::TablePath().string() << " has no scenario " << name << "\n";
  if (!wanted.empty()) return 1;
  const std::set<std::string> only(argv + 1, argv + argc);
  for (const auto& font : s::ScenarioFonts()) std::cout << "font " << font.string() << "\n";
  for (const s::Scenario& scenario : table.scenarios) {
    if (!only.empty() && !only.contains(scenario.name)) continue;
    for (const std::string& line : s::WinePlan(scenario)) std::cout << line << "\n";
  }
  return std::cout.flush() ? 0 : 1;
}
