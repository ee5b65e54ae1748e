// The built program in a pseudo-terminal, as a user meets it: what the screen shows, what the
// keys do, what reaches QELT.INI, and that the terminal is always given back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/pty_program.h"
#include "tests/support/skip_unless_ci.h"

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;

// Texts of the dialog as the terminal shows them.
const std::string kHelpAutoSelect = "自動選択するか否かを指定します";
const std::string kHelpBaseFace = "基準にするANSI ﾌｫﾝﾄを指定します";
const std::string kHelpBaseSize = "基準にするﾌｫﾝﾄ ｻｲｽﾞを指定します";
const std::string kHelpNewFace = "ﾌｫﾝﾄを指定します";
const std::string kHelpNewSize = "ﾌｫﾝﾄ ｻｲｽﾞを指定します";
const std::string kHelpLangAuto = "環境に従い自動的に切り替えます";
const std::string kHelpLangJapanese = "日本語ﾎﾞﾀﾝを使用します";
const std::string kHelpLangEnglish = "英語ﾎﾞﾀﾝを使用します";
const std::string kHelpOk = "設定を保存して終了します";
const std::string kHelpCancel = "設定を保存せずに終了します";
const std::string kBaseLabel = "基準ﾌｫﾝﾄ";
const std::string kNewLabel = "指定ﾌｫﾝﾄ";

class TerminalE2E : public E2EFixture {
 protected:
  TerminalE2E() : E2EFixture("qeltcfg-e2e-", "windows") {}

  // A file in the Windows directory.
  void Write(const std::string& name, std::string_view bytes) const { PutBytes(windir_ / name, bytes); }
  std::string Read(const std::string& name) const { return Bytes(windir_ / name); }

  // Sends keys and waits until the help line shows `help`.
  void Press(PtyProgram& p, std::string_view keys, const std::string& help) {
    p.Send(keys);
    const bool shown = p.WaitUntil([&] { return HelpShows(p, help); }, kStep);
    Remember();
    EXPECT_TRUE(shown) << "after " << ::testing::PrintToString(std::string(keys))
                       << " the help line should say " << help << ":\n"
                       << p.Text();
  }
  // The help line's text: the row that holds it is the one under the frame below "ﾍﾙﾌﾟ".
  static bool HelpShows(const PtyProgram& p, const std::string& help) {
    const auto caption = p.Find("ﾍﾙﾌﾟ");
    if (!caption) return false;
    const std::string row = p.Row(caption->y + 2);
    const auto at = row.find(help);
    if (at == std::string::npos) return false;
    // The whole line, not a part of a longer help text: blanks or a frame on both sides.
    const std::string before = row.substr(0, at);
    return before.ends_with(" ") || before.ends_with("│");
  }
};

TEST_F(TerminalE2E, OpensShowingTheFileAndTheHelpOfTheFocus) {
  Write("QELT.INI", "[QELT]\r\nBaseFont=DejaVu Serif,12\r\n");
  PtyProgram& p = StartDialog();
  EXPECT_TRUE(p.Contains("DejaVu Serif"));
  EXPECT_TRUE(p.Contains("12"));
  EXPECT_TRUE(p.Contains(kBaseLabel));
  EXPECT_FALSE(p.Contains(kNewLabel)) << "automatic selection hides the specified row";
  EXPECT_TRUE(HelpShows(p, kHelpAutoSelect));
  EXPECT_TRUE(p.Contains(kOk));
  EXPECT_TRUE(p.Contains("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"));
  EXPECT_TRUE(p.Contains((windir_ / "QELT.INI").string())) << "the path of the edited file";
  // The cursor sits on the focused control, the check box.
  const auto box = p.Find("ﾌｫﾝﾄ自動選択");
  ASSERT_TRUE(box);
  EXPECT_EQ(p.Cursor().y, box->y);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.Title(), "QELT Configuration Utility");
}


TEST_F(TerminalE2E, TabWalksTheControlsAndShiftTabWalksBack) {
  PtyProgram& p = StartDialog();
  ASSERT_TRUE(HelpShows(p, kHelpAutoSelect));
  // The specified row is hidden while automatic selection is on, so Tab passes it by.
  Press(p, "\t", kHelpBaseFace);
  Press(p, "\t", kHelpBaseSize);
  Press(p, "\t", kHelpLangAuto);
  Press(p, "\t", kHelpOk);
  Press(p, "\t", kHelpCancel);
  Press(p, "\t", kHelpAutoSelect);
  Press(p, "\x1b[Z", kHelpCancel);  // Shift+Tab
  Press(p, "\x1b[Z", kHelpOk);
}

TEST_F(TerminalE2E, TheCursorFollowsTheFocus) {
  PtyProgram& p = StartDialog();
  const auto box = p.Find("ﾌｫﾝﾄ自動選択");
  ASSERT_TRUE(box);
  EXPECT_EQ(p.Cursor().y, box->y);
  Press(p, "\t", kHelpBaseFace);
  const auto face = p.Find("Helv");
  ASSERT_TRUE(face);
  EXPECT_TRUE(p.WaitUntil([&] { return p.Cursor().y == face->y; }, kStep))
      << "cursor at " << p.Cursor().x << "," << p.Cursor().y;
  EXPECT_TRUE(p.CursorVisible());
}

TEST_F(TerminalE2E, TheCheckBoxSwapsTheRowsAndKeepsTheirValues) {
  Write("QELT.INI", "[QELT]\r\nBaseFont=DejaVu Sans,9\r\n");
  PtyProgram& p = StartDialog();
  ASSERT_TRUE(p.Contains(kBaseLabel));
  p.Send(" ");
  ASSERT_TRUE(p.WaitForText(kNewLabel, kStep)) << p.Text();
  EXPECT_FALSE(p.Contains(kBaseLabel));
  EXPECT_FALSE(p.Contains("DejaVu Sans ")) << "the base row is hidden";
  p.Send(" ");
  ASSERT_TRUE(p.WaitForText(kBaseLabel, kStep)) << p.Text();
  EXPECT_FALSE(p.Contains(kNewLabel));
  EXPECT_TRUE(p.Contains("DejaVu Sans")) << "the base row kept its face";
  Remember();
}

TEST_F(TerminalE2E, ASizeTypedAndLeftIsClampedAndOkWritesIt) {
  const std::string before =
      "; settings of QELT\r\n[QELT]\r\nBaseFont=DejaVu Sans,9\r\nButtonLang=English\r\n\r\n[Other]\r\nkey=value\r\n";
  Write("QELT.INI", before);
  PtyProgram& p = StartDialog();
  Press(p, "\t", kHelpBaseFace);
  Press(p, "\t", kHelpBaseSize);
  p.Send("300");
  ASSERT_TRUE(p.WaitForText("300", kStep)) << p.Text();
  // Tab into the language group lands on its checked button, 英語 here, as on Windows.
  Press(p, "\t", kHelpLangEnglish);
  ASSERT_TRUE(p.WaitForText("127", kStep)) << "leaving the field clamps it:\n" << p.Text();
  EXPECT_FALSE(p.Contains("300"));
  p.Send("\r");  // Enter: the default button, OK
  EXPECT_EQ(p.WaitExit(kStep), 0);
  EXPECT_EQ(Read("QELT.INI"),
            "; settings of QELT\r\n[QELT]\r\nBaseFont=DejaVu Sans,127\r\nButtonLang=English\r\n\r\n[Other]\r\nkey=value\r\n");
  ExpectTerminalGivenBack(p);
}

// A file of several megabytes is read a piece at a time and the dialog shows [QELT]'s values
// before the rest is read; OK then writes the whole file, with only the value changed.
TEST_F(TerminalE2E, ALargeFileShowsItsValuesAndOkKeepsEveryOtherByte) {
  std::string others;
  for (int i = 0; others.size() < (3u << 20); ++i)
    others += "[S" + std::to_string(i) + "]\r\nkey=value " + std::to_string(i) + "\r\n";
  const std::string before =
      others + "[QELT]\r\nBaseFont=DejaVu Sans,9\r\nButtonLang=English\r\n[After]\r\n" + others;
  Write("QELT.INI", before);
  PtyProgram& p = StartDialog();
  Press(p, "\t", kHelpBaseFace);
  Press(p, "\t", kHelpBaseSize);
  ASSERT_TRUE(p.Contains("DejaVu Sans")) << p.Text();
  p.Send("\b12");
  ASSERT_TRUE(p.WaitForText("12", kStep)) << p.Text();
  p.Send("\r");  // Enter: the default button, OK
  EXPECT_EQ(p.WaitExit(kStep), 0);
  std::string expected = before;
  expected.replace(expected.find("DejaVu Sans,9"), 13, "DejaVu Sans,12");
  EXPECT_TRUE(Read("QELT.INI") == expected) << "the file was not written back whole";
  ExpectTerminalGivenBack(p);
}

TEST_F(TerminalE2E, OkOnAFreshDirectoryWritesTheDefaults) {
  PtyProgram& p = StartDialog();
  p.Send("\r");
  EXPECT_EQ(p.WaitExit(kStep), 0);
  const std::string written = Read("QELT.INI");
  EXPECT_NE(written.find("[QELT]"), std::string::npos) << written;
  EXPECT_NE(written.find("BaseFont=Helv,8"), std::string::npos) << written;
  EXPECT_EQ(written.find("NewFont"), std::string::npos) << written;
  EXPECT_EQ(written.find("ButtonLang"), std::string::npos) << written;
  ExpectTerminalGivenBack(p);
}

// Every way of ending without OK leaves the file byte for byte as it was.
TEST_F(TerminalE2E, CancelInAnyFormLeavesTheFileAsItWas) {
  const std::string before =
      "[QELT]\nBaseFont=DejaVu Serif,11\nNewFont=IPA\x83\x53\x83\x56\x83\x62\x83\x4e,12\n";
  const Ending cases[] = {
      kEndByEsc,
      kEndByCtrlC,
      {"Ctrl+\\ (SIGQUIT)", [](PtyProgram& p) { p.Send("\x1c"); }},
      {"SIGTERM", [](PtyProgram& p) { p.Signal(SIGTERM); }},
      {"SIGHUP", [](PtyProgram& p) { p.Signal(SIGHUP); }},
      // From the base face: back to the check box, back to Cancel, and press it.
      {"the Cancel button", [](PtyProgram& p) { p.Send("\x1b[Z\x1b[Z "); }},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.name);
    Write("QELT.INI", before);
    PtyProgram& p = StartDialog();
    ASSERT_TRUE(p.Contains(kNewLabel)) << "a NewFont opens with the specified row";
    p.Send(" ");  // the dialog is used: the check box toggled, the base face focused
    ASSERT_TRUE(p.WaitForText(kBaseLabel, kStep));
    Press(p, "\t", kHelpBaseFace);
    c.end(p);
    EXPECT_EQ(p.WaitExit(kStep), 0);
    EXPECT_EQ(Read("QELT.INI"), before);
    ExpectTerminalGivenBack(p);
    Remember();
  }
}

// A second copy ends at once, opening nothing; in the terminal it was started in, one line says
// why.
TEST_F(TerminalE2E, ASecondCopyEndsAtOnceAndSaysWhy) {
  PtyProgram& first = StartDialog();
  PtyProgram::Options options;
  options.argv = Command();
  options.environment = Environment();
  PtyProgram second(options);
  EXPECT_EQ(second.WaitExit(kStep), 0);
  ExpectTheSecondCopysLine(second, LockFile());
  // The first copy is still there and answers.
  Press(first, "\t", kHelpBaseFace);
  first.Send("\x1b");
  EXPECT_EQ(first.WaitExit(kStep), 0);
  // And once it has ended, the next copy opens.
  PtyProgram& third = StartDialog();
  third.Send("\x1b");
  EXPECT_EQ(third.WaitExit(kStep), 0);
}

// Under a Japanese locale the line is Japanese.
TEST_F(TerminalE2E, ASecondCopySaysWhyInJapanese) {
  if (!JapaneseLocaleAvailable()) QELT_SKIP_UNLESS_CI("the locale ja_JP.UTF-8 is not generated (locale-gen)");
  PtyProgram& first = StartDialog();
  PtyProgram::Options options;
  options.argv = Command();
  options.environment = Environment({"LANG=ja_JP.UTF-8"});
  PtyProgram second(options);
  EXPECT_EQ(second.WaitExit(kStep), 0);
  const std::string holder = Bytes(LockFile());
  EXPECT_EQ(second.Output(), "qeltcfg: このユーザーの qeltcfg はすでに開いています (プロセス " +
                                 holder.substr(0, holder.find('\n')) + ")\r\n");
  first.Send("\x1b");
  EXPECT_EQ(first.WaitExit(kStep), 0);
}

// --help and --version answer on standard output and end with 0, having opened nothing (not
// even while another copy is open); every other argument is ignored and the dialog opens.
TEST_F(TerminalE2E, HelpAndVersionAnswerAndOpenNothing) {
  const auto run = [&](std::vector<std::string> args, const std::vector<std::string>& changes = {}) {
    args.insert(args.begin(), QELTCFG_PROGRAM);
    PtyProgram::Options options;
    options.argv = Isolated(args);
    options.environment = Environment(changes);
    return std::make_unique<PtyProgram>(options);
  };
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> changes;
    std::string begins;
  } answers[] = {
      {{"--help"}, {}, "Usage: qeltcfg [--help | --version]\r\n"},
      {{"--version"}, {}, "qeltcfg 1."},
      {{"file", "--version", "--help"}, {}, "qeltcfg 1."},
      {{"--help"}, {"LANG=ja_JP.UTF-8"}, "使い方: qeltcfg [--help | --version]\r\n"},
      {{"--help"}, {"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, "Usage: "},
  };
  PtyProgram& first = StartDialog();  // another copy is open meanwhile
  for (const auto& c : answers) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.changes));
    if (c.begins.starts_with("使") && !JapaneseLocaleAvailable()) {
      if (UnderCi()) ADD_FAILURE() << "the locale ja_JP.UTF-8 is not generated (locale-gen)";
      continue;
    }
    const auto p = run(c.args, c.changes);
    EXPECT_EQ(p->WaitExit(kStep), 0);
    EXPECT_TRUE(p->Output().starts_with(c.begins)) << p->Output();
    EXPECT_EQ(p->Output().find('\x1b'), std::string::npos) << "no escape sequence: the terminal is untouched";
    EXPECT_EQ(p->Output().find("already open"), std::string::npos);
  }
  EXPECT_TRUE(first.Contains(kCancel)) << "the first copy is still there";
  first.Send("\x1b");
  EXPECT_EQ(first.WaitExit(kStep), 0);
  program_.reset();
  // Without a terminal too, on standard output.
  const PlainRun plain = RunWithoutTerminal(Isolated({QELTCFG_PROGRAM, "--version"}), Environment(), kStep);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_TRUE(plain.out.starts_with("qeltcfg 1.") && plain.out.ends_with("\n")) << plain.out;
  EXPECT_EQ(plain.err, "");
  // Other arguments are ignored, "--" ends the options: the dialog opens.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--frobnicate"}, {"--", "--help"}, {"-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto p = run(args);
    EXPECT_TRUE(p->WaitForText(kCancel, kStart)) << p->Text();
    p->Send("\x1b");
    EXPECT_EQ(p->WaitExit(kStep), 0);
  }
}

TEST_F(TerminalE2E, ResizingToATinyTerminalAndBackLosesNothing) {
  PtyProgram& p = StartDialog();
  p.Send(" ");
  ASSERT_TRUE(p.WaitForText(kNewLabel, kStep));
  Press(p, "\t", kHelpNewFace);
  p.Resize(30, 8);
  ASSERT_TRUE(p.WaitForText("The dialog needs", kStep)) << p.Text();
  EXPECT_FALSE(p.Contains(kOk));
  p.Resize(100, 30);
  ASSERT_TRUE(p.WaitForText(kCancel, kStep)) << p.Text();
  EXPECT_TRUE(p.Contains(kNewLabel)) << "the specified row is still shown";
  EXPECT_TRUE(HelpShows(p, kHelpNewFace)) << "the focus stayed where it was";
  // Centred in the larger terminal.
  const auto caption = p.Find("┌");
  ASSERT_TRUE(caption);
  EXPECT_GT(caption->x, 15);
  Remember();
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
}

TEST_F(TerminalE2E, EscapeBytesInNamesAndPathsShowAsStandIns) {
  // A face in QELT.INI, an alias of WIN.INI and the Windows directory's name, each holding
  // control bytes that a terminal would act on.
  const fs::path evil = root_ / "win\x1b]0;owned\x07";
  fs::create_directories(evil);
  std::ofstream(evil / "WIN.INI", std::ios::binary)
      << "[FontSubstitutes]\r\n\x01" "Alias\x1b[2J=DejaVu Sans\r\n";
  std::ofstream(evil / "QELT.INI", std::ios::binary) << "[QELT]\r\nBaseFont=\x1b[31mRed,10\r\n";
  PtyProgram& p = StartDialog({"WINDIR=" + evil.string()});
  EXPECT_TRUE(p.Contains("^[[31mRed")) << p.Text();
  EXPECT_TRUE(p.Contains("win^[]0;owned^G")) << p.Text();
  EXPECT_EQ(p.Title(), "QELT Configuration Utility");
  // Nothing turned red: the stand-in is drawn in the look of a replacement, not by the bytes.
  const auto red = p.Find("Red");
  ASSERT_TRUE(red);
  const auto caret = p.Find("^[[31mRed");
  ASSERT_TRUE(caret);
  EXPECT_EQ(p.Cell(red->x, red->y).fg, 0) << "the face's text is black";
  EXPECT_NE(p.Cell(caret->x, caret->y).fg, p.Cell(red->x, red->y).fg) << "the stand-in stands out";
  // The alias, in the base list opened with Alt+Down.
  // It sorts before the face of the file, and the list opens with that face first, as on
  // Windows: Up (in the keypad mode that the program asks for) brings it into view.
  Press(p, "\t", kHelpBaseFace);
  p.Send("\x1b[1;3B");
  p.Send("\x1bOA");
  EXPECT_TRUE(p.WaitForText("^AAlias^[[2J", kStep)) << p.Text();
  Remember();
}

TEST_F(TerminalE2E, JapaneseFacesShowInTheTerminalsCodeset) {
  Write("WIN.INI", "[FontSubstitutes]\r\n\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e=IPA\x83\x53\x83\x56\x83\x62\x83\x4e\r\n");
  Write("QELT.INI", "[QELT]\r\nNewFont=\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e,12\r\n");
  PtyProgram& p = StartDialog();
  EXPECT_TRUE(p.Contains(kNewLabel));
  EXPECT_TRUE(p.Contains("ＭＳ ゴシック")) << p.Text();
  Remember();
}

TEST_F(TerminalE2E, AnAsciiTerminalShowsStandInsOfTheSameWidth) {
  PtyProgram& p = Start({"LANG=C", "LC_ALL=C"});
  ASSERT_TRUE(p.WaitForText("[-] QELT ", kStart)) << p.Text();
  Remember();
  // "QELT 環境設定 ﾕｰﾃｨﾘﾃｨ": four kanji of two cells, seven half-width katakana of one.
  EXPECT_TRUE(p.Contains("QELT ???????? ??????? ")) << p.Text();
  EXPECT_TRUE(p.Contains("[Helv")) << "ASCII stays";
  EXPECT_TRUE(p.Contains("┌")) << "frames in the terminal's line characters";
  // The stand-ins keep their cells' look: the caption bar has no gaps, and the focus shows on
  // the check box's label ("ﾌｫﾝﾄ自動選択", 10 cells) as it would over the characters.
  const auto caption = p.Find("[-] QELT ");
  ASSERT_TRUE(caption);
  for (int x = caption->x; x < caption->x + 55; ++x) {
    EXPECT_EQ(p.Cell(x, caption->y).bg, 4) << "caption cell " << x;
  }
  const auto box = p.Find("[X]");
  ASSERT_TRUE(box);
  for (int x = box->x + 3; x < box->x + 13; ++x) {
    EXPECT_EQ(p.Cell(x, box->y).text, "?");
    EXPECT_EQ(p.Cell(x, box->y).bg, 4) << "focused label cell " << x;
  }
  // Tab to the buttons: the focus moves onto each Japanese text in turn.
  p.Send("\t\t\t\t");
  const auto buttons = p.Find("[ ???? ]  [ ???? ]");
  ASSERT_TRUE(buttons) << p.Text();
  EXPECT_TRUE(p.WaitUntil([&] { return p.Cell(buttons->x + 2, buttons->y).bg == 4; }, kStep))
      << "OK focused";
  EXPECT_TRUE(p.Contains("(a UTF-8 locale shows the Japanese texts)")) << "said once:\n" << p.Text();
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
}

// A terminal without a screen of its own for programs: the rows drawn are cleared on leaving,
// and the cursor waits at the bottom-left for the shell's prompt.
TEST_F(TerminalE2E, WithoutAnAlternateScreenTheScreenIsLeftClean) {
  for (const char* term : {"TERM=vt100", "TERM=linux", "TERM=ansi"}) {
    SCOPED_TRACE(term);
    // On TERM=linux ncurses tries the console's mouse server (gpm), whose library leaks a few
    // bytes when there is no console, which the leak checker would report as the program's.
    PtyProgram& p = StartDialog({term, "NCURSES_GPM_TERMS="});
    EXPECT_FALSE(p.AltScreen());
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    Remember();
    const std::string blank = std::string(80, ' ') + "\n";
    std::string all;
    for (int i = 0; i < 24; ++i) all += blank;
    EXPECT_EQ(p.Text(), all) << "nothing of the dialog is left";
    EXPECT_EQ(p.Cursor(), (ScreenPos{0, 23}));
    EXPECT_TRUE(p.Canonical());

    // Ended by a signal, the screen is cleared too.
    PtyProgram& killed = StartDialog({term, "NCURSES_GPM_TERMS="});
    killed.Signal(SIGUSR1);
    ASSERT_TRUE(killed.WaitExit(kStep));
    EXPECT_EQ(killed.Text(), all) << "nothing of the dialog is left after a signal";
    EXPECT_TRUE(killed.Canonical());
  }
}

TEST_F(TerminalE2E, ColoursOrAttributesAlone) {
  {
    PtyProgram& p = StartDialog();
    const auto caption = p.Find("QELT ");
    ASSERT_TRUE(caption);
    EXPECT_EQ(p.Cell(caption->x, caption->y).bg, 4) << "a blue caption bar";
    EXPECT_FALSE(p.Cell(caption->x, caption->y).reverse);
    // The default button's text is not bold black, which most terminals draw grey (as if
    // disabled), but blue; Cancel's is black.
    const auto ok = p.Find(kOk);
    const auto cancel = p.Find(kCancel);
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(p.Cell(ok->x, ok->y).fg, 4);
    EXPECT_TRUE(p.Cell(ok->x, ok->y).bold);
    EXPECT_EQ(p.Cell(cancel->x, cancel->y).fg, 0);
    EXPECT_FALSE(p.Cell(cancel->x, cancel->y).bold);
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
  }
  // NO_COLOR, and a terminal without colours: the look by attributes alone.
  for (const char* setting : {"NO_COLOR=1", "TERM=vt100"}) {
    SCOPED_TRACE(setting);
    PtyProgram& p = StartDialog({setting});
    const auto caption = p.Find("QELT ");
    ASSERT_TRUE(caption);
    EXPECT_EQ(p.Cell(caption->x, caption->y).bg, std::nullopt) << "no colour at all";
    EXPECT_TRUE(p.Cell(caption->x, caption->y).reverse) << "the caption bar in reverse";
    const auto ok = p.Find(kOk);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(p.Cell(ok->x, ok->y).bold) << "the default button in bold";
    EXPECT_TRUE(p.Cell(ok->x, ok->y).underline) << "and underlined";
    const auto cancel = p.Find(kCancel);
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(p.Cell(cancel->x, cancel->y).bold || p.Cell(cancel->x, cancel->y).underline);
    Remember();
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
  }
}

// Fields and open lists are white beside the grey face: bright white (15) where the terminal
// has sixteen colours or more; with eight, whose white is the face's grey, the terminal's own
// background (white in a stock xterm).
TEST_F(TerminalE2E, FieldsAndOpenListsAreBrighterThanTheFace) {
  const struct {
    const char* term;
    std::optional<int> field;
  } cases[] = {{"TERM=xterm-256color", 15}, {"TERM=tmux-256color", 15}, {"TERM=screen", std::nullopt},
               {"TERM=xterm", std::nullopt}, {"TERM=linux", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    // Without the console's mouse server (gpm), whose library leaks when there is no console.
    PtyProgram& p = StartDialog({c.term, "NCURSES_GPM_TERMS="});
    const auto arrow = p.Find("▼");  // the base face field's drop button
    ASSERT_TRUE(arrow) << p.Text();
    EXPECT_EQ(p.Cell(arrow->x - 1, arrow->y).bg, c.field) << "the field";
    EXPECT_EQ(p.Cell(arrow->x - 1, arrow->y - 2).bg, 7) << "the face around it";
    const std::string below = p.Row(arrow->y + 1);
    p.Send("\t\x1bOS");  // Tab, F4: the base face's list opens under its field
    ASSERT_TRUE(p.WaitUntil([&] { return p.Row(arrow->y + 1) != below; }, kStep)) << p.Text();
    Look("the list open");
    // Its first item: a DejaVu face of the test font set, before the selected Helv.
    ASSERT_EQ(p.Row(arrow->y + 2).find("Helv"), std::string::npos) << p.Text();
    EXPECT_EQ(p.Cell(arrow->x - 2, arrow->y + 2).bg, c.field) << "an item of the open list";
    p.Send("\x1b");
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
  }
}

TEST_F(TerminalE2E, AClickFocusesAndActs) {
  PtyProgram& p = StartDialog();
  EXPECT_NE(p.Output().find("1000h"), std::string::npos) << "mouse reports asked for";
  const auto japanese = p.Find("日本語");
  ASSERT_TRUE(japanese);
  // SGR mouse reports (1-based): press and release of the first button.
  const std::string at = std::to_string(japanese->x + 1) + ";" + std::to_string(japanese->y + 1);
  p.Send("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
  Press(p, "", kHelpLangJapanese);
  p.Send("\r");
  EXPECT_EQ(p.WaitExit(kStep), 0);
  EXPECT_NE(Read("QELT.INI").find("ButtonLang=Japanese"), std::string::npos) << Read("QELT.INI");
}

// The caption bar's box opens the system menu (Alt+Space, or a click); its 閉じる, or a double
// click on the box, ends without writing.
TEST_F(TerminalE2E, TheSystemMenuOpensAndClosesTheDialog) {
  const auto click = [](PtyProgram& p, ScreenPos at) {
    const std::string where = std::to_string(at.x + 1) + ";" + std::to_string(at.y + 1);
    p.Send("\x1b[<0;" + where + "M\x1b[<0;" + where + "m");
  };
  const auto menuOpens = [&](PtyProgram& p) {
    const bool shown = p.WaitForText("閉じる(C)", kStep);
    Look("the system menu");
    EXPECT_TRUE(shown) << p.Text();
    EXPECT_TRUE(p.Contains("Alt+F4"));
    EXPECT_FALSE(p.WaitExit(std::chrono::milliseconds(300))) << "the dialog is still open";
  };
  const struct {
    const char* name;
    std::function<void(PtyProgram&, ScreenPos box)> steps;
  } cases[] = {
      {"Alt+Space, C",
       [&](PtyProgram& p, ScreenPos) {
         p.Send("\x1b ");
         menuOpens(p);
         p.Send("c");
       }},
      {"a click on the box, a click on 閉じる",
       [&](PtyProgram& p, ScreenPos box) {
         click(p, box);
         menuOpens(p);
         click(p, p.Find("閉じる(C)").value_or(ScreenPos{}));
       }},
      {"a double click on the box",
       [&](PtyProgram& p, ScreenPos box) {
         click(p, box);
         click(p, box);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram& p = StartDialog();
    const auto box = p.Find("[-]");
    ASSERT_TRUE(box);
    c.steps(p, {box->x + 1, box->y});
    EXPECT_EQ(p.WaitExit(kStep), 0);
  }
  EXPECT_FALSE(fs::exists(windir_ / "QELT.INI")) << "nothing was written";
}

TEST_F(TerminalE2E, AnUnusableTerminalTypeIsSaidInOneLine) {
  for (const char* term : {"TERM=no-such-terminal", "TERM=dumb", "TERM="}) {
    SCOPED_TRACE(term);
    PtyProgram& p = Start({term});
    EXPECT_EQ(p.WaitExit(kStep), 0);
    const std::string out = p.Output();
    EXPECT_TRUE(out.starts_with("qeltcfg: ")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence: " << out;
    EXPECT_FALSE(fs::exists(windir_ / "QELT.INI"));
  }
}

TEST_F(TerminalE2E, WithoutATerminalItSaysSoAndWritesNothing) {
  const PlainRun run = RunWithoutTerminal(Command(), Environment(), kStep);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("qeltcfg: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists(windir_ / "QELT.INI"));
}

TEST_F(TerminalE2E, ACrashStillGivesTheTerminalBack) {
  Write("QELT.INI", "[QELT]\r\nBaseFont=DejaVu Sans,9\r\n");
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    SCOPED_TRACE(strsignal(sig));
    PtyProgram& p = StartDialog();
    ASSERT_FALSE(p.Canonical()) << "the dialog reads keys one by one";
    p.Signal(sig);
    const auto code = p.WaitExit(kStep);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0) << "a crash is not hidden";
    EXPECT_TRUE(p.Canonical());
    EXPECT_TRUE(p.Echoes());
    EXPECT_FALSE(p.AltScreen());
    EXPECT_TRUE(p.CursorVisible());
    EXPECT_EQ(Read("QELT.INI"), "[QELT]\r\nBaseFont=DejaVu Sans,9\r\n");
    Remember();
  }
}

// Every other signal whose default is to end the process gives the terminal back first, and
// then ends it as the signal would (the status that a shell sees is the signal's): in xterm,
// whose terminfo says how mouse reports are turned on, and in tmux, where ncurses takes its
// own way.
TEST_F(TerminalE2E, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  Write("QELT.INI", "[QELT]\r\nBaseFont=DejaVu Sans,9\r\n");
  for (const char* term : {"TERM=xterm-256color", "TERM=tmux-256color"}) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP,
                    SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
      SCOPED_TRACE(std::string(term) + ", " + std::to_string(sig) + " " + strsignal(sig));
      PtyProgram& p = StartDialog({term});
      ASSERT_TRUE(p.AltScreen());
      p.Signal(sig);
      const auto code = p.WaitExit(kStep);
      ASSERT_TRUE(code);
      EXPECT_GE(*code, 128) << "ended by the signal";
      ExpectTerminalGivenBack(p);
      EXPECT_EQ(Read("QELT.INI"), "[QELT]\r\nBaseFont=DejaVu Sans,9\r\n");
      Remember();
    }
  }
}

// A signal that the program was started with ignored (nohup, a background job) stays ignored:
// the dialog goes on in its own screen, and ends only when the user ends it.
TEST_F(TerminalE2E, SignalsIgnoredByTheParentStayIgnored) {
  const std::array ignored = {SIGUSR1, SIGHUP, SIGINT, SIGPIPE};
  std::vector<struct sigaction> before(ignored.size());
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &ignore, &before[i]);
  PtyProgram& p = StartDialog();
  for (std::size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &before[i], nullptr);
  for (int sig : ignored) p.Signal(sig);
  EXPECT_EQ(p.WaitExit(std::chrono::milliseconds(500)), std::nullopt) << "still running";
  EXPECT_TRUE(p.AltScreen());
  Press(p, "\t", kHelpBaseFace);
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
  ExpectTerminalGivenBack(p);
}

// SIGXFSZ is ignored, so that a write past `ulimit -f` fails (and is reported) instead.
TEST_F(TerminalE2E, SigxfszIsIgnored) {
  PtyProgram& p = StartDialog();
  p.Signal(SIGXFSZ);
  EXPECT_EQ(p.WaitExit(std::chrono::milliseconds(500)), std::nullopt) << "still running";
  Press(p, "\t", kHelpBaseFace);
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
  ExpectTerminalGivenBack(p);
}

// A crash by stack overflow: the handler runs on a stack of its own and gives the terminal back,
// also when the terminal was opened on a thread that has ended since, as the program opens it.
TEST_F(TerminalE2E, AStackOverflowStillGivesTheTerminalBack) {
  for (const char* mode : {"overflow", "handed-over-overflow"}) {
    SCOPED_TRACE(mode);
    PtyProgram::Options options;
    options.argv = {QELTCFG_TERMINAL_HELPER, mode};
    options.environment = Environment();
    program_ = std::make_unique<PtyProgram>(options);
    const auto code = program_->WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0) << "a crash is not hidden";
    EXPECT_NE(program_->Output().find("helper ready"), std::string::npos) << "the frame was shown";
    ExpectTerminalGivenBack(*program_);
  }
}

TEST_F(TerminalE2E, ASecondTerminalIsRefused) {
  PtyProgram::Options options;
  options.argv = {QELTCFG_TERMINAL_HELPER, "twice"};
  options.environment = Environment();
  program_ = std::make_unique<PtyProgram>(options);
  EXPECT_EQ(program_->WaitExit(kStep), 0);
  EXPECT_NE(program_->Output().find("second open: the terminal is already open"), std::string::npos)
      << program_->Text();
  ExpectTerminalGivenBack(*program_);
}

TEST_F(TerminalE2E, TheDemoDirectoryOffersItsJapaneseAlias) {
  // A copy of the demo Windows directory that the build makes (so that nothing is written
  // there): its WIN.INI, converted to Shift-JIS, maps ＭＳ ゴシック to IPAゴシック.
  fs::copy_file(fs::path(QELTCFG_BINARY_DIR) / "demo-windows" / "WIN.INI", windir_ / "WIN.INI");
  PtyProgram& p = StartDialog();
  p.Send(" ");
  ASSERT_TRUE(p.WaitForText(kNewLabel, kStep));
  Press(p, "\t", kHelpNewFace);
  p.Send("\x1b[1;3B");  // Alt+Down opens the list
  EXPECT_TRUE(p.WaitForText("ＭＳ ゴシック", kStep)) << p.Text();
  EXPECT_TRUE(p.Contains("IPAゴシック"));
  Remember();
}

// A stock xterm (eightBitInput, no metaSendsEscape) sends Alt+letter as the letter with the
// eighth bit set; in UTF-8, U+0080 + the letter. Both forms reach the access keys.
TEST_F(TerminalE2E, AltLettersInBothFormsReachTheAccessKeys) {
  PtyProgram& p = StartDialog();
  ASSERT_TRUE(HelpShows(p, kHelpAutoSelect));
  Press(p, "\xc3\xac", kHelpLangAuto);   // U+00EC: Alt+l
  Press(p, "\xc3\xa6", kHelpAutoSelect);  // U+00E6: Alt+f
  Press(p, "\xc3\x8c", kHelpLangAuto);   // U+00CC: Alt+L
  Press(p, "\x1b" "f", kHelpAutoSelect);  // Esc f: Alt+f as most terminals send it
  EXPECT_FALSE(p.Contains("æ")) << p.Text();
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);

  // In an ASCII locale xterm sends the byte itself: 0xEC for Alt+l, 0xE6 for Alt+f. The help
  // line's texts are stand-ins there, so the focus is told by the cursor's row.
  PtyProgram& ascii = Start({"LANG=C"});
  ASSERT_TRUE(ascii.WaitForText("[X]", kStart)) << ascii.Text();
  const auto box = ascii.Find("[X]");
  const auto language = ascii.Find("(*)");
  ASSERT_TRUE(box && language);
  ASSERT_EQ(ascii.Cursor().y, box->y);
  ascii.Send("\xec");
  EXPECT_TRUE(ascii.WaitUntil([&] { return ascii.Cursor().y == language->y; }, kStep)) << ascii.Text();
  ascii.Send("\xe6");
  EXPECT_TRUE(ascii.WaitUntil([&] { return ascii.Cursor().y == box->y; }, kStep)) << ascii.Text();
  Remember();
}

// Sequences that nothing here knows, and mouse reports in either form, never reach a field as
// text; the mouse works in both forms, in terminals whose terminfo asks for either.
TEST_F(TerminalE2E, UnknownSequencesAndMouseReportsNeverReachAField) {
  for (const char* term : {"TERM=xterm-256color", "TERM=tmux-256color"}) {
    SCOPED_TRACE(term);
    PtyProgram& p = StartDialog({term});
    EXPECT_NE(p.Output().find("\x1b[?1006"), std::string::npos) << "the SGR form is asked for";
    Press(p, "\t", kHelpBaseFace);
    Press(p, "\t", kHelpBaseSize);
    const auto field = p.Find("[8 ");
    ASSERT_TRUE(field) << p.Text();
    // An unknown key, a kitty key, a terminal's answer, an SGR report far right of the
    // dialog, and an old-form report on the frame's corner (which selects nothing).
    p.Send("\x1b[25~\x1b[57399u\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[<0;300;4M\x1b[<0;300;4m5");
    // The field's text is selected on focus, so what is typed replaces it.
    ASSERT_TRUE(p.WaitForText("[5 ", kStep)) << "only the 5 is typed:\n" << p.Text();
    EXPECT_FALSE(p.Contains("25~")) << p.Text();
    EXPECT_FALSE(p.Contains("399u")) << p.Text();
    EXPECT_FALSE(p.Contains(";4M")) << p.Text();
    // A click in each form on 日本語.
    const auto japanese = p.Find("日本語");
    ASSERT_TRUE(japanese);
    const std::string at = std::to_string(japanese->x + 1) + ";" + std::to_string(japanese->y + 1);
    p.Send("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
    Press(p, "", kHelpLangJapanese);
    const auto english = p.Find("英語");
    ASSERT_TRUE(english);
    const std::string old = {static_cast<char>(32 + english->x + 1), static_cast<char>(32 + english->y + 1)};
    p.Send("\x1b[M " + old + "\x1b[M#" + old);
    Press(p, "", "英語ﾎﾞﾀﾝを使用します");
    Remember();
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
    const std::string& out = p.Output();
    const auto on = out.rfind("1006h");
    EXPECT_TRUE(on == std::string::npos || out.find("1006l", on) != std::string::npos)
        << "the SGR form is turned off again";
  }
}

// Esc at once followed by another key's sequence is both keys: in an open list, Esc closes it
// and Up then moves the closed list's selection.
TEST_F(TerminalE2E, EscThenAKeysSequenceIsBothKeys) {
  PtyProgram& p = StartDialog();
  Press(p, "\t", kHelpBaseFace);
  const std::string before = p.Text();
  p.Send("\x1b[1;3B");  // Alt+Down opens the list
  ASSERT_TRUE(p.WaitUntil([&] { return p.Text() != before; }, kStep));
  const std::string open = p.Text();
  Look("the list open");
  p.Send("\x1b\x1b[A");
  ASSERT_TRUE(p.WaitUntil([&] { return p.Text() != open; }, kStep));
  Look("after Esc and Up");
  EXPECT_TRUE(p.Contains(kOk)) << "the dialog is still open: Esc closed only the list";
  EXPECT_TRUE(p.WaitForText("[DejaVu Serif", kStep)) << "Up moved the selection:\n" << p.Text();
  EXPECT_EQ(p.Find("[Helv"), std::nullopt) << p.Text();
}

TEST_F(TerminalE2E, TypedJapaneseReachesTheFields) {
  // UTF-8 from an input method, in the base size's edit field: half-width katakana and a kanji.
  PtyProgram& p = StartDialog();
  Press(p, "\t", kHelpBaseFace);
  Press(p, "\t", kHelpBaseSize);
  p.Send("\xef\xbd\xb1\xe6\x97\xa5");  // ｱ日
  EXPECT_TRUE(p.WaitForText("[ｱ日", kStep)) << p.Text();
  Press(p, "\t", kHelpLangAuto);
  EXPECT_TRUE(p.WaitForText("[4 ", kStep)) << "not a number: clamped to 4\n" << p.Text();
  Remember();
}

TEST_F(TerminalE2E, KeysDoNotActUnseenWhileTheTerminalIsTooSmall) {
  // OK would write ButtonLang=English over the word it does not know.
  const std::string before = "[QELT]\r\nBaseFont=DejaVu Sans,9\r\nButtonLang=Klingon\r\n";
  Write("QELT.INI", before);
  PtyProgram& p = StartDialog();
  p.Resize(40, 10);
  ASSERT_TRUE(p.WaitForText("The dialog needs", kStep)) << p.Text();
  Remember();
  p.Send(" \t\t");  // would toggle the check box and move on
  p.Resize(80, 24);
  ASSERT_TRUE(p.WaitForText(kCancel, kStep)) << p.Text();
  EXPECT_TRUE(p.Contains(kBaseLabel)) << "the check box was not toggled";
  EXPECT_TRUE(HelpShows(p, kHelpAutoSelect)) << "the focus did not move";
  p.Resize(40, 10);
  ASSERT_TRUE(p.WaitForText("The dialog needs", kStep)) << p.Text();
  p.Send("\r");  // Enter would save; it is not taken unseen
  p.Send("\x1b");  // Esc still cancels
  EXPECT_EQ(p.WaitExit(kStep), 0);
  EXPECT_EQ(Read("QELT.INI"), before);
}

}  // namespace
}  // namespace qelt::testing
