// The built program in a pseudo-terminal under an odd environment: where WINDIR points, which
// terminal type and locale it gets, and a terminal too small for the dialog. Each case shows
// what the user sees, that nothing is written where it should not be, and that the terminal
// is given back.
//
// Set QELTCFG_E2E_SHOW=1 to print every screen the tests look at.
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/term/term.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/pty_program.h"
#include "tests/support/skip_unless_ci.h"

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSaveFailed = "設定を保存できませんでした。";
const std::string kBoxOk = "[ OK ]";

// Every file and directory under `root`, relative to it, links not followed.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    out.insert(fs::relative(it->path(), root, ec).string());
  }
  return out;
}

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The screen that a terminal of the ASCII codeset should show for a UTF-8 screen: each
// Japanese character as one '?' per cell it takes, the drop arrow as 'v'; ASCII and the frames
// (which both draw with the terminal's line characters) as they are.
std::string AsciiPicture(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = utf8.substr(i, len);
    char32_t cp = len == 1 ? c : static_cast<char32_t>(c & (0xFF >> (len + 1)));
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += len;
    if (cp < 0x80 || (cp >= 0x2500 && cp <= 0x257F)) {
      out += ch;
    } else if (cp == 0x25BC) {
      out += 'v';
    } else {
      const bool halfWidth = cp >= 0xFF61 && cp <= 0xFF9F;
      out += halfWidth ? "?" : "??";
    }
  }
  return out;
}

// The sandbox's files/ holds the Windows directory and the working directory the program
// starts in, and nothing else, so that a test sees everything the program wrote.
class EnvironmentE2E : public E2EFixture {
 protected:
  EnvironmentE2E() : E2EFixture("qeltcfg-env-e2e-", "files/windows") {}
  void SetUp() override {
    E2EFixture::SetUp();
    fs::create_directories(work_);
  }

  // Starts the program in the working directory work_.
  std::vector<std::string> Command() const override {
    return Isolated({"/usr/bin/env", "-C", work_.string(), QELTCFG_PROGRAM});
  }

  // The path row of an ASCII terminal: the path, shortened to leave room for the note that
  // says what shows the Japanese texts.
  static std::string AsciiPathRow(const std::string& path) {
    const std::string note = "  (a UTF-8 locale shows the Japanese texts)";
    return qelt::term::ShortenedPath(path, 80 - static_cast<int>(note.size())) + note;
  }

  // The last row: the path of the edited file, shown quietly under the dialog.
  std::string PathRow(const PtyProgram& p) const {
    std::string row = p.Row(23);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }

  // The message box's text: its lines from the one that begins with `heading` down to its
  // button, each read from that column to the box's right edge, trailing blanks dropped.
  static std::vector<std::string> BoxText(const PtyProgram& p, const std::string& heading) {
    std::vector<std::string> text;
    const auto top = p.Find(heading);
    const auto button = p.Find(kBoxOk);
    if (!top || !button) return text;
    for (int y = top->y; y < button->y; ++y) {
      std::string row;
      for (int x = top->x; x < 80; ++x) {
        const std::string cell = p.Cell(x, y).text;
        if (cell == "│") break;
        row += cell.empty() ? " " : cell;
      }
      row.erase(row.find_last_not_of(' ') + 1);
      text.push_back(row);
    }
    while (!text.empty() && text.back().empty()) text.pop_back();
    return text;
  }
  // The Windows directory in BoxText: the lines between the blank one under the heading and
  // the file's name, which the reason follows.
  static std::string BoxDirectory(const std::vector<std::string>& text) {
    std::string path;
    for (std::size_t i = 2; i + 2 < text.size(); ++i) path += text[i];
    return path;
  }
  static std::string BoxFileName(const std::vector<std::string>& text) {
    return text.size() >= 2 ? text[text.size() - 2] : "";
  }

  const fs::path files_ = root_ / "files";
  const fs::path work_ = files_ / "work";
};

// Where QELT.INI lies for each WINDIR: the path the dialog shows is the file that OK writes,
// and nothing else is created.
TEST_F(EnvironmentE2E, WindirNamesTheDirectoryOfTheFileThatOkWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    fs::path directory;          // where the file lies, relative to files_
    const char* existing;        // a file there before the start, or nullptr
    const char* written;         // the name that OK writes
  };
  const Case cases[] = {
      {"WINDIR unset: the current directory", {"WINDIR"}, "work", nullptr, "QELT.INI"},
      {"WINDIR empty: the current directory", {"WINDIR="}, "work", nullptr, "QELT.INI"},
      {"WINDIR relative", {"WINDIR=sub/win"}, "work/sub/win", nullptr, "QELT.INI"},
      {"WINDIR relative, upwards", {"WINDIR=../windows"}, "windows", nullptr, "QELT.INI"},
      {"WINDIR with a trailing slash", {"WINDIR=" + windir_.string() + "/"}, "windows",
       nullptr, "QELT.INI"},
      {"an existing qelt.ini", {}, "windows", "qelt.ini", "qelt.ini"},
      {"an existing Qelt.Ini, WINDIR unset", {"WINDIR"}, "work", "Qelt.Ini", "Qelt.Ini"},
      // Without WINDIR, the Windows directory of the Wine prefix where there is one.
      {"WINEPREFIX", {"WINDIR", "WINEPREFIX=" + (files_ / "prefix").string()},
       "prefix/drive_c/windows", nullptr, "QELT.INI"},
      {"WINEPREFIX, its directories in another case",
       {"WINDIR", "WINEPREFIX=" + (files_ / "other").string()}, "other/Drive_C/WINDOWS", nullptr,
       "QELT.INI"},
      {"the default prefix, ~/.wine", {"WINDIR", "HOME=" + (files_ / "home").string()},
       "home/.wine/drive_c/windows", "qelt.ini", "qelt.ini"},
      {"WINDIR before the prefix", {"HOME=" + (files_ / "home").string()}, "windows", nullptr,
       "QELT.INI"},
      {"a prefix without a Windows directory: the current directory",
       {"WINDIR", "WINEPREFIX=" + (files_ / "work").string()}, "work", nullptr, "QELT.INI"},
      {"a relative WINEPREFIX, which Wine refuses, is not used",
       {"WINDIR", "WINEPREFIX=../prefix"}, "work", nullptr, "QELT.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = files_ / c.directory;
    fs::create_directories(dir);
    if (c.existing != nullptr) PutBytes(dir / c.existing, "[QELT]\r\nBaseFont=DejaVu Serif,11\r\n");
    const auto before = Tree(files_);

    PtyProgram& p = StartDialog(c.environment);
    EXPECT_EQ(PathRow(p), (dir / c.written).lexically_normal().string()) << "the full path is shown";
    if (c.existing != nullptr) {
      EXPECT_TRUE(p.Contains("[DejaVu Serif")) << "the file was read";
    }
    p.Send(" ");  // automatic selection off, so that OK writes a NewFont as well
    ASSERT_TRUE(p.WaitForText("指定ﾌｫﾝﾄ", kStep)) << p.Text();
    p.Send("\r");  // OK
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);

    auto expected = before;
    expected.insert(fs::relative(dir / c.written, files_).string());
    EXPECT_EQ(Tree(files_), expected) << "only the file itself is written";
    const std::string written = Bytes(dir / c.written);
    EXPECT_NE(written.find(c.existing != nullptr ? "BaseFont=DejaVu Serif,11" : "BaseFont=Helv,8"),
              std::string::npos) << written;
    EXPECT_NE(written.find("NewFont="), std::string::npos) << written;

    fs::remove(dir / c.written);
  }
}

// A WINDIR that cannot hold the file: the dialog opens with the defaults; OK says why it
// could not save and keeps the dialog open; Cancel then ends; nothing is created anywhere.
TEST_F(EnvironmentE2E, AWindirThatCannotHoldTheFileFailsOnOkWithAMessage) {
  PutBytes(files_ / "a-file", "not a directory\n");
  struct Case {
    const char* name;
    fs::path windir;
    std::vector<std::string> locale;
    std::string heading;  // the message box's first line as the terminal shows it
    const char* reason;
  };
  const Case cases[] = {
      {"a file", files_ / "a-file", {}, kSaveFailed, "Not a directory"},
      {"missing", files_ / "missing", {}, kSaveFailed, "No such file or directory"},
      {"missing, below a file", files_ / "a-file" / "sub", {}, kSaveFailed, "Not a directory"},
      {"missing, in an ASCII terminal", files_ / "missing", {"LANG=C"}, std::string(28, '?'),
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Tree(files_);
    std::vector<std::string> env = c.locale;
    env.push_back("WINDIR=" + c.windir.string());
    PtyProgram& p = Start(env);
    const std::string path = (c.windir / "QELT.INI").string();
    const std::string row = c.locale.empty() ? path : AsciiPathRow(path);
    ASSERT_TRUE(p.WaitUntil([&] { return p.Contains("[Helv") && PathRow(p) == row; }, kStart))
        << "the dialog opens with the default face, and the path under it:\n" << p.Text();

    p.Send("\r");  // OK
    ASSERT_TRUE(p.WaitForText(kBoxOk, kStep)) << "a message box:\n" << p.Text();
    Look("the save failed");
    // The heading, a blank line, the Windows directory (wrapped at the box's width where it is
    // longer), the file's name and the reason.
    const auto box = BoxText(p, c.heading);
    ASSERT_GE(box.size(), 5u) << p.Text();
    EXPECT_EQ(box[1], "") << p.Text();
    EXPECT_EQ(BoxDirectory(box), c.windir.string()) << p.Text();
    EXPECT_EQ(BoxFileName(box), "QELT.INI") << p.Text();
    EXPECT_EQ(box.back(), c.reason) << p.Text();

    p.Send("\r");  // OK of the box
    ASSERT_TRUE(p.WaitForNoText(kBoxOk, kStep)) << "the box closes:\n" << p.Text();
    // The dialog is still open and answers: Tab takes the focus, and the cursor, to the face.
    const auto face = p.Find("[Helv");
    ASSERT_TRUE(face) << p.Text();
    p.Send("\t");
    EXPECT_TRUE(p.WaitUntil([&] { return p.Cursor().y == face->y; }, kStep))
        << "the cursor at " << p.Cursor().x << "," << p.Cursor().y << ":\n" << p.Text();
    p.Send("\x1b");  // Cancel
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
    EXPECT_EQ(Tree(files_), before) << "nothing was created";
    EXPECT_EQ(Bytes(files_ / "a-file"), "not a directory\n");
  }
}

// `ulimit -f` smaller than the file: the save fails with EFBIG and says so like any other
// failed save; the file is as it was and the dialog stays open.
TEST_F(EnvironmentE2E, ASavePastTheFileSizeLimitIsReported) {
  std::string before = "[QELT]\r\nBaseFont=DejaVu Serif,11\r\n";
  while (before.size() < 64 * 1024) before += "; a comment line that makes the file larger than the limit\r\n";
  PutBytes(windir_ / "QELT.INI", before);
  PtyProgram::Options options;
  // dash counts ulimit -f in blocks of 512 bytes: 8 KiB.
  options.argv = Isolated({"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\"", QELTCFG_PROGRAM});
  options.environment = Environment();
  program_ = std::make_unique<PtyProgram>(options);
  PtyProgram& p = *program_;
  ASSERT_TRUE(p.WaitForText("[DejaVu Serif", kStart)) << p.Text();
  p.Send(" ");  // automatic selection off: OK has a NewFont to write
  ASSERT_TRUE(p.WaitForText("指定ﾌｫﾝﾄ", kStep)) << p.Text();
  p.Send("\r");  // OK
  ASSERT_TRUE(p.WaitForText(kBoxOk, kStep)) << "a message box, not the end:\n" << p.Text();
  Look("the save failed");
  const auto box = BoxText(p, kSaveFailed);
  ASSERT_GE(box.size(), 4u) << p.Text();
  EXPECT_EQ(box.back(), "File too large") << p.Text();
  p.Send("\r\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
  ExpectTerminalGivenBack(p);
  EXPECT_EQ(Bytes(windir_ / "QELT.INI"), before) << "the file is as it was";
}

// Control characters in WINDIR reach the screen as stand-ins, never as bytes: on the path row
// and in the message box; and the directory is used as it is named.
TEST_F(EnvironmentE2E, ControlCharactersInWindirShowAsStandIns) {
  // ESC starting a sequence that would make the text blink, a line feed, a tab, a CSI (0x9B
  // as a byte, not UTF-8) and DEL.
  const std::string name = "win\x1b[5mdow\nname\tx\x9b\x7f";
  const std::string shown = "win^[[5mdow^Jname^Ix<9B>^?";
  const std::string inBox = "win^[[5mdow^Jname^Ix?^?";  // in Shift-JIS, the lone byte is a '?'
  {
    SCOPED_TRACE("an existing directory");
    const fs::path dir = files_ / name;
    fs::create_directories(dir);
    PtyProgram& p = StartDialog({"WINDIR=" + dir.string()});
    EXPECT_EQ(PathRow(p), (files_ / shown).string() + "/QELT.INI");
    EXPECT_EQ(p.Output().find("\x1b[5m"), std::string::npos) << "the ESC of the name was not sent";
    EXPECT_EQ(p.Output().find("dow\nname"), std::string::npos) << "nor its line feed";
    p.Send("\r");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
    EXPECT_TRUE(fs::exists(dir / "QELT.INI")) << "saved in the directory as named";
  }
  {
    SCOPED_TRACE("a missing directory");
    const fs::path dir = files_ / "missing" / name;
    PtyProgram& p = StartDialog({"WINDIR=" + dir.string()});
    p.Send("\r");
    ASSERT_TRUE(p.WaitForText(kBoxOk, kStep)) << p.Text();
    Look("the save failed");
    EXPECT_TRUE(p.Contains(kSaveFailed)) << p.Text();
    // The box wraps the path at its width, not at the line feed in it.
    const auto box = BoxText(p, kSaveFailed);
    ASSERT_GE(box.size(), 5u) << p.Text();
    EXPECT_EQ(BoxDirectory(box), (files_ / "missing" / inBox).string()) << p.Text();
    EXPECT_EQ(BoxFileName(box), "QELT.INI") << p.Text();
    EXPECT_EQ(box.back(), "No such file or directory") << p.Text();
    EXPECT_EQ(p.Output().find("\x1b[5m"), std::string::npos);
    p.Send("\r\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
    EXPECT_FALSE(fs::exists(files_ / "missing"));
  }
}

// Without a usable terminal type: one line on standard error, exit 0, and nothing else.
TEST_F(EnvironmentE2E, AMissingOrStrangeTermIsSaidInOneLine) {
  struct Case {
    const char* name;
    std::string term;   // the environment entry
    std::string says;   // part of the line
  };
  const Case cases[] = {
      {"unset", "TERM", "TERM is not set"},
      {"holding control characters", "TERM=x\x1b[2J\ny", "TERM=x^[[2J^Jy "},
      {"a path", "TERM=../../etc/passwd", "TERM=../../etc/passwd "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Tree(files_);
    PtyProgram& p = Start({c.term});
    EXPECT_EQ(p.WaitExit(kStep), 0);
    const std::string out = p.Output();
    EXPECT_TRUE(out.starts_with("qeltcfg: ")) << Printable(out);
    EXPECT_NE(out.find(c.says), std::string::npos) << Printable(out);
    EXPECT_NE(out.find("nothing was changed"), std::string::npos) << Printable(out);
    EXPECT_TRUE(out.ends_with("\r\n")) << Printable(out);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << Printable(out);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence: " << Printable(out);
    EXPECT_TRUE(p.Canonical());
    EXPECT_TRUE(p.Echoes());
    EXPECT_EQ(Tree(files_), before) << "nothing was written";
  }
}

// A locale without UTF-8: the same dialog, each Japanese character as a '?' per cell, and
// not one byte outside ASCII sent to the terminal.
TEST_F(EnvironmentE2E, ALocaleWithoutUtf8ShowsTheSameDialogInAscii) {
  PtyProgram& reference = StartDialog();
  // The same picture; the path line adds, once, what would show the Japanese texts.
  std::string expected = AsciiPicture(reference.Text());
  const auto lastRow = expected.rfind('\n', expected.size() - 2) + 1;
  std::string pathRow = AsciiPathRow(PathRow(reference));
  pathRow.resize(80, ' ');
  expected.replace(lastRow, 80, pathRow);
  reference.Send("\x1b");
  ASSERT_EQ(reference.WaitExit(kStep), 0);

  struct Case {
    const char* name;
    std::vector<std::string> environment;
  };
  std::vector<Case> cases = {
      {"LC_ALL=POSIX over a UTF-8 LANG", {"LC_ALL=POSIX"}},
      {"LC_CTYPE=C over a UTF-8 LANG", {"LC_CTYPE=C"}},
      {"LANG unset", {"LANG"}},
  };
  // A locale that is not installed falls back to C; where it is installed, it is another test.
  if (locale_t sjis = newlocale(LC_ALL_MASK, "ja_JP.SJIS", nullptr)) {
    freelocale(sjis);
  } else {
    cases.push_back({"LANG=ja_JP.SJIS, not installed", {"LANG=ja_JP.SJIS"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram& p = Start(c.environment);
    ASSERT_TRUE(p.WaitUntil([&] { return p.Text() == expected; }, kStart))
        << "expected:\n" << expected << "shown:\n" << p.Text();
    Look("ASCII");
    const std::string& out = p.Output();
    const auto wide = std::find_if(out.begin(), out.end(), [](char ch) { return (ch & 0x80) != 0; });
    EXPECT_EQ(wide, out.end()) << "a byte outside ASCII at " << (wide - out.begin()) << ": "
                               << Printable(out.substr(static_cast<std::size_t>(wide - out.begin()), 16));
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
  }
}

// Keys typed while the notice shows are dropped, even when a resize that shows the dialog
// again arrives in the same wake-up: the process is stopped while both arrive.
TEST_F(EnvironmentE2E, KeysTypedUnderTheNoticeDoNotActAfterAResize) {
  PtyProgram& p = Start({}, 10, 5);
  ASSERT_TRUE(p.WaitForText("57x19", kStart)) << p.Text();
  p.Signal(SIGSTOP);
  // Stopped for certain before the keys arrive, or they would be read at once.
  const auto stopped = [&] {
    std::ifstream stat("/proc/" + std::to_string(p.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && text.substr(close + 2, 1) == "T";
  };
  for (int i = 0; i < 500 && !stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(stopped());
  p.Send(" \t ");  // would toggle the check box, move on, and toggle nothing else
  p.Resize(80, 24);
  p.Signal(SIGCONT);
  ASSERT_TRUE(p.WaitForText(kCancel, kStep)) << p.Text();
  Look("grown after keys");
  EXPECT_TRUE(p.Contains("基準ﾌｫﾝﾄ")) << "the check box is as it was:\n" << p.Text();
  EXPECT_FALSE(p.Contains("指定ﾌｫﾝﾄ")) << p.Text();
  EXPECT_TRUE(p.Contains("自動選択するか否かを指定します")) << "the focus stayed:\n" << p.Text();
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
}

// A path wider than the terminal is shortened from the middle: the file's name stays.
TEST_F(EnvironmentE2E, ALongPathKeepsTheFilesNameOnThePathLine) {
  fs::path dir = files_;
  for (int i = 0; i < 6; ++i) dir /= "a-directory-with-a-long-name-" + std::to_string(i);
  fs::create_directories(dir);
  PutBytes(dir / "Qelt.Ini", "[QELT]\r\n");
  PtyProgram& p = StartDialog({"WINDIR=" + dir.string()});
  const std::string row = PathRow(p);
  EXPECT_TRUE(row.ends_with(".../Qelt.Ini")) << row;
  EXPECT_TRUE(row.starts_with(files_.string())) << row;
  EXPECT_LE(row.size(), 80u);
  EXPECT_GE(row.size(), 78u) << "as much of the path as fits: " << row;
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(kStep), 0);
}

// A terminal of 10 x 5 cells: a notice of the size the dialog needs, readable in whole words;
// Esc and Ctrl+C end without writing; growing the terminal shows the dialog.
TEST_F(EnvironmentE2E, ATinyTerminalShowsTheSizeNeeded) {
  for (const Ending& c : {kEndByEsc, kEndByCtrlC}) {
    SCOPED_TRACE(c.name);
    const auto before = Tree(files_);
    PtyProgram& p = Start({}, 10, 5);
    ASSERT_TRUE(p.WaitForText("57x19", kStart)) << "the size needed, whole:\n" << p.Text();
    Look("10 x 5");
    EXPECT_TRUE(p.Contains("Esc")) << "how to get out:\n" << p.Text();
    EXPECT_FALSE(p.CursorVisible()) << "no cursor blinking in the notice";
    // Words are not cut at the edge: every row holds whole words of the notice's wordings.
    const std::set<std::string> words = {"The", "dialog", "needs", "Needs", "57x19", "57x19.",
                                         "cells;", "this", "terminal", "has", "10x5.", "Enlarge",
                                         "it,", "or", "press", "Esc", "to", "cancel.", "Too",
                                         "small;", "cancels."};
    for (int y = 0; y < 5; ++y) {
      std::istringstream row(p.Row(y));
      for (std::string word; row >> word;) {
        EXPECT_TRUE(words.contains(word)) << "row " << y << " holds \"" << word << "\":\n" << p.Text();
      }
    }
    c.end(p);
    EXPECT_EQ(p.WaitExit(kStep), 0);
    ExpectTerminalGivenBack(p);
    EXPECT_EQ(Tree(files_), before) << "nothing was written";
  }
  {
    SCOPED_TRACE("grown");
    PtyProgram& p = Start({}, 10, 5);
    ASSERT_TRUE(p.WaitForText("57x19", kStart)) << p.Text();
    p.Resize(80, 24);
    ASSERT_TRUE(p.WaitForText(kCancel, kStep)) << p.Text();
    Look("grown to 80 x 24");
    EXPECT_TRUE(p.Contains(kOk));
    EXPECT_FALSE(p.Contains("57x19"));
    EXPECT_TRUE(p.CursorVisible()) << "the cursor is on the focus again";
    p.Send("\r");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    EXPECT_TRUE(fs::exists(windir_ / "QELT.INI")) << "the dialog works once it is shown";
  }
}

// The notice is in Japanese where the locale's messages are, as gettext would choose them, and
// in English where they are not or where the terminal cannot show Japanese.
TEST_F(EnvironmentE2E, TheNoticeIsInTheLanguageOfTheLocale) {
  if (!JapaneseLocaleAvailable()) QELT_SKIP_UNLESS_CI("the locale ja_JP.UTF-8 is not generated (locale-gen)");
  const struct {
    std::vector<std::string> locale;
    int cols, rows;
    bool inJapanese;
  } cases[] = {
      {{"LANG=ja_JP.UTF-8"}, 50, 12, true},
      {{"LANG=ja_JP.UTF-8"}, 10, 5, true},
      {{"LANG=C.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, 50, 12, true},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=de:ja"}, 50, 12, true},  // no German texts: the next one
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=de"}, 50, 12, false},     // and then the texts' own English
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB:ja"}, 50, 12, false},
      {{"LANG=C.UTF-8", "LANGUAGE=ja"}, 50, 12, false},  // the C locale ignores LANGUAGE
      {{"LANG=C", "LC_MESSAGES=ja_JP.UTF-8"}, 50, 12, false},  // ASCII cannot show it
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& setting : c.locale) name += setting + " ";
    SCOPED_TRACE(name + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    PtyProgram& p = Start(c.locale, c.cols, c.rows);
    ASSERT_TRUE(p.WaitForText("57x19", kStart)) << p.Text();
    Look(name);
    EXPECT_EQ(p.Contains("が必要"), c.inJapanese) << p.Text();
    EXPECT_EQ(p.Contains("eeds"), !c.inJapanese) << p.Text();
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
  }
}

}  // namespace
}  // namespace qelt::testing
