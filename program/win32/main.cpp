// qeltcfg on Windows: the thin entry, handed what is the program's own. A running copy holds a
// mutex named after the module definition's name.
#include "platform/win32/entry.h"
#include "qeltcfg_module.h"

int main() {
  return qelt::win32::RunProgram({"Local\\" QELTCFG_MODULE_NAME, WinMain});
}
