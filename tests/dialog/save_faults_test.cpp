// QELT.INI is never lost through the dialog: OK with the save failing at each of its system
// calls in turn, with real faults of the machine (a full disk, a read-only mount, immutable
// files, a vanished directory, an unwritable file, a dangling link), and with another program
// editing the file while the dialog is open. Each failure shows the message box with the path
// and the reason, keeps the dialog open and the file as it was; the next OK saves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialog/config_dialog.h"
#include "dialog/resource.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing/scripted_screen.h"
#include "platform/user/testing_internal.h"
#include "platform/user/user.h"
#include "tests/dialog/dialog_harness.h"
#include "tests/support/fault_env.h"
#include "tests/support/faulty_save_system.h"
#include "tests/support/file_bytes.h"
#include "tests/support/save_fault_matrix.h"
#include "tests/support/program_module.h"
#include "tests/support/shown_bytes.h"

namespace {

namespace fs = std::filesystem;
using qelt::testing::BytesIfAny;
using qelt::testing::Describe;
using qelt::testing::ErrnoText;
using qelt::testing::FaultySaveSystem;
using qelt::testing::IsSkip;
using qelt::testing::Names;
using qelt::testing::Problems;
using qelt::testing::RunInChild;
using qelt::testing::ScopedSaveSystem;
using qelt::testing::SkipReport;
using qelt::user::Glyph;
using qelt::user::Grid;
using qelt::user::Key;
using qelt::user::Role;
using qelt::user::testing::FindText;
using qelt::user::testing::ScriptedScreen;
using qelt::user::testing_internal::Sjis;

// The user's change in every test: Tab to the base face list, End picks its last face,
// Times New Roman.
const std::string kOld = "; QELT\r\n[QELT]\r\nBaseFont=Arial,10\r\n\r\n[Other]\r\nKept=1\r\n";
const std::string kNew = "; QELT\r\n[QELT]\r\nBaseFont=Times New Roman,10\r\n\r\n[Other]\r\nKept=1\r\n";
// What OK writes where there was no file: the defaults with the face changed.
const std::string kNewFromNothing = "[QELT]\r\nBaseFont=Times New Roman,8\r\n";

// Text with its blanks and line breaks taken out, so that a text the box wrapped still matches.
std::string Squeezed(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  return out;
}

// The text of a message box in a frame: its cells of the platform's own text, row by row.
std::string BoxText(const Grid& frame) {
  std::string text;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const auto& cell = frame.at(x, y);
      if (cell.role == Role::Notice && cell.glyph == Glyph::Text) text.append(cell.text, cell.length);
    }
    text += '\n';
  }
  return text;
}

// What is wrong with a frame that should show the save failure for `path` and `error`: the
// Windows directory on its lines, then the file's name.
std::string BoxProblems(const Grid& frame, const fs::path& path, int error) {
  const std::string box = Squeezed(BoxText(frame));
  std::string problems;
  if (box.find(Squeezed(Sjis("設定を保存できませんでした"))) == std::string::npos)
    problems += "no failure message; ";
  const std::string where = path.parent_path().string() + "QELT.INI";
  if (box.find(Squeezed(where)) == std::string::npos) problems += "no directory and name " + where + "; ";
  if (box.find(Squeezed(std::strerror(error))) == std::string::npos)
    problems += std::string("no reason \"") + std::strerror(error) + "\"; ";
  if (!FindText(frame, "[ OK ]")) problems += "no OK button; ";
  return problems.empty() ? "" : problems + "in:\n" + frame.ToText();
}

// One run of the dialog: Tab, End (the change), OK. When the save fails, `afterFailure` runs
// while the box is shown, then the box is closed and OK pressed again.
struct DialogRun {
  bool boxShown = false;
  Grid box;
  bool dialogBack = false;  // after the box: the dialog again, the focus where it was
  bool endedByOk = false;   // the script did not run out: the dialog ended by itself
};

class SaveFaultsTest : public qelt::testing::DialogHarness {
 protected:
  fs::path Ini() const { return windir_.file("QELT.INI"); }

  // Runs the dialog once. `beforeOk` runs when the dialog waits with the change made, just
  // before OK; `afterFailure` while the failure's box is shown.
  static DialogRun RunDialog(const std::function<void()>& beforeOk,
                             const std::function<void()>& afterFailure) {
    DialogRun run;
    ScriptedScreen screen;
    screen.MayEndEarly();  // when the save succeeds, the failure's steps never come
    screen.Press(Key::Tab).Press(Key::End).Then(beforeOk).Press(Key::Enter);
    screen.Then([&] {
      run.boxShown = true;
      run.box = screen.last();
      afterFailure();
    });
    screen.Press(Key::Enter);  // closes the box
    screen.Then([&] {
      run.dialogBack = FindText(screen.last(), Sjis("QELT 環境設定 ﾕｰﾃｨﾘﾃｨ")).has_value() &&
                       !FindText(screen.last(), "[ OK ]").has_value() &&
                       GetDlgCtrlID(GetFocus()) == IDC_BASE_FACE;
    });
    screen.Press(Key::Enter);  // OK again
    WinMain(qelt::testing::kProgramInstance, 0, const_cast<LPSTR>(""), 1);
    run.endedByOk = screen.closesAfterEnd() == 0;
    return run;
  }
};

// ---- The save failing at its N-th system call ----------------------------------------------

using qelt::testing::SaveFaultCase;
using qelt::testing::SaveLayout;

// What the dialog adds to a failed save is the same whatever the layout and the fault, which
// the engine's own tests take in every combination: here every fault once, and every layout
// once.
const std::vector<SaveFaultCase> kFaultCases =
    qelt::testing::EveryFaultOnceAndEveryLayoutOnce(SaveLayout::kReplace, EIO);

class DialogFaultTest : public SaveFaultsTest, public ::testing::WithParamInterface<SaveFaultCase> {};

// Rules, for every N up to the first OK in which the fault no longer fires:
//  1. a save that fails shows the box with the failure, the file's path and the errno's text,
//     and the dialog comes back with the focus where it was;
//  2. meanwhile QELT.INI is as it was, and nothing lies beside it;
//  3. a save that passes despite the fault (one the engine carries on from) shows no box;
//  4. OK again, with the fault gone, ends the dialog with exactly the new bytes.
TEST_P(DialogFaultTest, EveryFailingCallIsReportedAndTheNextOkSaves) {
  const SaveFaultCase& c = GetParam();
  const bool hasOld = c.layout != SaveLayout::kNewFile;
  const std::optional<std::string> old = hasOld ? std::optional<std::string>(kOld) : std::nullopt;
  const std::string& expectedNew = hasOld ? kNew : kNewFromNothing;
  int injected = 0, reported = 0;
  const std::optional<bool> passed = qelt::testing::EachFailingCall(
      c.error, qelt::testing::NeedsNamedTemporary(c.layout), [&](FaultySaveSystem& faulty, int n) {
    Reset();
    fs::remove_all(windir_.path());
    fs::create_directory(windir_.path());
    windir_.Write("WIN.INI", "[FontSubstitutes]\r\n");
    const qelt::testing::PlacedFile placed = qelt::testing::PlaceFile(c.layout, windir_.path(), old);
    if (!placed.error.empty()) QELT_SKIP_OR_FAIL() << placed.error;

    std::optional<ScopedSaveSystem> seam;
    std::string duringBox;
    const DialogRun run = RunDialog([&] { seam.emplace(&faulty); },
                                    [&] {
                                      seam.reset();
                                      duringBox = qelt::testing::PlacedProblems(placed, old);
                                    });
    seam.reset();
    const std::string where = c.name + " call " + std::to_string(n) + ": " + faulty.Trace();
    if (faulty.hit()) ++injected;

    if (run.boxShown) {
      ++reported;
      EXPECT_TRUE(faulty.fired()) << where << ": a box with no fault";
      EXPECT_EQ(BoxProblems(run.box, Ini(), c.error), "") << where;
      EXPECT_TRUE(run.dialogBack) << where << ": the dialog did not come back after the box";
      EXPECT_EQ(duringBox, "") << where;
    } else {
      EXPECT_TRUE(!faulty.fired() || faulty.MayPass()) << where << ": the failure went unreported";
    }
    EXPECT_TRUE(run.endedByOk) << where << ": the dialog did not end by OK";
    EXPECT_EQ(qelt::testing::PlacedProblems(placed, expectedNew), "") << where;
  });
  if (!passed) return;  // an attempt failed fatally or skipped
  EXPECT_TRUE(*passed) << "OK never got past the faults";
  std::printf("[ figures  ] %s: %d faults injected, %d reported by the box, the file whole each time\n",
              c.name.c_str(), injected, reported);
}

INSTANTIATE_TEST_SUITE_P(Faults, DialogFaultTest, ::testing::ValuesIn(kFaultCases),
                         qelt::testing::SaveFaultCaseName());

// ---- Real faults of the machine ------------------------------------------------------------

// Where a case runs: the Windows directory and QELT.INI in it.
struct Place {
  fs::path dir;
  fs::path ini;
};

// Rules: the fault is made while the dialog is open, just before OK; OK then shows the box
// with the path and the errno's text, the dialog stays, the file keeps its old bytes and no
// temporary is left; the fault is mended while the box is shown, and the next OK saves
// exactly the new bytes.
struct RealCase {
  const char* name;
  int error;
  bool ownMounts;  // runs in a mount namespace of its own
  bool tinyTmpfs;  // the Windows directory is a tmpfs of 64 KiB (in its own mounts)
  bool asNobody;   // runs as user 65534, for whom permission bits count
  // Each returns "" or a SkipReport / problem.
  std::function<std::string(const Place&)> prepare;  // with the files written, as root
  std::function<std::string(const Place&)> breakIt;  // the fault, while the dialog is open
  std::function<std::string(const Place&)> mend;     // while the box is shown
  std::optional<std::string> old = kOld;             // QELT.INI's bytes before (none: no file)
  std::string expected = kNew;
};

std::string Nothing(const Place&) { return ""; }

std::string Fill(const fs::path& file, std::size_t size) {
  std::ofstream(file, std::ios::binary) << std::string(size, 'f');
  return fs::exists(file) && fs::file_size(file) == size ? "" : "no room for the filler";
}

std::string Immutable(const fs::path& path, bool on) {
  const int error = qelt::testing::SetImmutable(path, on);
  return error == 0 ? "" : SkipReport("chattr " + std::string(on ? "+i" : "-i") + ": " + ErrnoText(error));
}

// Many bytes in a section of their own: a file the tiny tmpfs cannot hold twice.
const std::string kPad = "[Pad]\r\nData=" + std::string(20000, 'p') + "\r\n";

std::vector<RealCase> RealCases() {
  std::vector<RealCase> cases;
  cases.push_back({"FullTmpfs", ENOSPC, true, true, false, Nothing,
                   [](const Place& p) { return Fill(p.dir / "filler", 36 * 1024); },
                   [](const Place& p) { return fs::remove(p.dir / "filler") ? "" : "no filler"; },
                   kOld + kPad, kNew + kPad});
  cases.push_back({"ReadOnlyMount", EROFS, true, false, false,
                   Nothing,
                   [](const Place& p) { return qelt::testing::BindReadOnly(p.dir); },
                   [](const Place& p) { return qelt::testing::RemountWritable(p.dir); }});
  cases.push_back({"ImmutableFile", EPERM, false, false, false,
                   Nothing,
                   [](const Place& p) { return Immutable(p.ini, true); },
                   [](const Place& p) { return Immutable(p.ini, false); }});
  cases.push_back({"ImmutableDirectory", EPERM, false, false, false,
                   Nothing,
                   [](const Place& p) { return Immutable(p.dir, true); },
                   [](const Place& p) { return Immutable(p.dir, false); }});
  cases.push_back({"DirectoryVanished", ENOENT, false, false, false,
                   Nothing,
                   [](const Place& p) {
                     fs::rename(p.dir, p.dir.string() + "-away");
                     return "";
                   },
                   [](const Place& p) {
                     fs::rename(p.dir.string() + "-away", p.dir);
                     return "";
                   }});
  cases.push_back({"ReadOnlyFileAsNobody", EACCES, false, false, true,
                   [](const Place& p) {
                     ::chmod(p.dir.c_str(), 0777);
                     return ::chown(p.ini.c_str(), 65534, 65534) == 0 ? ""
                                                                      : SkipReport("cannot chown");
                   },
                   [](const Place& p) {
                     return ::chmod(p.ini.c_str(), 0444) == 0 ? "" : "chmod 0444: " + ErrnoText(errno);
                   },
                   [](const Place& p) {
                     return ::chmod(p.ini.c_str(), 0644) == 0 ? "" : "chmod 0644: " + ErrnoText(errno);
                   }});
  cases.push_back({"DanglingLinkIntoMissingDirectory", ENOENT, false, false, false,
                   [](const Place& p) {
                     fs::remove(p.ini);
                     fs::create_symlink("gone/qelt.ini", p.ini);
                     return "";
                   },
                   Nothing,
                   [](const Place& p) {
                     fs::create_directory(p.dir / "gone");
                     return "";
                   },
                   std::nullopt, kNewFromNothing});
  return cases;
}

// The Windows directory, or where a case moved it.
fs::path Seen(const Place& place) {
  return fs::exists(place.dir) ? place.dir : fs::path(place.dir.string() + "-away");
}

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealFaultTest : public SaveFaultsTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealFaultTest, IsReportedAndTheNextOkSaves) {
  const RealCase& c = GetParam();
  const fs::path dir = c.tinyTmpfs ? windir_.path() / "tmpfs" : windir_.path();
  const Place place{dir, dir / "QELT.INI"};
  if (c.tinyTmpfs) fs::create_directory(place.dir);
  const std::string report = RunInChild([&]() -> std::string {
    if (c.ownMounts) {
      if (std::string why = qelt::testing::EnterPrivateMounts(); !why.empty()) return SkipReport(why);
    }
    if (c.tinyTmpfs) {
      if (std::string why = qelt::testing::MountTinyTmpfs(place.dir, 64 * 1024); !why.empty())
        return SkipReport(why);
    }
    ::setenv("WINDIR", place.dir.c_str(), 1);
    std::ofstream(place.dir / "WIN.INI", std::ios::binary) << "[FontSubstitutes]\r\n";
    if (c.old) std::ofstream(place.ini, std::ios::binary) << *c.old;
    if (std::string why = c.prepare(place); !why.empty()) return IsSkip(why) ? why : SkipReport(why);
    if (c.asNobody) {
      if (std::string why = qelt::testing::BecomeNobody(); !why.empty()) return SkipReport(why);
    }
    Reset();
    Problems problems;
    std::set<std::string> names;
    std::string broken, mended;
    const DialogRun run = RunDialog(
        [&] {
          broken = c.breakIt(place);
          names = Names(Seen(place));
        },
        [&] {
          const fs::path dir = Seen(place);
          problems.Check(BytesIfAny(dir / "QELT.INI") == c.old,
                         "after the failure the file is " + Describe(BytesIfAny(dir / "QELT.INI")));
          problems.Check(Names(dir) == names, "something was left beside the file");
          mended = c.mend(place);
        });
    if (IsSkip(broken)) return broken;
    problems.Check(broken.empty(), "could not make the fault: " + broken);
    problems.Check(mended.empty(), "could not mend the fault: " + mended);
    if (problems.Check(run.boxShown, "no box: the save passed despite the fault"))
      problems.Check(BoxProblems(run.box, place.ini, c.error).empty(), BoxProblems(run.box, place.ini, c.error));
    problems.Check(run.dialogBack, "the dialog did not come back after the box");
    problems.Check(run.endedByOk, "the dialog did not end by OK");
    problems.Check(BytesIfAny(place.ini) == c.expected,
                   "after the next OK the file is " + Describe(BytesIfAny(place.ini)));
    return problems.text();
  });
  // What the child may have left on the inodes and names, whatever happened to it.
  qelt::testing::SetImmutable(place.dir, false);
  qelt::testing::SetImmutable(place.ini, false);
  if (fs::exists(place.dir.string() + "-away")) fs::rename(place.dir.string() + "-away", place.dir);
  if (IsSkip(report)) QELT_SKIP_OR_FAIL() << report.substr(qelt::testing::kSkipMark.size());
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(Real, RealFaultTest, ::testing::ValuesIn(RealCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Another program editing QELT.INI while the dialog is open --------------------------

const std::string kShared =
    "; QELT settings\r\n[QELT]\r\nBaseFont=Arial,10\r\nButtonLang=English\r\nExtra=1\r\n\r\n"
    "[Window]\r\nLeft=10\r\nTop=20\r\n";

// How the other program puts its bytes into the file.
enum class Edit {
  kRename,           // a new file renamed over the old one, as most editors save
  kSameSizeInPlace,  // the same inode rewritten to the same size, its times put back
  kDelete,           // the file removed
};

void OtherProgramWrites(const fs::path& file, Edit how, const std::string& bytes) {
  if (how == Edit::kDelete) {
    fs::remove(file);
    return;
  }
  if (how == Edit::kRename) {
    const fs::path temp = file.string() + ".other";
    std::ofstream(temp, std::ios::binary) << bytes;
    fs::rename(temp, file);
    return;
  }
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size()) << "not a same-size rewrite";
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

struct EditCase {
  const char* name;
  Edit how;
  std::string theirs;    // what the other program writes (unused for kDelete)
  bool beforeTheChange;  // the edit comes right after opening, before the user's change
  bool whileFailing;     // the first OK fails; the edit comes while its box is shown
  std::string expected;  // theirs, with only the dialog's three keys as the dialog says
};

// Rules: what the other program wrote (sections and keys changed, added, removed, comments)
// is all there after OK, and only BaseFont, NewFont and ButtonLang are the dialog's: the face
// the user chose, no NewFont while automatic selection is on, the language shown (English).
const EditCase kEditCases[] = {
    {"RenamedOverBeforeOk", Edit::kRename,
     "; QELT settings, edited\r\n[QELT]\r\nBaseFont=Arial,10\r\nNewFont=Mincho,12\r\n"
     "ButtonLang=Japanese\r\nExtra=2\r\nAdded=yes\r\n\r\n[Window]\r\nLeft=11\r\n\r\n"
     "[Recent]\r\nFile1=a.txt\r\n",
     false, false,
     "; QELT settings, edited\r\n[QELT]\r\nBaseFont=Times New Roman,10\r\n"
     "ButtonLang=English\r\nExtra=2\r\nAdded=yes\r\n\r\n[Window]\r\nLeft=11\r\n\r\n"
     "[Recent]\r\nFile1=a.txt\r\n"},
    {"RenamedOverBeforeTheChange", Edit::kRename,
     "[Window]\r\nLeft=10\r\n\r\n[QELT]\r\nBaseFont=Arial,10\r\nButtonLang=English\r\n", true, false,
     "[Window]\r\nLeft=10\r\n\r\n[QELT]\r\nBaseFont=Times New Roman,10\r\nButtonLang=English\r\n"},
    // One time-stamp tick, one size, one inode: only the bytes tell.
    {"SameSizeInPlaceTimesPutBack", Edit::kSameSizeInPlace,
     "; QELT settings\r\n[QELT]\r\nBaseFont=Arial,10\r\nButtonLang=English\r\nExtra=7\r\n\r\n"
     "[Window]\r\nLeft=99\r\nTop=21\r\n",
     false, false,
     "; QELT settings\r\n[QELT]\r\nBaseFont=Times New Roman,10\r\nButtonLang=English\r\nExtra=7\r\n"
     "\r\n[Window]\r\nLeft=99\r\nTop=21\r\n"},
    {"SameSizeInPlaceWhileTheFailureIsShown", Edit::kSameSizeInPlace,
     "; QELT settings\r\n[QELT]\r\nBaseFont=Arial,10\r\nButtonLang=English\r\nExtra=7\r\n\r\n"
     "[Window]\r\nLeft=99\r\nTop=21\r\n",
     false, true,
     "; QELT settings\r\n[QELT]\r\nBaseFont=Times New Roman,10\r\nButtonLang=English\r\nExtra=7\r\n"
     "\r\n[Window]\r\nLeft=99\r\nTop=21\r\n"},
    {"RenamedOverWhileTheFailureIsShown", Edit::kRename,
     "; QELT settings\r\n[QELT]\r\nExtra=1\r\n\r\n[Window]\r\nTop=20\r\n[New]\r\nx=1\r\n", false, true,
     "; QELT settings\r\n[QELT]\r\nExtra=1\r\nBaseFont=Times New Roman,10\r\nButtonLang=English\r\n"
     "\r\n[Window]\r\nTop=20\r\n[New]\r\nx=1\r\n"},
    {"DeletedBeforeOk", Edit::kDelete, "", false, false,
     "[QELT]\r\nBaseFont=Times New Roman,10\r\nButtonLang=English\r\n"},
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentEditTest : public SaveFaultsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ConcurrentEditTest, TheirEditsStayAndOnlyTheThreeKeysAreTheDialogs) {
  const EditCase& c = GetParam();
  windir_.Write("WIN.INI", "[FontSubstitutes]\r\n");
  windir_.Write("QELT.INI", kShared);
  FaultySaveSystem faulty("fsync", EIO);
  std::optional<ScopedSaveSystem> seam;
  auto edit = [&] { OtherProgramWrites(Ini(), c.how, c.theirs); };
  DialogRun run;
  {
    ScriptedScreen screen;
    screen.MayEndEarly();  // when the save succeeds, the failure's steps never come
    if (c.beforeTheChange) screen.Then(edit);
    screen.Press(Key::Tab).Press(Key::End);
    screen.Then([&] {
      if (c.whileFailing)
        seam.emplace(&faulty);
      else if (!c.beforeTheChange)
        edit();
    });
    screen.Press(Key::Enter);
    screen.Then([&] {
      run.boxShown = true;
      seam.reset();
      edit();
    });
    screen.Press(Key::Enter).Press(Key::Enter);
    WinMain(qelt::testing::kProgramInstance, 0, const_cast<LPSTR>(""), 1);
    run.endedByOk = screen.closesAfterEnd() == 0;
  }
  seam.reset();
  EXPECT_EQ(run.boxShown, c.whileFailing);
  EXPECT_TRUE(run.endedByOk);
  EXPECT_EQ(Describe(BytesIfAny(Ini())), Describe(c.expected));
  EXPECT_EQ(Names(windir_.path()), (std::set<std::string>{"QELT.INI", "WIN.INI"}));
}

INSTANTIATE_TEST_SUITE_P(Edits, ConcurrentEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
