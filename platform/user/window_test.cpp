/*
 * Exercises the window core and the string functions through their public calls and checks what a
 * caller can observe. Most window tests create windows of a logging class, whose procedure appends
 * each message to one shared log and then hands it to DefWindowProc. The tests read that log to
 * learn which window was sent what, and in which order. The fixture registers the class and
 * empties the log before each test, and tests that count exact entries empty it again once their
 * windows are set up. The string tests at the end need neither windows nor the log.
 */
#include "platform/user/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/testing_internal.h"
#include "platform/windows.h"

namespace qelt::user {
namespace {

using testing_internal::MakeControl;
using testing_internal::ParentedTest;
using testing_internal::Sjis;
using testing_internal::Text;
using ::testing::ElementsAre;

// A class that logs the messages it receives, and refuses creation when its text says so.
struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  HWND focusSeen;  // GetFocus() while handling the message
};
// A window procedure is a plain function with no access to the fixture, so the log is shared
// through this function-local static. It outlives each test, which is why SetUp clears it.
std::vector<Logged>& Log() {
  static std::vector<Logged> log;
  return log;
}

// Logs before it acts, so even a refused WM_CREATE leaves an entry. The focus is sampled at that
// moment because it may have changed again by the time a test looks.
LRESULT CALLBACK LoggerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Log().push_back({hwnd, msg, wParam, GetFocus()});
  if (msg == WM_CREATE) {
    // lParam points to the CreateParams only for WM_CREATE, so the cast must stay behind the
    // message check.
    const auto* params = reinterpret_cast<const CreateParams*>(lParam);
    if (params->text == "refuse") return -1;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WindowTest : public ParentedTest {
 protected:
  void SetUp() override {
    ParentedTest::SetUp();
    RegisterWindowClass("Logger", LoggerProc);
    // Cleared last, so that nothing sent during the set-up counts as a test's own messages.
    Log().clear();
  }
  // The class is registered as "Logger" but asked for as "LOGGER", so these windows exist only if
  // class names ignore case. A parent of 0 means the fixture's parent_, not a window without a
  // parent.
  HWND Logger(int16_t id, HWND parent = 0, std::string_view text = "") {
    return MakeControl(parent ? parent : parent_, "LOGGER", 0, id, {0, 0, 4, 1}, text);
  }
  std::vector<UINT> MessagesTo(HWND hwnd) {
    std::vector<UINT> out;
    for (const Logged& l : Log()) {
      if (l.hwnd == hwnd) out.push_back(l.msg);
    }
    return out;
  }
};

TEST_F(WindowTest, HandlesAreNonzeroAndDistinctAndClassNamesIgnoreCase) {
  const HWND a = MakeControl(parent_, "button", BS_PUSHBUTTON, 1, {});
  const HWND b = MakeControl(parent_, "Static", SS_LEFT, 2, {});
  const HWND c = MakeControl(parent_, "COMBOBOX", CBS_DROPDOWN, 3, {});
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(c, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(MakeControl(parent_, "NOSUCHCLASS", 0, 4, {}), 0);
  EXPECT_EQ(MakeControl(0xFFF0, "BUTTON", 0, 5, {}), 0) << "a parent that is not a window";
  EXPECT_TRUE(IsWindow(a));
  EXPECT_FALSE(IsWindow(0));
}

TEST_F(WindowTest, HandlesOfDestroyedWindowsAreNotReusedAtOnce) {
  const HWND first = Logger(1);
  DestroyWindow(first);
  const HWND second = Logger(2);
  // If the handle were reused at once, a caller still holding the old one would silently reach the
  // new window. The calls below show that a dead handle answers 0 instead.
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetDlgCtrlID(first), 0);
  EXPECT_EQ(SendMessage(first, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(WindowTest, ACreateRefusedByItsProcedureLeavesNoWindow) {
  EXPECT_EQ(Logger(7, 0, "refuse"), 0);
  EXPECT_TRUE(GetChildWindows(parent_).empty());
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().msg, WM_CREATE);
  // A refused window is still sent WM_DESTROY, so a procedure must cope with that message after
  // its own WM_CREATE has failed.
  EXPECT_EQ(Log().back().msg, WM_DESTROY);
  EXPECT_EQ(GetDlgItem(parent_, 7), 0);
}

TEST_F(WindowTest, ChildrenInCreationOrderAndFoundById) {
  // Identifiers are signed 16-bit numbers, and -1 is looked up like any other.
  const HWND a = Logger(10), b = Logger(-1), c = Logger(12);
  EXPECT_THAT(GetChildWindows(parent_), ElementsAre(a, b, c));
  EXPECT_EQ(GetDlgItem(parent_, 12), c);
  EXPECT_EQ(GetDlgItem(parent_, -1), b);
  EXPECT_EQ(GetDlgItem(parent_, 99), 0);
  EXPECT_EQ(GetDlgCtrlID(c), 12);
  EXPECT_EQ(GetDlgCtrlID(b), -1);
  EXPECT_EQ(GetParent(a), parent_);
  EXPECT_EQ(GetParent(parent_), 0);
}

TEST_F(WindowTest, DestroyTakesChildrenFirstAndForgetsTheFocus) {
  const HWND group = Logger(1);
  const HWND inner = Logger(2, group);
  const HWND sibling = Logger(3);
  SetFocus(inner);
  Log().clear();
  DestroyWindow(group);
  // Two entries for two windows: inner had the focus, yet it gets only WM_DESTROY and no
  // WM_KILLFOCUS.
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].hwnd, inner);
  EXPECT_EQ(Log()[1].hwnd, group);
  EXPECT_EQ(Log()[0].msg, WM_DESTROY);
  EXPECT_FALSE(IsWindow(inner));
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_THAT(GetChildWindows(parent_), ElementsAre(sibling));
}

TEST_F(WindowTest, ResetDestroysEveryWindowThroughItsProcedure) {
  const HWND a = Logger(1);
  const HWND b = Logger(2, a);
  SetFocus(b);
  ResetWindowsForTesting();
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_FALSE(IsWindow(parent_));
  EXPECT_EQ(GetFocus(), 0);
  // The log is separate from the windows, so it can still be read by handle after they are gone.
  EXPECT_THAT(MessagesTo(b), ::testing::Contains(WM_DESTROY));
}

TEST_F(WindowTest, TextIsKeptByDefWindowProcAndCutOnACharacterBoundary) {
  const HWND w = Logger(1, 0, "initial");
  EXPECT_EQ(Text(w), "initial");
  SetWindowText(w, ("a" + Sjis("漢字")).c_str());
  EXPECT_EQ(SendMessage(w, WM_GETTEXTLENGTH, 0, 0), 5);
  struct Case {
    int16_t size;
    std::string expected;
    int16_t returned;
  };
  // The size includes the NUL, and a double-byte character is copied whole or not at all. With
  // size 3 there is room for two bytes, "a" and a lead byte; the lead byte is dropped and 1 is
  // returned. Size 4 fits "a" and both bytes of the first character, so 3 is returned.
  for (const Case& c : std::vector<Case>{{1, "", 0}, {2, "a", 1}, {3, "a", 1}, {4, "a" + Sjis("漢"), 3},
                                         {5, "a" + Sjis("漢"), 3}, {6, "a" + Sjis("漢字"), 5}}) {
    SCOPED_TRACE("buffer of " + std::to_string(c.size));
    char buffer[8];
    // The filler makes a write past the given size visible. The largest size is 6, so
    // buffer[c.size] stays inside the 8 bytes.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(GetWindowText(w, buffer, c.size), c.returned);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
  }
  // With size 0 there is no room even for the NUL, so nothing may be written.
  char untouched = 'X';
  EXPECT_EQ(GetWindowText(w, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'X');
  SetWindowText(w, nullptr);
  EXPECT_EQ(Text(w), "");
}

TEST_F(WindowTest, DialogItemTextGoesThroughTheItem) {
  Logger(5);
  SetDlgItemText(parent_, 5, "five");
  char buffer[16] = "junk";
  EXPECT_EQ(GetDlgItemText(parent_, 5, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "five");
  // The buffer still holds "five" here, so finding it empty afterwards proves that a missing item
  // clears it.
  EXPECT_EQ(GetDlgItemText(parent_, 6, buffer, sizeof buffer), 0) << "no such item";
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(SendDlgItemMessage(parent_, 5, WM_GETTEXTLENGTH, 0, 0), 4);
  EXPECT_EQ(SendDlgItemMessage(parent_, 6, WM_GETTEXTLENGTH, 0, 0), 0);
}

// Rules of the focus, as on Windows:
// 1. SetFocus returns the window that had the focus.
// 2. The old window gets WM_KILLFOCUS with the new one in wParam, then the new one gets
//    WM_SETFOCUS with the old one in wParam; GetFocus already answers the new window.
// 3. Setting the focus to the window that has it sends nothing.
// 4. A handle that is no window changes nothing and returns 0.
TEST_F(WindowTest, FocusMovesWithKillAndSetFocus) {
  const HWND a = Logger(1), b = Logger(2);
  EXPECT_EQ(SetFocus(a), 0);
  EXPECT_EQ(GetFocus(), a);
  Log().clear();
  EXPECT_EQ(SetFocus(b), a);
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].hwnd, a);
  EXPECT_EQ(Log()[0].msg, WM_KILLFOCUS);
  EXPECT_EQ(Log()[0].wParam, b);
  EXPECT_EQ(Log()[0].focusSeen, b);
  EXPECT_EQ(Log()[1].hwnd, b);
  EXPECT_EQ(Log()[1].msg, WM_SETFOCUS);
  EXPECT_EQ(Log()[1].wParam, a);
  Log().clear();
  EXPECT_EQ(SetFocus(b), b);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(SetFocus(0x7FFE), 0);
  EXPECT_EQ(GetFocus(), b);
  // 0 is the exception to rule 4: it takes the focus away from b, returns b and leaves no window
  // focused.
  EXPECT_EQ(SetFocus(0), b);
  EXPECT_EQ(GetFocus(), 0);
}

TEST_F(WindowTest, ShowWindowReturnsThePreviousVisibilityAndKeepsTheFocus) {
  const HWND w = MakeControl(parent_, "LOGGER", 0, 1, {});
  SetFocus(w);
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetWindowStyle(w) & WS_VISIBLE, 0u);
  EXPECT_EQ(GetFocus(), w) << "hiding leaves the focus where it is";
  EXPECT_FALSE(ShowWindow(w, SW_HIDE));
  // The result describes the state before the call: the window was hidden, so showing it returns
  // FALSE, and showing it again returns TRUE.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
  EXPECT_TRUE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(w));
  ShowWindow(parent_, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(w)) << "a window inside a hidden one is not visible";
  // The window's own WS_VISIBLE bit survives hiding the parent; IsWindowVisible takes the parents
  // into account as well.
  EXPECT_NE(GetWindowStyle(w) & WS_VISIBLE, 0u);
}

TEST_F(WindowTest, EnableWindowReturnsWhetherItWasDisabled) {
  const HWND w = Logger(1);
  SetFocus(w);
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_FALSE(EnableWindow(w, FALSE));
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_EQ(GetFocus(), 0) << "a disabled window cannot keep the focus";
  EXPECT_TRUE(EnableWindow(w, FALSE));
  EXPECT_TRUE(EnableWindow(w, TRUE));
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_FALSE(IsWindowEnabled(0));
}

TEST_F(WindowTest, StyleRectAndExtraAreKeptPerWindow) {
  const HWND w = MakeControl(parent_, "LOGGER", WS_TABSTOP, 1, {1, 2, 3, 4});
  EXPECT_EQ(GetWindowStyle(w), WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  EXPECT_EQ(GetWindowRect(w), (Rect{1, 2, 3, 4}));
  SetWindowRect(w, {5, 6, 7, 8});
  EXPECT_EQ(GetWindowRect(w), (Rect{5, 6, 7, 8}));
  // The whole style is replaced, not merged, so leaving out WS_VISIBLE hides the window.
  SetWindowStyle(w, WS_CHILD);
  EXPECT_FALSE(IsWindowVisible(w));
  int payload = 0;
  SetWindowExtra(w, &payload);
  EXPECT_EQ(GetWindowExtra(w), &payload);
  EXPECT_EQ(GetWindowExtra(0), nullptr);
}

// GetDlgItemInt reads blanks, an optional sign and decimal digits up to the first other
// character; no digits, or a number outside 16 bits, is 0 and not translated.
TEST_F(WindowTest, GetDlgItemIntCases) {
  Logger(9);
  struct Case {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Unsigned "-5" is 65536 - 5 = 65531 = 0xFFFB. The range check comes before the wrap: "-65535"
  // gives 1, but "-65536" is refused. Signed, -32768 fits and 32768 does not.
  const std::vector<Case> cases = {
      {"12", FALSE, 12, TRUE},       {"12abc", FALSE, 12, TRUE},   {" +7", FALSE, 7, TRUE},
      {"\t 8", FALSE, 8, TRUE},      {"abc", FALSE, 0, FALSE},     {"", FALSE, 0, FALSE},
      {"+", FALSE, 0, FALSE},        {"70000", FALSE, 0, FALSE},   {"65535", FALSE, 65535, TRUE},
      {"65536", FALSE, 0, FALSE},    {"000000000012", FALSE, 12, TRUE},
      // Unsigned, a '-' wraps round, as Windows reads it (in 16 bits here).
      {"-5", FALSE, 0xFFFB, TRUE},   {"-65535", FALSE, 1, TRUE},   {"-65536", FALSE, 0, FALSE},
      {"-0", FALSE, 0, TRUE},        {"-5", TRUE, 0xFFFB, TRUE},   {"32767", TRUE, 32767, TRUE},
      {"-32768", TRUE, 0x8000, TRUE}, {"32768", TRUE, 0, FALSE},   {"1 2", FALSE, 1, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"" + (c.isSigned ? " signed" : " unsigned"));
    SetDlgItemText(parent_, 9, c.text);
    // 77 is neither TRUE nor FALSE, so a flag that was never written fails the check.
    BOOL translated = 77;
    EXPECT_EQ(GetDlgItemInt(parent_, 9, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  // The item still holds the last case's text, "1 2", hence 1.
  EXPECT_EQ(GetDlgItemInt(parent_, 9, nullptr, FALSE), 1u) << "no flag to set";
  BOOL translated = TRUE;
  EXPECT_EQ(GetDlgItemInt(parent_, 99, &translated, FALSE), 0u);
  EXPECT_FALSE(translated);
}

TEST_F(WindowTest, SetDlgItemIntWritesDecimal) {
  Logger(9);
  SetDlgItemInt(parent_, 9, 65535, FALSE);
  EXPECT_EQ(Text(GetDlgItem(parent_, 9)), "65535");
  // The same 16 bits, 0xFFFF, read as a signed number are -1.
  SetDlgItemInt(parent_, 9, 65535, TRUE);
  EXPECT_EQ(Text(GetDlgItem(parent_, 9)), "-1");
  SetDlgItemInt(parent_, 9, 0, FALSE);
  EXPECT_EQ(Text(GetDlgItem(parent_, 9)), "0");
}

TEST(StringsTest, WsprintfFormats) {
  struct Case {
    const char* name;
    std::string out;
    std::string expected;
  };
  char b[1100];
  // Builds the string from the returned length rather than the NUL, so a wrong count fails as well
  // as wrong text. It copies b at once, and braced initializers run in order, so the cases can
  // share the buffer.
  auto f = [&](int16_t n) { return std::string(b, static_cast<std::size_t>(n)); };
  // %d keeps the low 16 bits: 70000 - 65536 = 4464. A width is a minimum that counts the sign, so
  // %05d of -42 is "-0042" and %3s leaves "abcd" whole.
  const std::vector<Case> cases = {
      {"%d", f(wsprintf(b, "%d", 42)), "42"},
      {"%d of a negative", f(wsprintf(b, "%d", -7)), "-7"},
      {"%d takes the low 16 bits, signed", f(wsprintf(b, "%d", 65535)), "-1"},
      {"%d of 70000", f(wsprintf(b, "%d", 70000)), "4464"},
      {"%s,%d", f(wsprintf(b, "%s,%d", "Helv", 8)), "Helv,8"},
      {"%u", f(wsprintf(b, "%u", 65535)), "65535"},
      {"%x", f(wsprintf(b, "%x", 255)), "ff"},
      {"%X", f(wsprintf(b, "%X", 0xBEEF)), "BEEF"},
      {"%ld", f(wsprintf(b, "%ld", 70000)), "70000"},
      {"%c", f(wsprintf(b, "[%c]", 'q')), "[q]"},
      {"%%", f(wsprintf(b, "100%%")), "100%"},
      {"width", f(wsprintf(b, "%5d|", 42)), "   42|"},
      {"left", f(wsprintf(b, "%-5d|", 42)), "42   |"},
      {"zeros", f(wsprintf(b, "%05d", -42)), "-0042"},
      {"string width", f(wsprintf(b, "%-6s|%3s", "ab", "abcd")), "ab    |abcd"},
      {"null string", f(wsprintf(b, "%s", static_cast<const char*>(nullptr))), "(null)"},
      {"Shift-JIS passes", f(wsprintf(b, "%s", Sjis("ﾎﾟｲﾝﾄ漢").c_str())), Sjis("ﾎﾟｲﾝﾄ漢")},
      {"lone % at the end", f(wsprintf(b, "50%")), "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, c.expected);
  }
}

TEST(StringsTest, WsprintfStopsAt1024BytesOnACharacterBoundary) {
  // Twice the limit and filled with 'X', so an overrun lands in memory the test owns and shows at
  // index 1024. The limit of 1024 bytes includes the NUL, which leaves 1023 for text.
  std::vector<char> out(2048, 'X');
  const std::string long_(2000, 'a');
  EXPECT_EQ(wsprintf(out.data(), "%s", long_.c_str()), 1023);
  EXPECT_EQ(std::strlen(out.data()), 1023u);
  EXPECT_EQ(out[1024], 'X') << "wrote past 1024 bytes";

  const std::string wide = std::string(1022, 'a') + Sjis("漢");  // its trail byte would be #1024
  EXPECT_EQ(wsprintf(out.data(), "%s", wide.c_str()), 1022);
  EXPECT_EQ(std::string(out.data()), std::string(1022, 'a'));

  EXPECT_EQ(wsprintf(out.data(), "%2000d", 1), 1023) << "a width cannot pass the limit either";
}

TEST(StringsTest, LstrcmpiFoldsAsciiAndComparesDoubleByteCharactersAsUnits) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // "Z" against "a" tells folding from a plain byte comparison: unfolded, 5A is below 61, but with
  // case ignored Z comes after A.
  const std::vector<Case> cases = {
      {"Helv", "HELV", 0},
      {"arial", "Arial", 0},
      {"a", "B", -1},
      {"Z", "a", 1},
      {"", "", 0},
      {"", "a", -1},
      {"MS " + Sjis("ゴシック"), "ms " + Sjis("ゴシック"), 0},
      // "ア" is 83 41, "ャ" is 83 61: a trail byte is never folded like the letter it resembles.
      {Sjis("ア"), Sjis("ャ"), -1},
      {Sjis("日本"), Sjis("日本語"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
    const int r = lstrcmpi(c.a.c_str(), c.b.c_str());
    // Only the sign of the result is compared, reduced to -1, 0 or 1, so its size is left open.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  EXPECT_EQ(lstrlen("abc"), 3);
  // The length is in bytes, not characters: two double-byte characters make 4.
  EXPECT_EQ(lstrlen(Sjis("漢字").c_str()), 4);
  EXPECT_EQ(lstrlen(nullptr), 0);
}

}  // namespace
}  // namespace qelt::user
