// qeltcfg on Linux: the platform's process entry, handed what is the program's own. The title
// is the module definition's description; QELT.INI is the file that the dialog edits.
#include "platform/main/entry.h"
#include "platform/windows.h"
#include "qeltcfg_module.h"
#include "qeltcfg_resources.h"

int main(int argc, char** argv) {
  const qelt::main::Program program{
      .name = "qeltcfg",
      .title = QELTCFG_MODULE_DESCRIPTION,
      .profileFile = "QELT.INI",
      .resources = {qeltcfg_resources, qeltcfg_resources_size},
      .winMain = WinMain,
  };
  return qelt::main::RunProgram(argc, argv, program);
}
