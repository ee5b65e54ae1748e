// The configuration dialog end to end, headless: WinMain runs the real dialog procedure in
// the platform's modal loop, scripted keys and clicks drive it, and the cell grid, the
// controls and QELT.INI's bytes are checked. The screen's fonts are a fixed list, and the
// Windows directory is a temporary one holding the case's QELT.INI and WIN.INI.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/config_dialog.h"
#include "dialog/resource.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing/scripted_screen.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "tests/dialog/dialog_harness.h"
#include "tests/support/focused_control.h"
#include "tests/support/program_module.h"

namespace {

using qelt::user::Cell;
using qelt::user::Glyph;
using qelt::user::Grid;
using qelt::user::InputEvent;
using qelt::user::Key;
using qelt::user::Point;
using qelt::user::testing::FindText;
using qelt::user::testing::ScriptedScreen;
using qelt::user::testing_internal::Rows;
using qelt::user::testing_internal::Sjis;

constexpr const char* kWinIni = "[FontSubstitutes]\r\nTms Rmn=Times New Roman\r\n";

class ConfigDialogTest : public qelt::testing::DialogHarness {
 protected:
  void SetUp() override {
    DialogHarness::SetUp();
    windir_.Write("WIN.INI", kWinIni);
  }

  void WriteIni(const std::string& body) { windir_.Write("QELT.INI", body); }
  std::string Ini() const { return windir_.Read("QELT.INI"); }
  int16_t Run() {
    return WinMain(qelt::testing::kProgramInstance, 0, const_cast<LPSTR>(""), 1);
  }

  // While the dialog runs: the dialog, and its controls' states.
  static HWND Dlg() { return qelt::testing::FocusedDialog(); }
  static std::string Text(int16_t id) {
    char buffer[256] = {};
    GetDlgItemText(Dlg(), id, buffer, sizeof buffer);
    return buffer;
  }
  static bool Checked(int16_t id) { return IsDlgButtonChecked(Dlg(), id) != 0; }
  static bool Visible(int16_t id) { return IsWindowVisible(GetDlgItem(Dlg(), id)) != 0; }
  static std::vector<std::string> Items(int16_t id) {
    std::vector<std::string> items;
    const LRESULT n = SendDlgItemMessage(Dlg(), id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[128] = {};
      SendDlgItemMessage(Dlg(), id, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }
  static int FocusId() { return GetDlgCtrlID(qelt::testing::FocusedControl()); }

  // A face list as the dialog opens on `ini`: its field's text and its items; then OK.
  struct FaceList {
    std::string shown;
    std::vector<std::string> items;
  };
  FaceList OpenOn(const std::string& ini, int16_t faceId) {
    Reset();
    WriteIni(ini);
    ScriptedScreen screen;
    FaceList list;
    screen.Then([&] {
      list.shown = Text(faceId);
      list.items = Items(faceId);
    });
    screen.Press(Key::Enter);
    Run();
    return list;
  }
  static std::string HelpText(UINT id) {
    char buffer[1024];
    return LoadString(0, id, buffer, sizeof buffer) ? buffer : "";
  }

  ScriptedScreen screen_;
};

// ---- Opening -------------------------------------------------------------------------------

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The reviewed picture of the dialog as it opens on the faces above and a QELT.INI with only
// "BaseFont=Arial,10": automatic selection on, the base row shown, the focus on the check box
// and the help line explaining it. A layout change shows here as a diff.
TEST_F(ConfigDialogTest, OpensAsTheReviewedPicture) {
  WriteIni("[QELT]\r\nBaseFont=Arial,10\r\n");
  screen_.Press(Key::Escape);
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(screen_.frames().empty());
  const std::string actual = screen_.frames().front().ToText();
  const std::filesystem::path fixture =
      std::filesystem::path(QELTCFG_SOURCE_DIR) / "tests/dialog/fixtures/opening.txt";
  const std::string expected = ReadFile(fixture);
  if (actual != expected) {
    const auto out = std::filesystem::path(QELTCFG_BINARY_DIR) / "opening.actual.txt";
    std::ofstream(out, std::ios::binary) << actual;
    const auto want = Rows(expected), got = Rows(actual);
    std::string diff;
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      const std::string w = i < want.size() ? want[i] : "(no row)";
      const std::string g = i < got.size() ? got[i] : "(no row)";
      if (w != g) diff += "row " + std::to_string(i) + "\n  want: " + w + "\n  got:  " + g + "\n";
    }
    ADD_FAILURE() << "the opening frame differs from " << fixture.string() << " (the new one is in "
                  << out.string() << "):\n" << diff;
  }
}

TEST_F(ConfigDialogTest, ASecondCopyEndsAtOnceAndShowsNothing) {
  EXPECT_EQ(WinMain(2, 1, const_cast<LPSTR>(""), 1), 0);
  EXPECT_TRUE(screen_.frames().empty());
  EXPECT_EQ(screen_.waits(), 0);
}

TEST_F(ConfigDialogTest, WithoutAFileTheDefaultsShowAndOkWritesOnlyTheBaseFont) {
  screen_.Then([&] {
    EXPECT_TRUE(Checked(IDC_AUTO_SELECT));
    EXPECT_EQ(Text(IDC_BASE_FACE), "Helv");
    EXPECT_EQ(Text(IDC_BASE_SIZE), "8");
    EXPECT_TRUE(Checked(IDC_LANG_AUTO));
    EXPECT_TRUE(Visible(IDC_BASE_FACE));
    EXPECT_FALSE(Visible(IDC_NEW_FACE));
  });
  screen_.Press(Key::Enter);
  EXPECT_EQ(Run(), 0);
  const std::string ini = Ini();
  EXPECT_NE(ini.find("[QELT]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BaseFont=Helv,8"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("NewFont"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("ButtonLang"), std::string::npos) << ini;
}

TEST_F(ConfigDialogTest, TheFaceListsHoldTheScreensFacesAndTheSpecifiedOneEndsWithAQuestionMark) {
  screen_.Then([&] {
    EXPECT_EQ(Items(IDC_BASE_FACE),
              (std::vector<std::string>{"Arial", "Courier New", "Helv", "Helvetica",
                                        "Times New Roman", "Tms Rmn"}));
    EXPECT_EQ(Items(IDC_NEW_FACE),
              (std::vector<std::string>{Sjis("ＭＳ ゴシック"), Sjis("ＭＳ 明朝"), "?"}));
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_TRUE(screen_.finished());
}

// ---- Focus, tab order, the help line -------------------------------------------------------

TEST_F(ConfigDialogTest, TabOrderAndTheHelpLineFollowingTheFocus) {
  WriteIni("[QELT]\r\nNewFont=" + Sjis("ＭＳ 明朝") + ",12\r\n");  // both rows' fields in turn
  struct Seen {
    int focus;
    std::string help;
    bool shown;
  };
  std::vector<Seen> seen;
  auto note = [&] {
    seen.push_back({FocusId(), Text(IDC_HELP_LINE), false});
  };
  auto noteShown = [&] {
    // The frame presented after the event shows the help text.
    seen.back().shown = FindText(screen_.last(), seen.back().help).has_value();
  };
  screen_.Then(note);
  for (int i = 0; i < 7; ++i) screen_.Press(Key::Tab).Then(note).Then(noteShown);
  screen_.Press(Key::Escape);
  Run();
  // The specified row is shown (NewFont is set), the base row hidden and skipped.
  const std::vector<int> order = {IDC_AUTO_SELECT, IDC_NEW_FACE, IDC_NEW_SIZE, IDC_LANG_AUTO,
                                  IDOK, IDCANCEL, IDC_AUTO_SELECT, IDC_NEW_FACE};
  ASSERT_EQ(seen.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(seen[i].focus, order[i]) << "stop " << i;
    EXPECT_EQ(seen[i].help, HelpText(static_cast<UINT>(order[i]))) << "stop " << i;
    if (i > 0) {
      EXPECT_TRUE(seen[i].shown) << "stop " << i << ": the help line is not drawn";
    }
  }
}

TEST_F(ConfigDialogTest, AnAccessKeyMovesTheFocusAndTheHelpLineWithIt) {
  int focus = 0;
  std::string help;
  screen_.Send(InputEvent::Char("l", true)).Then([&] {
    focus = FocusId();
    help = Text(IDC_HELP_LINE);
  });
  screen_.Press(Key::Escape);
  Run();
  EXPECT_EQ(focus, IDC_LANG_AUTO);
  EXPECT_EQ(help, HelpText(IDC_LANG_AUTO));
}

// ---- The radio group -----------------------------------------------------------------------

TEST_F(ConfigDialogTest, TheLanguageButtonsAreOneGroupOfArrowsAndOkSavesTheChoice) {
  WriteIni("[QELT]\r\nBaseFont=Arial,10\r\nButtonLang=English\r\n");
  std::vector<int> checked;
  auto note = [&] {
    for (int16_t id : {IDC_LANG_AUTO, IDC_LANG_JAPANESE, IDC_LANG_ENGLISH}) {
      if (Checked(id)) checked.push_back(id);
    }
  };
  std::vector<int> focus;
  screen_.Then(note);
  // Alt+L enters the group at its checked button, as Tab does: 英語.
  screen_.Send(InputEvent::Char("l", true)).Then([&] { focus.push_back(FocusId()); });
  screen_.Press(Key::Up).Then(note);  // 英語 -> 日本語
  screen_.Press(Key::Up).Then(note).Press(Key::Down).Then(note);
  screen_.Press(Key::Enter);
  Run();
  EXPECT_EQ(focus, (std::vector<int>{IDC_LANG_ENGLISH}));
  EXPECT_EQ(checked, (std::vector<int>{IDC_LANG_ENGLISH, IDC_LANG_JAPANESE, IDC_LANG_AUTO,
                                       IDC_LANG_JAPANESE}));
  EXPECT_NE(Ini().find("ButtonLang=Japanese"), std::string::npos) << Ini();
}

TEST_F(ConfigDialogTest, ClickingAnotherLanguageAndOkWritesIt) {
  screen_.Then([&] {
    const auto english = FindText(screen_.last(), Sjis("英語"));
    ASSERT_TRUE(english);
    screen_.Click(*english).Press(Key::Enter);
  });
  Run();
  EXPECT_NE(Ini().find("ButtonLang=English"), std::string::npos) << Ini();
}

// ---- The check box and the two rows --------------------------------------------------------

TEST_F(ConfigDialogTest, TheCheckBoxSwapsTheRowsAndKeepsTheHiddenRowsValues) {
  WriteIni("[QELT]\r\nBaseFont=Courier New,9\r\n");
  struct Row {
    bool baseShown, newShown;
    std::string baseFace, baseSize;
    bool baseLabelDrawn, newLabelDrawn;
  };
  std::vector<Row> rows;
  auto note = [&] {
    rows.push_back({Visible(IDC_BASE_FACE) && Visible(IDC_BASE_SIZE) &&
                        Visible(IDC_BASE_FACE_LABEL) && Visible(IDC_BASE_POINT_LABEL),
                    Visible(IDC_NEW_FACE) && Visible(IDC_NEW_SIZE) &&
                        Visible(IDC_NEW_FACE_LABEL) && Visible(IDC_NEW_POINT_LABEL),
                    Text(IDC_BASE_FACE), Text(IDC_BASE_SIZE),
                    FindText(screen_.last(), Sjis("基準ﾌｫﾝﾄ")).has_value(),
                    FindText(screen_.last(), Sjis("指定ﾌｫﾝﾄ")).has_value()});
  };
  screen_.Then(note).Press(Key::Space).Then(note).Press(Key::Space).Then(note);
  screen_.Press(Key::Escape);
  Run();
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool base = i != 1;
    EXPECT_EQ(rows[i].baseShown, base) << "state " << i;
    EXPECT_EQ(rows[i].newShown, !base) << "state " << i;
    EXPECT_EQ(rows[i].baseLabelDrawn, base) << "state " << i;
    EXPECT_EQ(rows[i].newLabelDrawn, !base) << "state " << i;
    EXPECT_EQ(rows[i].baseFace, "Courier New") << "state " << i;
    EXPECT_EQ(rows[i].baseSize, "9") << "state " << i;
  }
}

TEST_F(ConfigDialogTest, AClickOnTheCheckBoxSwapsTheRowsToo) {
  bool newShown = false;
  screen_.Then([&] {
    const auto box = FindText(screen_.last(), "[X]");
    ASSERT_TRUE(box) << screen_.last().ToText();
    screen_.Click(*box).Then([&] { newShown = Visible(IDC_NEW_FACE); }).Press(Key::Escape);
  });
  Run();
  EXPECT_TRUE(newShown);
}

TEST_F(ConfigDialogTest, OkWithTheCheckBoxOnDeletesNewFontAndOffWritesBoth) {
  const std::string file = "[QELT]\r\nBaseFont=Arial,10\r\nNewFont=" + Sjis("ＭＳ 明朝") +
                           ",12\r\nOther=kept\r\n";
  WriteIni(file);
  screen_.Press(Key::Space).Press(Key::Enter);  // on: the specified row hides
  Run();
  std::string ini = Ini();
  EXPECT_NE(ini.find("BaseFont=Arial,10"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("NewFont"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Other=kept"), std::string::npos) << ini;

  qelt::user::ResetWindowsForTesting();
  g_lastHelpId = 0;
  WriteIni(file);
  qelt::profile::ResetProfileCacheForTesting();
  ScriptedScreen again;
  again.Press(Key::Enter);  // off, as the file says
  Run();
  ini = Ini();
  EXPECT_NE(ini.find("BaseFont=Arial,10"), std::string::npos) << ini;
  EXPECT_NE(ini.find("NewFont=" + Sjis("ＭＳ 明朝") + ",12"), std::string::npos) << ini;
}

// ---- Sizes ---------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, LeavingASizeFieldClampsIt) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"2", "4"}, {"abc", "4"}, {"300", "127"}, {"50", "50"}, {"0", "4"}};
  std::vector<std::string> shown;
  screen_.Press(Key::Tab).Press(Key::Tab);  // the base size field, its text selected
  for (const auto& c : cases) {
    screen_.Press(Key::End);  // the list keys of a drop-down: the last size
    screen_.Then([] { SetDlgItemText(Dlg(), IDC_BASE_SIZE, ""); }).Type(c.typed);
    screen_.Press(Key::Tab).Then([&] { shown.push_back(Text(IDC_BASE_SIZE)); });
    screen_.Press(Key::Tab, true);
  }
  screen_.Press(Key::Escape);
  Run();
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], cases[i].shown) << "typed " << cases[i].typed;
  }
}

TEST_F(ConfigDialogTest, ASizeOf200FromTheFileIsListedAndShownAs127) {
  WriteIni("[QELT]\r\nBaseFont=Arial,200\r\n");
  std::vector<std::string> items;
  std::string field;
  screen_.Then([&] {
    items = Items(IDC_BASE_SIZE);
    field = Text(IDC_BASE_SIZE);
  });
  screen_.Press(Key::Enter);
  Run();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back(), "200");
  EXPECT_EQ(field, "127");
  EXPECT_NE(Ini().find("BaseFont=Arial,127"), std::string::npos) << Ini();
}

// Mend: Enter confirms the dialog with the focus still in the field, so the field is never
// left; the size is clamped on saving as leaving it would.
TEST_F(ConfigDialogTest, OkClampsASizeStillBeingTyped) {
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {{"300", "Arial,127"}, {"40000", "Arial,4"}, {"2", "Arial,4"}, {"99", "Arial,99"}};
  for (const auto& c : cases) {
    qelt::user::ResetWindowsForTesting();
    g_lastHelpId = 0;
    WriteIni("[QELT]\r\nBaseFont=Arial,10\r\n");
    qelt::profile::ResetProfileCacheForTesting();
    ScriptedScreen screen;
    screen.Press(Key::Tab).Press(Key::Tab).Type(c.typed);
    screen.Then([&] { EXPECT_EQ(Text(IDC_BASE_SIZE), c.typed) << "typed " << c.typed; });
    screen.Press(Key::Enter);
    Run();
    EXPECT_NE(Ini().find(std::string("BaseFont=") + c.written + "\r\n"), std::string::npos)
        << "typed " << c.typed << ":\n" << Ini();
  }
}

// ---- Faces ---------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, TheQuestionMarkCanBeChosenAndIsReadBack) {
  WriteIni("[QELT]\r\nNewFont=" + Sjis("ＭＳ ゴシック") + ",10\r\n");
  screen_.Press(Key::Tab).Press(Key::End).Press(Key::Enter);
  Run();
  EXPECT_NE(Ini().find("NewFont=?,10"), std::string::npos) << Ini();

  qelt::user::ResetWindowsForTesting();
  g_lastHelpId = 0;
  WriteIni("[QELT]\r\nNewFont=?,12\r\n");
  qelt::profile::ResetProfileCacheForTesting();
  ScriptedScreen again;
  std::string face, size;
  again.Then([&] {
    face = Text(IDC_NEW_FACE);
    size = Text(IDC_NEW_SIZE);
  });
  again.Press(Key::Escape);
  Run();
  EXPECT_EQ(face, "?");
  EXPECT_EQ(size, "12");
}

// Mend: a face from the file that no item equals is added and selected, so that OK writes
// it back unless the user chose another, where a prefix search would pick "Helvetica" for
// "Helvet" and a face the screen lacks would fall back to the first item.
TEST_F(ConfigDialogTest, AFaceNoItemEqualsIsAddedSelectedAndWrittenBack) {
  const struct {
    const char* name;
    std::string face;
  } cases[] = {
      {"a prefix of another face", "Helvet"},
      {"a face the screen lacks", "Zapf Chancery"},
      {"a face equal but for case", "arial"},
  };
  for (const auto& c : cases) {
    const auto [shown, items] = OpenOn("[QELT]\r\nBaseFont=" + c.face + ",10\r\n", IDC_BASE_FACE);
    const bool equalButCase = c.face == "arial";
    EXPECT_EQ(shown, equalButCase ? "Arial" : c.face) << c.name;
    EXPECT_EQ(std::count(items.begin(), items.end(), c.face), equalButCase ? 0 : 1) << c.name;
    EXPECT_EQ(items.size(), equalButCase ? 6u : 7u) << c.name;
    const std::string written = "BaseFont=" + (equalButCase ? std::string("Arial") : c.face);
    EXPECT_NE(Ini().find(written + ",10"), std::string::npos) << c.name << ":\n" << Ini();
  }
}

// Mend: an unknown face from the file joins the specified list in its sorted place, and "?"
// stays last, whether the face sorts before, among or after the screen's faces.
TEST_F(ConfigDialogTest, AnUnknownSpecifiedFaceIsSortedInAndTheQuestionMarkStaysLast) {
  const std::string gothic = Sjis("ＭＳ ゴシック"), mincho = Sjis("ＭＳ 明朝");
  const struct {
    const char* name;
    std::string face;
    std::vector<std::string> items;
  } cases[] = {
      // Full-width letters sort with their ASCII forms, as Windows sorts them.
      {"after every face", "ZZZ", {gothic, mincho, "ZZZ", "?"}},
      {"before every face", "Arial", {"Arial", gothic, mincho, "?"}},
      {"between two faces", Sjis("ＭＳ 丸ゴシック"), {gothic, Sjis("ＭＳ 丸ゴシック"), mincho, "?"}},
      {"after the Shift-JIS faces", Sjis("ＭＳ 明朝Ｘ"), {gothic, mincho, Sjis("ＭＳ 明朝Ｘ"), "?"}},
  };
  for (const auto& c : cases) {
    const auto [shown, items] = OpenOn("[QELT]\r\nNewFont=" + c.face + ",12\r\n", IDC_NEW_FACE);
    std::vector<std::string> sorted(items.begin(), items.end() - 1);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return lstrcmpi(a.c_str(), b.c_str()) < 0;
    })) << c.name;
    EXPECT_EQ(items, c.items) << c.name;
    EXPECT_EQ(shown, c.face) << c.name;
    EXPECT_NE(Ini().find("NewFont=" + c.face + ",12"), std::string::npos) << c.name << ":\n" << Ini();
  }
}

TEST_F(ConfigDialogTest, TypingInTheFaceListSelectsTheNextFaceWithThatLetter) {
  WriteIni("[QELT]\r\nBaseFont=Arial,10\r\n");
  std::vector<std::string> faces;
  screen_.Press(Key::Tab);
  for (const char* letter : {"h", "h", "t"}) {
    screen_.Type(letter).Then([&] { faces.push_back(Text(IDC_BASE_FACE)); });
  }
  screen_.Press(Key::Enter);
  Run();
  EXPECT_EQ(faces, (std::vector<std::string>{"Helv", "Helvetica", "Times New Roman"}));
  EXPECT_NE(Ini().find("BaseFont=Times New Roman,10"), std::string::npos) << Ini();
}

// ---- OK and Cancel -------------------------------------------------------------------------

TEST_F(ConfigDialogTest, CancelAfterChangesLeavesTheFileAsItWas) {
  const std::string file = "; kept as it is\r\n[QELT]\r\nBaseFont=Arial,10\r\n\r\n[Other]\r\nx=1\r\n";
  WriteIni(file);
  struct Case {
    const char* name;
    std::function<void(ScriptedScreen&)> cancel;
  } cases[] = {
      {"Esc", [](ScriptedScreen& s) { s.Press(Key::Escape); }},
      {"Cancel button", [](ScriptedScreen& s) {
         s.Then([&s] {
           const auto at = FindText(s.last(), Sjis("取消"));
           ASSERT_TRUE(at);
           s.Click(*at);
         });
       }},
      {"close box", [](ScriptedScreen& s) { s.Click({2, 1}); }},
  };
  for (const Case& c : cases) {
    qelt::user::ResetWindowsForTesting();
    g_lastHelpId = 0;
    qelt::profile::ResetProfileCacheForTesting();
    ScriptedScreen screen;
    screen.Press(Key::Space).Press(Key::Tab).Press(Key::End);  // changes
    c.cancel(screen);
    EXPECT_EQ(Run(), 0) << c.name;
    EXPECT_TRUE(screen.finished()) << c.name;
    EXPECT_EQ(Ini(), file) << c.name;
  }
}

// ---- A failed save -------------------------------------------------------------------------

// Runs `body` where QELT.INI cannot be replaced: in a child process without root's powers
// over a Windows directory and file it may read but not write. Returns the child's report
// ("" for success), or nullopt when the machine does not allow it.
std::optional<std::string> InReadOnlyWindir(const std::filesystem::path& dir,
                                            const std::function<std::string()>& body) {
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  for (const auto& e : fs::directory_iterator(dir)) {
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read |
                                  fs::perms::others_read);
  }
  int pipefd[2];
  if (pipe(pipefd) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(pipefd[0]);
    std::string report;
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      report = "SKIP: cannot drop root";
    } else if (access(dir.c_str(), W_OK) == 0) {
      report = "SKIP: the directory stays writable";
    } else {
      report = body();
    }
    (void)!write(pipefd[1], report.data(), report.size());
    _exit(0);
  }
  close(pipefd[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(pipefd[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  if (!WIFEXITED(status)) return "the child died with status " + std::to_string(status);
  if (report.rfind("SKIP", 0) == 0) return std::nullopt;
  return report;
}

// Mend: a save that fails says so, in Japanese with the file's path and the reason, and the
// dialog stays open for another OK or Cancel; the file is left as it was.
TEST_F(ConfigDialogTest, AFailedSaveShowsAMessageAndTheDialogStaysOpen) {
  const std::string file = "[QELT]\r\nBaseFont=Arial,10\r\n";
  WriteIni(file);
  const std::string path = windir_.file("QELT.INI").string();
  const auto report = InReadOnlyWindir(windir_.path(), [&]() -> std::string {
    std::string problems;
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) problems += what + "\n";
    };
    qelt::profile::ResetProfileCacheForTesting();
    ScriptedScreen screen;
    Grid box, after;
    int focusAfter = 0;
    screen.Press(Key::Tab).Press(Key::End);  // a change: Times New Roman
    screen.Press(Key::Enter).Then([&] { box = screen.last(); });
    screen.Press(Key::Enter).Then([&] {
      after = screen.last();
      focusAfter = FocusId();
    });
    screen.Press(Key::Escape);
    Run();
    const std::string picture = box.ToText();
    check(FindText(box, Sjis("設定を保存できませんでした")).has_value(),
          "no failure message in:\n" + picture);
    // The path may wrap: its last part, and its first part, are shown.
    check(picture.find("QELT.INI") != std::string::npos, "no file name in:\n" + picture);
    check(picture.find(path.substr(0, 20)) != std::string::npos, "no path in:\n" + picture);
    check(FindText(box, "[ OK ]").has_value(), "no OK button in:\n" + picture);
    check(FindText(after, Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ")).has_value() &&
              !FindText(after, "[ OK ]").has_value(),
          "the dialog is not back after the box:\n" + after.ToText());
    check(focusAfter == IDC_BASE_FACE, "the focus moved: " + std::to_string(focusAfter));
    check(screen.finished(), "the dialog ended before the script did");
    return problems;
  });
  if (!report) GTEST_SKIP() << "cannot make the Windows directory read-only here";
  if (!report->empty()) ADD_FAILURE() << *report;
  EXPECT_EQ(Ini(), file);
}

}  // namespace
