// qeltcfg on Linux: the platform's process entry, handed what is the program's own. The title
// is the module definition's description; QELT.INI is the file that the dialog edits; --help
// and --version answer as a Linux program's do.
#include "platform/main/entry.h"
#include "platform/windows.h"
#include "qeltcfg_module.h"
#include "qeltcfg_resources.h"

namespace {

constexpr const char* kUsage =
    "Usage: qeltcfg [--help | --version]\n"
    "\n"
    "Opens the dialog in which QELT's fonts and the language of its buttons are chosen; OK\n"
    "saves them in the section [QELT] of QELT.INI, Cancel (or Esc) saves nothing. QELT.INI\n"
    "lies in the directory that WINDIR names, else in the Windows directory of the Wine\n"
    "prefix (WINEPREFIX, or ~/.wine), else in the current directory.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The keys and the files: man qeltcfg\n";

constexpr const char* kUsageJapanese =
    "使い方: qeltcfg [--help | --version]\n"
    "\n"
    "QELT のフォントとボタンの言語を選ぶダイアログを開きます。了解で QELT.INI の\n"
    "[QELT] セクションに保存し、取消 (または Esc) では何も保存しません。\n"
    "QELT.INI は WINDIR のディレクトリに、なければ Wine のプレフィックス\n"
    "(WINEPREFIX、または ~/.wine) の Windows ディレクトリに、それもなければ\n"
    "カレント ディレクトリにあります。\n"
    "\n"
    "  --help     このヘルプを表示して終了します\n"
    "  --version  バージョンを表示して終了します\n"
    "\n"
    "キーとファイルについて: man qeltcfg\n";

}  // namespace

int main(int argc, char** argv) {
  const qelt::main::Program program{
      .name = "qeltcfg",
      .title = QELTCFG_MODULE_DESCRIPTION,
      .profileFile = "QELT.INI",
      .resources = {qeltcfg_resources, qeltcfg_resources_size},
      .winMain = WinMain,
      .version = QELTCFG_VERSION,
      .usage = kUsage,
      .usageJapanese = kUsageJapanese,
  };
  return qelt::main::RunProgram(argc, argv, program);
}
