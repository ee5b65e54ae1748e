// The callbacks that the module definition exports are in the program's dynamic symbol table,
// as a Windows program's exports are in its entry table.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qeltcfg_module.h"

namespace {

TEST(Exports, EveryExportOfTheModuleDefinitionIsADynamicSymbol) {
  const std::string command = std::string("nm -D --defined-only '") + QELTCFG_PROGRAM + "'";
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr) << command;
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto space = s.rfind(' ');
    symbols.insert(space == std::string::npos ? s : s.substr(space + 1));
  }
  ASSERT_EQ(pclose(nm), 0) << command;
  const char* const exports[] = QELTCFG_MODULE_EXPORTS;
  ASSERT_GE(std::size(exports), 2u);
  for (const char* name : exports) {
    EXPECT_TRUE(symbols.count(name)) << name << " is not in the dynamic symbol table of "
                                     << QELTCFG_PROGRAM;
  }
  // The dynamic list exports these and nothing of the program's own besides.
  EXPECT_FALSE(symbols.count("main"));
  EXPECT_FALSE(symbols.count("WinMain"));
}

}  // namespace
