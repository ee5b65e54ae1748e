// The built program in a real xterm on an X server of the test's own (Xvfb), as a person
// meets it: pictures of the screen, kept in the build tree (tests/e2e/pictures/), and what the
// pixels say where libvterm cannot tell (how xterm draws bold black, what a stock xterm sends
// for Alt+letter). Real key presses go in through XTEST.
//
// Skipped, saying why, where xterm, Xvfb, xdotool or ImageMagick is missing (failed under CI).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/pty_program.h"
#include "tests/support/skip_unless_ci.h"

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool Grey() const { return std::max({r, g, b}) - std::min({r, g, b}) < 24 && r > 40 && r < 215; }
  bool Dark() const { return r + g + b < 150; }
  bool Blue() const { return b > r + 80 && b > g + 80; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// A child process of the test's own, ended by its id.
class Child {
 public:
  // `errors`: where its standard error goes (else nowhere).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1,
        const fs::path& errors = {}) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      const int err = errors.empty() ? devnull : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err >= 0 ? err : devnull, 2);
      if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
      setsid();
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Whether it has ended (and is reaped: the destructor then leaves it alone).
  bool Ended() {
    int status;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return pid_ <= 0;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
};

std::optional<std::string> Tool(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

class XtermPicture : public E2EFixture {
 protected:
  XtermPicture() : E2EFixture("qeltcfg-xterm-", "windows") {}

  void SetUp() override {
    E2EFixture::SetUp();
    if (IsSkipped()) return;
    for (const char* name : {"xterm", "Xvfb", "xdotool", "import", "convert"}) {
      if (!Tool(name)) QELT_SKIP_UNLESS_CI(std::string(name) + " is not installed: no pictures in a real xterm");
    }
    // The X server picks a free display itself and says which (-displayfd): tests on this
    // machine run at the same time, and no display number is assumed.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{*Tool("Xvfb"), "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                 "1024x600x24", "-nolisten", "tcp"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, pipeFds[1]);
    close(pipeFds[1]);
    std::string number;
    pollfd fd{pipeFds[0], POLLIN, 0};
    while (poll(&fd, 1, 10000) > 0) {
      char c;
      if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(pipeFds[0]);
    if (number.empty()) QELT_SKIP_UNLESS_CI("Xvfb did not start");
    display_ = ":" + number;
    pictures_ = fs::path(QELTCFG_BINARY_DIR) / "tests" / "e2e" / "pictures";
    std::error_code ignored;
    fs::create_directories(pictures_, ignored);
  }
  void TearDown() override {
    xterm_.reset();
    xvfb_.reset();
    E2EFixture::TearDown();
  }

  std::vector<std::string> XEnvironment(const std::vector<std::string>& changes = {}) const {
    std::vector<std::string> env = Environment(changes);
    env.push_back("DISPLAY=" + display_);
    return env;
  }
  PlainRun X(const std::vector<std::string>& argv) const {
    return RunWithoutTerminal(argv, XEnvironment(), 20s);
  }

  // A stock xterm (no resources of ours but its fonts, from the test font set) running the
  // program; after the program ends, a prompt as a shell would print it.
  void StartXterm(const std::vector<std::string>& changes, const std::vector<std::string>& xtermOptions = {}) {
    std::string command;
    for (const std::string& arg : Command()) command += "'" + arg + "' ";
    std::vector<std::string> argv = {*Tool("xterm"), "-geometry", "80x24+0+0", "-b", "0",
                                     "-fa", "DejaVu Sans Mono", "-fd", "IPAGothic", "-fs", "11"};
    argv.insert(argv.end(), xtermOptions.begin(), xtermOptions.end());
    argv.insert(argv.end(), {"-e", "/bin/sh", "-c", command + "; printf 'user@host:~$ '; exec sleep 120"});
    // The window, once it is mapped; its size gives the cell size. An xterm that ends before
    // it maps its window (on a loaded machine, now and then) is started once more, and what it
    // said is shown when it ends again.
    const fs::path errors = root_ / "xterm-errors.txt";
    for (int start = 0; start < 2 && window_.empty(); ++start) {
      xterm_ = std::make_unique<Child>(argv, XEnvironment(changes), -1, errors);
      // Looked for every 50 ms (for 30 s at most), not waited for: a search that waits would
      // wait on for an xterm that has ended.
      for (int i = 0; i < 600 && window_.empty() && !xterm_->Ended(); ++i) {
        const PlainRun found = X({*Tool("xdotool"), "search", "--onlyvisible", "--pid",
                                  std::to_string(xterm_->pid())});
        std::istringstream(found.out) >> window_;
        if (window_.empty()) std::this_thread::sleep_for(50ms);
      }
      if (window_.empty()) std::cerr << "xterm ended before its window showed: " << qelt::testing::BytesIfAny(errors).value_or("") << "\n";
    }
    ASSERT_FALSE(window_.empty()) << "no xterm window: " << qelt::testing::BytesIfAny(errors).value_or("");
    const PlainRun geometry = X({*Tool("xdotool"), "getwindowgeometry", window_});
    const auto at = geometry.out.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry.out;
    ASSERT_EQ(std::sscanf(geometry.out.c_str() + at, "Geometry: %dx%d", &width_, &height_), 2) << geometry.out;
    // Key presses go to the window under the pointer (there is no window manager).
    X({*Tool("xdotool"), "mousemove", std::to_string(width_ / 2), std::to_string(height_ - 2)});
  }

  // Takes pictures of the window until two in a row are the same; keeps the last as `name`.
  fs::path Picture(const std::string& name) {
    const fs::path shot = pictures_ / (name + ".png");
    const fs::path scratch = root_ / "scratch.png";
    std::string last;
    std::this_thread::sleep_for(400ms);
    for (int i = 0; i < 40; ++i) {
      X({*Tool("import"), "-window", window_, scratch.string()});
      const std::string bytes = Bytes(scratch);
      if (!bytes.empty() && bytes == last) break;
      last = bytes;
      std::this_thread::sleep_for(250ms);
    }
    // Analysed in the sandbox; kept in the build tree where it may be written.
    const fs::path mine = root_ / (name + ".png");
    fs::copy_file(scratch, mine, fs::copy_options::overwrite_existing);
    std::error_code error;
    fs::copy_file(scratch, shot, fs::copy_options::overwrite_existing, error);
    std::cout << "picture: " << (error ? "not kept (" + error.message() + ")" : shot.string()) << "\n";
    return mine;
  }

  // The colours of the cells [x, x + cells) of row y, the most frequent first.
  std::vector<std::pair<long, Rgb>> Colours(const fs::path& picture, int x, int y, int cells, int rows = 1) const {
    const int cw = width_ / 80, ch = height_ / 24;
    const std::string crop = std::to_string(cells * cw) + "x" + std::to_string(rows * ch) + "+" +
                             std::to_string(x * cw) + "+" + std::to_string(y * ch);
    const PlainRun run = X({*Tool("convert"), picture.string(), "-crop", crop, "+repage", "-format", "%c",
                            "histogram:info:-"});
    // Lines such as "   1234: (255,255,255) #FFFFFF white".
    std::vector<std::pair<long, Rgb>> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      long count = 0;
      Rgb c;
      if (std::sscanf(line.c_str(), " %ld: ( %d, %d, %d", &count, &c.r, &c.g, &c.b) == 4) out.push_back({count, c});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
  }
  // The text's colour in those cells: the most frequent colour after the background's.
  Rgb TextColour(const fs::path& picture, int x, int y, int cells) const {
    const auto colours = Colours(picture, x, y, cells);
    return colours.size() >= 2 ? colours[1].second : Rgb{};
  }

  // Where a text lies on the 80 x 24 screen, as libvterm reads the same dialog.
  ScreenPos Where(const std::string& text, const std::vector<std::string>& changes = {}) {
    PtyProgram& p = Start(changes);
    EXPECT_TRUE(p.WaitForText(text, kStart)) << p.Text();
    const auto at = p.Find(text);
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit(kStep), 0);
    program_.reset();
    return at.value_or(ScreenPos{0, 0});
  }

  void Key(const std::string& key) const { X({*Tool("xdotool"), "key", "--delay", "60", key}); }

  std::unique_ptr<Child> xvfb_, xterm_;
  std::string display_, window_;
  int width_ = 0, height_ = 0;
  fs::path pictures_;
};

// 了解 in a stock xterm: not grey (bold black is drawn as bright black there), beside a black 取消.
TEST_F(XtermPicture, TheDefaultButtonReadsAsTheDefault) {
  const ScreenPos ok = Where(kOk), cancel = Where(kCancel);
  StartXterm({});
  const fs::path picture = Picture("default-button");
  const Rgb okText = TextColour(picture, ok.x, ok.y, 4);
  const Rgb cancelText = TextColour(picture, cancel.x, cancel.y, 4);
  EXPECT_FALSE(okText.Grey()) << okText;
  EXPECT_TRUE(okText.Blue()) << okText;
  EXPECT_TRUE(cancelText.Dark()) << cancelText;
  Key("Escape");
  xterm_.reset();
  window_.clear();

  StartXterm({"NO_COLOR=1"});
  const fs::path mono = Picture("default-button-no-color");
  const Rgb monoOk = TextColour(mono, ok.x, ok.y, 4);
  EXPECT_TRUE(monoOk.Dark()) << "bold and underlined in the terminal's own colour: " << monoOk;
  // The underline: the cells' lowest rows hold more text-coloured pixels than Cancel's.
  const auto okColours = Colours(mono, ok.x, ok.y, 4), cancelColours = Colours(mono, cancel.x, cancel.y, 4);
  ASSERT_GE(okColours.size(), 2u);
  ASSERT_GE(cancelColours.size(), 2u);
  EXPECT_GT(okColours[1].first, cancelColours[1].first) << "more ink: bold and underlined";
  Key("Escape");
}

// The fields and an open list are white beside the grey face, in a stock xterm (TERM=xterm,
// eight colours: the terminal's own white background) and with TERM=xterm-256color (bright
// white, which stays white in an xterm whose own background is black).
TEST_F(XtermPicture, FieldsAndOpenListsAreWhite) {
  const ScreenPos arrow = Where("▼");  // the base face field's drop button
  const struct {
    const char* name;
    std::vector<std::string> options;
  } xterms[] = {{"stock", {}},
                {"256", {"-tn", "xterm-256color"}},
                {"256-dark", {"-tn", "xterm-256color", "-bg", "black", "-fg", "white"}}};
  const auto background = [&](const fs::path& picture, int x, int y) {
    const auto colours = Colours(picture, x, y, 8);
    return colours.empty() ? Rgb{} : colours[0].second;
  };
  const auto white = [](const Rgb& c) { return std::min({c.r, c.g, c.b}) > 245; };
  for (const auto& xterm : xterms) {
    SCOPED_TRACE(xterm.name);
    StartXterm({}, xterm.options);
    const fs::path closed = Picture(std::string("fields-") + xterm.name);
    const Rgb field = background(closed, arrow.x - 9, arrow.y);
    const Rgb face = background(closed, arrow.x - 9, arrow.y - 2);
    EXPECT_TRUE(white(field)) << "the field: " << field;
    EXPECT_FALSE(white(face)) << "the face, grey: " << face;
    Key("Tab");
    Key("F4");
    const fs::path open = Picture(std::string("open-list-") + xterm.name);
    const Rgb item = background(open, arrow.x - 11, arrow.y + 2);
    EXPECT_TRUE(white(item)) << "an item of the open list: " << item;
    Key("Escape");
    Key("Escape");
    xterm_.reset();
    window_.clear();
  }
}

// LANG=C: the Japanese texts are '?', but the focus still shows on the check box's label and
// the caption bar has no gaps.
TEST_F(XtermPicture, InAnAsciiLocaleTheFocusAndTheCaptionBarShow) {
  const ScreenPos box = Where("[X]", {"LANG=C"});
  const ScreenPos caption = Where("[-] QELT", {"LANG=C"});
  StartXterm({"LANG=C"});
  const fs::path picture = Picture("ascii-locale");
  const auto label = Colours(picture, box.x + 3, box.y, 10);
  ASSERT_FALSE(label.empty());
  EXPECT_TRUE(label[0].second.Blue()) << "the focused label's background: " << label[0].second;
  for (int x = caption.x; x < caption.x + 55; x += 5) {
    const auto bar = Colours(picture, x, caption.y, 5);
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(bar[0].second.Blue()) << "caption bar at cell " << x << ": " << bar[0].second;
  }
  Key("Escape");
}

// TERM=vt100 (no alternate screen): after Esc, nothing of the dialog is left above the prompt.
TEST_F(XtermPicture, WithoutAnAlternateScreenThePromptMeetsAClearScreen) {
  StartXterm({}, {"-tn", "vt100"});
  Picture("vt100-dialog");
  Key("Escape");
  const fs::path picture = Picture("vt100-after");
  const auto above = Colours(picture, 0, 0, 80, 23);
  ASSERT_FALSE(above.empty());
  EXPECT_EQ(above.size(), 1u) << "the rows above the prompt are blank";
  const auto prompt = Colours(picture, 0, 23, 12);
  EXPECT_GE(prompt.size(), 2u) << "the prompt is on the last row";
}

// Alt+Space as a stock xterm sends it (U+00A0, the eighth bit set on a blank) opens the system
// menu over the dialog, whose 閉じる (C) then ends it without writing.
TEST_F(XtermPicture, AltSpaceFromAStockXtermOpensTheSystemMenu) {
  const ScreenPos box = Where("[-] QELT");
  StartXterm({});
  const auto background = [&](const fs::path& picture) {
    const auto colours = Colours(picture, box.x + 2, box.y + 4, 8);  // where 閉じる(C) shows
    return colours.empty() ? Rgb{} : colours[0].second;
  };
  const auto white = [](const Rgb& c) { return std::min({c.r, c.g, c.b}) > 245; };
  EXPECT_FALSE(white(background(Picture("system-menu-before")))) << "the face, before";
  Key("alt+space");
  const fs::path open = Picture("system-menu");
  EXPECT_TRUE(white(background(open))) << "the menu over the face: " << background(open);
  Key("c");
  const fs::path after = Picture("system-menu-closed");
  const auto bar = Colours(after, box.x, box.y, 20);
  ASSERT_FALSE(bar.empty());
  EXPECT_FALSE(bar[0].second.Blue()) << "the dialog has ended: no caption bar";
  EXPECT_FALSE(fs::exists(windir_ / "QELT.INI"));
}

// Alt+L as a stock xterm sends it (eightBitInput: the letter with the eighth bit set, as a
// character in UTF-8, as a byte in ASCII): Alt+L, Down, Enter saves ButtonLang=Japanese.
TEST_F(XtermPicture, AltLettersFromAStockXtermReachTheAccessKeys) {
  for (const char* locale : {"LANG=C.UTF-8", "LANG=C"}) {
    SCOPED_TRACE(locale);
    fs::remove(windir_ / "QELT.INI");
    StartXterm({locale});
    Picture(std::string("alt-letters-before-") + (locale + 5));
    Key("alt+l");
    Key("Down");
    Picture(std::string("alt-letters-after-") + (locale + 5));
    Key("Return");
    std::string written;
    for (int i = 0; i < 100 && written.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      written = Bytes(windir_ / "QELT.INI");
    }
    EXPECT_NE(written.find("ButtonLang=Japanese"), std::string::npos) << written;
    xterm_.reset();
    window_.clear();
  }
}

}  // namespace
}  // namespace qelt::testing
