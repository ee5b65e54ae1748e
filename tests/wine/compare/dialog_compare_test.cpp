// The dialog manager and its controls against Windows' (Wine's): dialogs made from templates
// in memory, run modally on both platforms, and the same calls made inside them (dialog_calls.h):
// where GetNextDlgTabItem and GetNextDlgGroupItem lead from no control, from the dialog and from
// the end; where the focus goes after WM_INITDIALOG, with SetFocus and WM_SETFOCUS on the
// dialog and with WM_NEXTDLGCTL; DM_GETDEFID and DM_SETDEFID; and the combo boxes'
// notifications around their keys, their lists and the focus.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "batch.h"
#include "dialog_calls.h"
#include "differences.h"
#include "platform/user/loader.h"
#include "platform/user/resources.h"
#include "platform/user/testing/resource_builder.h"
#include "platform/user/user.h"
#include "session_for_tests.h"
#include "tests/support/file_bytes.h"

namespace qelt::compare {
namespace {

// One control of a template. BatchOf writes the members in this order on an "item" line, and the
// class must be one that ClassAtom knows.
struct Item {
  const char* cls;
  // The whole window style, with WS_CHILD and WS_VISIBLE (0x50000000) included, since nothing adds
  // them later. The low word holds the class's own style, such as 0x1 for a default push button.
  DWORD style;
  // The name by which the calls and the output speak of the control, so it has to be unique within
  // a dialog.
  int id;
  // In dialog units, as in any template, not in pixels.
  int x, y, cx, cy;
  const char* text;
};

// A settings dialog of the program's shape: a captioned group with a check box, a label, a
// drop-down list and a size field; a framed group of three radio buttons; a help caption; OK
// (the default) and Cancel. Every control has an identifier of its own.
const std::vector<Item> kSample = {
    {"static", 0x50020000, 10, 5, 4, 49, 10, "Font"},
    {"button", 0x50010003, 101, 9, 16, 67, 10, "Auto"},
    {"static", 0x50020000, 11, 8, 30, 35, 8, "Base"},
    {"combobox", 0x50210143, 102, 43, 27, 114, 50, ""},
    {"combobox", 0x50210042, 103, 160, 27, 30, 50, ""},
    {"static", 0x50020007, 12, 4, 74, 49, 34, ""},
    {"button", 0x50010009, 201, 7, 76, 45, 9, "R1"},
    {"button", 0x50000009, 202, 7, 86, 41, 9, "R2"},
    {"button", 0x50000009, 203, 7, 96, 33, 9, "R3"},
    {"static", 0x50020001, 13, 60, 64, 26, 10, "Help"},
    {"button", 0x50010001, 1, 136, 93, 32, 17, "OK"},
    {"button", 0x50010000, 2, 176, 93, 32, 17, "Cancel"},
};

// Works on its own copy, so kSample stays as it is. The mask is applied to each item whatever its
// class: without WS_TABSTOP (0x00010000), the check box's 0x50010003 becomes 0x50000003.
std::vector<Item> Without(DWORD style, std::vector<Item> items) {
  for (Item& item : items) item.style &= ~style;
  return items;
}
// Drops the items before index `first`, which must not exceed their number. From(5, kSample)
// begins at the framed static 12, so radio button 201 is the first tab stop by style.
std::vector<Item> From(std::size_t first, const std::vector<Item>& items) {
  return {items.begin() + static_cast<std::ptrdiff_t>(first), items.end()};
}

// Both lists filled, their first items selected; the size field shows "6".
const std::vector<std::string> kFilled = {
    "add 102 61", "add 102 62", "add 102 63", "select 102 0",
    "add 103 36", "add 103 37", "add 103 38", "select 103 0",
};

// One dialog and what is done in it. The lines are kept without the words that BatchOf adds:
// "init" before each init line, and "run" and "end" around the calls.
struct Case {
  // Ties the two outputs together and, after "user/", is the key in the list of differences. Two
  // cases of one name would be merged by ByCase, and renaming a listed case loses its entry.
  std::string name;
  std::vector<Item> items;
  // Applied in this order during WM_INITDIALOG, before the first state is printed.
  std::vector<std::string> init;
  // May be empty: the "open" line alone then compares the initial focus and the notifications of
  // the start.
  std::vector<std::string> calls;
};

// Each case opens a dialog of its own, so focus, lists and default button start afresh, while the
// calls within a case build on one another: moving or removing one changes what the later ones
// print.
std::vector<Case> Cases() {
  const std::vector<Item> noFirstGroup = [] {
    std::vector<Item> items = kSample;
    // Turns the first item's 0x50020000 into 0x50000000. The first group then begins without
    // WS_GROUP, which tests where a search that wraps around past the end stops.
    items[0].style &= ~WS_GROUP;
    return items;
  }();
  // Moves the default style from OK to Cancel, so that identifier 1 exists but is not the default
  // button.
  const std::vector<Item> cancelIsDefault = [] {
    std::vector<Item> items = kSample;
    // Indexes 10 and 11 are OK and Cancel in kSample. A control inserted before them shifts both,
    // and these two lines must follow.
    items[10].style &= ~0x1u;
    items[11].style |= 0x1u;
    return items;
  }();
  // Texts and characters are in hex: "add 102 61" adds "a", and "char 1a", "char 18", "char 03"
  // and "char 16" are what Ctrl+Z, Ctrl+X, Ctrl+C and Ctrl+V type. A selection is packed with its
  // start in the low word and its end in the high word, so 0x00020001 selects from 1 to 2.
  return {
      {"tab-item-from-no-control-the-dialog-and-the-end",
       kSample,
       {},
       {"tab none 0", "tab none 1", "tab dialog 0", "tab dialog 1", "tab 2 0", "tab 101 1",
        "tab 11 0", "tab 201 0", "tab 203 0", "tab 202 1"}},
      {"group-item-from-no-control-the-dialog-and-the-end",
       kSample,
       {},
       {"group none 0", "group none 1", "group dialog 0", "group dialog 1", "group 2 0",
        "group 2 1", "group 1 1", "group 101 1", "group 10 0", "group 203 0", "group 201 1",
        "group 13 1"}},
      {"group-item-past-the-end-into-a-first-group-without-its-mark",
       noFirstGroup,
       {},
       {"group 2 0", "group 10 1", "group 101 0", "group 11 1"}},
      {"group-item-skips-hidden-and-disabled-controls",
       kSample,
       {"hide 202", "disable 203"},
       {"group 201 0", "group 201 1", "group 12 0"}},
      {"init-focus-on-the-checked-radio-button",
       From(5, kSample),
       {"check 202"},
       {"tab none 0", "key tab", "key tab", "key tab"}},
      {"init-focus-with-no-tab-stop",
       Without(WS_TABSTOP, kSample),
       {},
       {"key tab", "tab none 0", "tab 101 0"}},
      {"init-focus-with-no-tab-stop-on-a-button", Without(WS_TABSTOP, From(1, kSample)), {}, {}},
      {"init-returning-false-keeps-the-focus-set", kSample, {"focus 203", "result 0"}, {}},
      {"set-focus-to-the-dialog",
       kSample,
       kFilled,
       {"focus 102", "focus dialog", "key tab", "focus 203", "focus dialog",
        "send dialog WM_SETFOCUS 0 0", "focus none", "send dialog WM_SETFOCUS 0 0"}},
      {"next-dialog-control",
       kSample,
       kFilled,
       {"send dialog WM_NEXTDLGCTL 0 0", "send dialog WM_NEXTDLGCTL 1 0",
        "send dialog WM_NEXTDLGCTL 0 0", "send dialog WM_NEXTDLGCTL id:203 1",
        "send dialog WM_NEXTDLGCTL id:103 1", "send 103 CB_GETEDITSEL 0 0",
        "send dialog WM_NEXTDLGCTL 0 0", "send dialog WM_NEXTDLGCTL id:2 1",
        "send dialog DM_GETDEFID 0 0", "send 2 WM_GETDLGCODE 0 0", "send 1 WM_GETDLGCODE 0 0",
        "send dialog WM_NEXTDLGCTL 1 0", "send 1 WM_GETDLGCODE 0 0",
        "send dialog WM_NEXTDLGCTL id:101 1", "send 1 WM_GETDLGCODE 0 0"}},
      {"default-id",
       kSample,
       {},
       {"send dialog DM_GETDEFID 0 0", "send dialog DM_SETDEFID 2 0", "send dialog DM_GETDEFID 0 0",
        "key return", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0",
        "send dialog DM_SETDEFID 7 0", "send dialog DM_GETDEFID 0 0", "key return",
        "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0"}},
      {"default-id-without-a-default-button",
       Without(0x1, kSample),
       {},
       {"send dialog DM_GETDEFID 0 0", "key return", "send 1 WM_GETDLGCODE 0 0"}},
      {"a-disabled-default-button-does-nothing",
       kSample,
       {"disable 1"},
       {"key return", "send dialog DM_GETDEFID 0 0"}},
      {"list-keys-and-their-notifications",
       kSample,
       kFilled,
       {"focus 102", "key down", "key up", "key up", "key f4", "key down", "key return", "key f4",
        "key down", "key escape", "key f4", "key down", "key tab"}},
      {"size-field-keys-and-their-notifications",
       kSample,
       kFilled,
       {"focus 103", "key down", "key up", "key up", "key f4", "key down", "key return", "key f4",
        "key down", "key escape", "key f4", "key down", "key tab", "focus 103", "char 39", "key f4",
        "key escape", "send 103 CB_SHOWDROPDOWN 1 0", "send 103 CB_SHOWDROPDOWN 0 0"}},
      {"edit-selection-after-the-focus-leaves",
       kSample,
       {"text 103 313233"},
       {"focus 103", "send 103 CB_GETEDITSEL 0 0", "focus 101", "send 103 CB_GETEDITSEL 0 0",
        "focus 103", "send 103 CB_SETEDITSEL 0 0x00020001", "send 103 CB_GETEDITSEL 0 0", "key tab",
        "send 103 CB_GETEDITSEL 0 0"}},
      {"group-item-from-no-control-past-a-hidden-first",
       kSample,
       {"hide 10"},
       {"group none 0", "group dialog 0", "group none 1"}},
      {"init-focus-with-no-tab-stop-and-the-first-hidden",
       Without(WS_TABSTOP, kSample),
       {"hide 10", "disable 101"},
       {}},
      {"the-dialog-passes-the-focus-on-with-no-tab-stop",
       Without(WS_TABSTOP, kSample),
       {},
       {"focus none", "focus dialog", "send dialog WM_NEXTDLGCTL 0 0"}},
      {"next-dialog-control-to-a-static-a-radio-and-from-none",
       kSample,
       kFilled,
       {"send dialog WM_NEXTDLGCTL id:11 1", "send dialog WM_NEXTDLGCTL id:202 1",
        "send dialog WM_NEXTDLGCTL 0 0", "focus none", "send dialog WM_NEXTDLGCTL 0 0",
        "focus none", "send dialog WM_NEXTDLGCTL 1 0", "send dialog WM_NEXTDLGCTL id:dialog 1"}},
      {"set-focus-to-a-combo-box-that-has-it",
       kSample,
       kFilled,
       {"focus 203", "send dialog WM_SETFOCUS 0 0", "focus 103", "focus 103",
        "send 103 CB_SETEDITSEL 0 0x00010000", "focus 103", "send 103 CB_GETEDITSEL 0 0"}},
      {"a-radio-buttons-check-carries-its-tab-stop",
       kSample,
       {"radio 201 203 203"},
       {"tab 103 0", "tab 1 1", "key tab", "key tab", "key tab", "key tab", "key tab shift",
        "key tab shift", "key down", "tab 103 0", "key up", "key up", "tab 103 0"}},
      {"a-radio-group-with-none-checked-has-no-tab-stop",
       kSample,
       {"radio 201 203 202", "uncheck 202"},
       {"tab 103 0", "tab 1 1", "key tab", "key tab", "key tab", "key tab"}},
      {"the-default-look-follows-the-dialog-managers-focus",
       kSample,
       {},
       {"focus 2", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0", "key return",
        "focus 101", "key tab shift", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0",
        "key return", "key tab", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0",
        "key tab shift", "key tab shift", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0",
        "key return", "send dialog DM_GETDEFID 0 0"}},
      {"default-id-set-and-the-look",
       kSample,
       {},
       {"send dialog DM_SETDEFID 2 0", "focus 1", "send 1 WM_GETDLGCODE 0 0",
        "send 2 WM_GETDLGCODE 0 0", "key tab", "send 1 WM_GETDLGCODE 0 0", "key tab",
        "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0", "send dialog DM_SETDEFID 101 0",
        "send dialog DM_GETDEFID 0 0", "key return", "send 101 WM_GETDLGCODE 0 0",
        "send dialog DM_SETDEFID 0 0", "send dialog DM_GETDEFID 0 0", "key return"}},
      {"default-id-of-a-template-whose-default-is-cancel",
       cancelIsDefault,
       {},
       {"send dialog DM_GETDEFID 0 0", "send 1 WM_GETDLGCODE 0 0", "send 2 WM_GETDLGCODE 0 0",
        "key return", "key tab", "key tab shift", "send 1 WM_GETDLGCODE 0 0",
        "send 2 WM_GETDLGCODE 0 0"}},
      {"default-id-of-a-disabled-control-or-a-static",
       kSample,
       {"disable 101"},
       {"send dialog DM_SETDEFID 101 0", "key return", "send dialog DM_SETDEFID 11 0",
        "key return"}},
      {"list-opened-and-closed-by-f4-and-alt-arrows",
       kSample,
       kFilled,
       {"focus 102", "key f4", "key f4", "key down alt", "key down", "key down alt", "key up alt",
        "key up alt", "focus 103", "key f4", "key down", "key f4", "key down alt", "key down",
        "key up alt", "send 103 CB_SHOWDROPDOWN 0 0"}},
      {"list-home-end-and-pages",
       kSample,
       kFilled,
       {"focus 102", "key end", "key home", "key pgdn", "key pgup", "focus 103", "key home",
        "key end", "key pgdn", "key pgup", "key f4", "key end", "key home", "key pgdn",
        "key return"}},
      {"list-characters-closed-and-open",
       kSample,
       kFilled,
       {"focus 102", "char 62", "char 62", "char 7a", "key f4", "char 63",
        "send 102 CB_GETDROPPEDSTATE 0 0"}},
      {"empty-lists",
       kSample,
       {},
       {"focus 102", "key down", "key up", "key f4", "key down", "key return", "focus 103",
        "key down", "key f4", "key down", "key escape"}},
      {"values-set-by-code-tell-nothing",
       kSample,
       kFilled,
       {"focus 103", "send 103 CB_SETCURSEL 1 0", "send 103 WM_GETTEXT 256 buffer",
        "send 103 CB_GETEDITSEL 0 0", "send 103 WM_SETTEXT 0 text:3132",
        "send 103 CB_GETCURSEL 0 0", "send 103 CB_GETEDITSEL 0 0", "send 102 CB_SETCURSEL 2 0",
        "send 102 CB_SELECTSTRING -1 text:61", "send 102 WM_GETTEXT 256 buffer",
        "send 101 BM_SETCHECK 1 0", "send 202 BM_SETCHECK 1 0", "send 103 CB_SETCURSEL -1 0",
        "send 103 WM_GETTEXT 256 buffer"}},
      {"field-selection-when-tabbed-into-again",
       kSample,
       kFilled,
       {"focus 102", "key tab", "send 103 CB_GETEDITSEL 0 0", "key tab",
        "send 103 CB_GETEDITSEL 0 0", "key tab shift", "send 103 CB_GETEDITSEL 0 0", "key tab",
        "send 103 WM_SETTEXT 0 text:3132", "key tab shift", "send 103 CB_GETEDITSEL 0 0",
        "key tab shift", "key tab", "send 103 CB_GETEDITSEL 0 0"}},
      {"field-selection-after-an-item-set-by-code",
       kSample,
       kFilled,
       {"focus 103", "key tab", "send 103 CB_SETCURSEL 2 0", "key tab shift",
        "send 103 CB_GETEDITSEL 0 0", "send 103 CB_SETCURSEL 1 0", "send 103 CB_GETEDITSEL 0 0",
        "key tab", "send 103 WM_SETTEXT 0 text:3132", "focus 103", "send 103 CB_GETEDITSEL 0 0"}},
      {"field-undo-of-deletions-and-with-nothing-done",
       kSample,
       kFilled,
       {"focus 103", "char 1a", "send 103 WM_GETTEXT 256 buffer", "send 103 CB_GETEDITSEL 0 0",
        "key end", "char 31", "char 32", "key back", "key back", "char 1a",
        "send 103 WM_GETTEXT 256 buffer", "key home", "key delete", "key delete", "char 1a",
        "send 103 WM_GETTEXT 256 buffer", "send 103 CB_GETEDITSEL 0 0"}},
      {"field-change-after-an-item-chosen-by-key",
       kSample,
       kFilled,
       {"focus 103", "key down", "char 39", "send 103 CB_GETCURSEL 0 0", "char 39",
        "send 103 CB_GETCURSEL 0 0", "key up", "key back", "send 103 CB_GETCURSEL 0 0", "key f4",
        "key down", "char 37", "send 103 CB_GETCURSEL 0 0", "key escape"}},
      {"field-cut-copy-paste-and-undo",
       kSample,
       kFilled,
       {"focus 103", "char 18", "send 103 WM_GETTEXT 256 buffer", "char 16", "char 16",
        "send 103 WM_GETTEXT 256 buffer", "char 1a", "send 103 WM_GETTEXT 256 buffer", "char 1a",
        "send 103 WM_GETTEXT 256 buffer", "send 103 CB_GETEDITSEL 0 0", "char 03", "key end",
        "char 16", "send 103 WM_GETTEXT 256 buffer"}},
      {"tab-through-the-dialog",
       kSample,
       kFilled,
       {"key tab", "key tab", "key tab", "key tab", "key tab", "key tab", "key tab shift",
        "key tab shift", "key tab shift", "key tab shift"}},
  };
}

// Makes the one text that both sides read, so a disagreement cannot come from different input.
std::string BatchOf(const std::vector<Case>& cases) {
  std::ostringstream out;
  for (const Case& c : cases) {
    out << "case " << c.name << '\n';
    for (const Item& item : c.items) {
      // Only the style is in hex. Without the return to std::dec, identifier 102 would be written
      // as 66 and read back as sixty-six. Word keeps an empty text as a word of its own, so the
      // line still has the nine words that NextCase asks for.
      out << "item " << item.cls << ' ' << std::hex << item.style << std::dec << ' ' << item.id
          << ' ' << item.x << ' ' << item.y << ' ' << item.cx << ' ' << item.cy << ' '
          << Word(std::string(item.text)) << '\n';
    }
    for (const std::string& line : c.init) out << "init " << line << '\n';
    // NextCase stops reading here and Step takes over, so the init lines must come before it and
    // the calls after it.
    out << "run\n";
    for (const std::string& line : c.calls) out << line << '\n';
    // Without this line Step would read on into the next case and run it in the wrong dialog.
    out << "end\n";
  }
  return out.str();
}

// The stand-in's side: each case with DialogBoxParam on a module whose one dialog is the
// case's template, the calls made when the dialog waits for input.
class BatchScreen : public user::Screen {
 public:
  // Takes the place of the current screen for as long as the object lives and remembers the one
  // before.
  explicit BatchScreen(DialogBatch& batch) : batch_(batch), previous_(user::GetScreen()) {
    user::SetScreen(this);
  }
  // Puts the former screen back, so that no pointer to this object is left behind.
  ~BatchScreen() override { user::SetScreen(previous_); }
  // Nothing is drawn: the comparison looks at results, focus and notifications, not at the
  // picture.
  void Present(const user::Grid&) override {}
  // The modal loop asks here for its next input, which is the moment to make the case's calls from
  // inside the dialog. Step makes them one after another and returns only when a key must go
  // through the loop or the case is over.
  user::InputEvent WaitInput() override {
    DialogInput input;
    if (!batch_.Step(batch_.dialog(), input)) {
      EndDialog(batch_.dialog(), 0);
      // The loop still expects an event after EndDialog. Key::None gives it one that stands for no
      // key.
      return user::InputEvent::Press(user::Key::None);
    }
    // The character travels as a one-byte string, so a byte from 0x80 up arrives unchanged.
    if (input.isChar) return user::InputEvent::Char(std::string(1, static_cast<char>(input.key)));
    return user::InputEvent::Press(KeyOf(input.key), input.shift, input.alt);
  }

 private:
  static user::Key KeyOf(unsigned vk) {
    using user::Key;
    static const std::map<unsigned, Key> keys = {
        {VK_TAB, Key::Tab},      {VK_RETURN, Key::Enter},   {VK_ESCAPE, Key::Escape},
        {VK_UP, Key::Up},        {VK_DOWN, Key::Down},      {VK_LEFT, Key::Left},
        {VK_RIGHT, Key::Right},  {VK_HOME, Key::Home},      {VK_END, Key::End},
        {VK_SPACE, Key::Space},  {VK_BACK, Key::Backspace}, {VK_F4, Key::F4},
        {VK_PRIOR, Key::PageUp}, {VK_NEXT, Key::PageDown},  {VK_DELETE, Key::Delete},
    };
    // Throws for a key that is not in the table, which stops the test rather than delivering some
    // other key.
    return keys.at(vk);
  }
  DialogBatch& batch_;
  // Not owned, only kept to be put back.
  user::Screen* previous_;
};

// Runs the whole batch in this process and returns its output, in the form that the helper writes
// to its file under Wine.
std::string StandInOutput(const std::string& batchText) {
  std::istringstream in(batchText);
  std::ostringstream out;
  DialogBatch batch(in, out);
  // Must be set before a dialog opens: BatchDialogProc finds its batch only through this pointer
  // and would answer FALSE to WM_INITDIALOG, leaving dialog() at zero.
  CurrentDialogBatch() = &batch;
  TemplateBytes templ;
  // Links the two steps below: the module is registered under this handle, and DialogBoxParam
  // looks for its template under the same one.
  constexpr HINSTANCE kInstance = 0x7C;
  while (batch.NextCase(templ)) {
    // Clears the windows of the case before, so that neither its controls nor its focus reach into
    // this one.
    user::ResetWindowsForTesting();
    const user::testing::Bytes res(templ.begin(), templ.end());
    // Wraps the template as dialog resource 1 of a module that lives for this pass only. The next
    // case can then use the same handle and number again.
    const user::testing::ScopedModule module(
        kInstance, user::testing::ResBuilder()
                       .Entry(user::testing::ResBuilder::Ord(user::kRtDialog),
                              user::testing::ResBuilder::Ord(1), res)
                       .bytes());
    // Declared after the module and so destroyed before it. It has to be in place when the dialog
    // opens, because the modal loop takes its input from the current screen.
    BatchScreen screen(batch);
    // Returns only when WaitInput has ended the dialog. The result is always the 0 given to
    // EndDialog and so is not looked at.
    DialogBoxParam(kInstance, MAKEINTRESOURCE(1), 0, BatchDialogProc, 0);
  }
  // The batch is a local object, and the global pointer would dangle once this function returns.
  CurrentDialogBatch() = nullptr;
  user::ResetWindowsForTesting();
  return out.str();
}

// A final newline makes no empty last line. A carriage return is kept as part of its line and
// would count as a disagreement.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each case's output lines, by case.
std::map<std::string, std::vector<std::string>> ByCase(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> cases;
  std::string current;
  // A "case" line switches to its name and is itself stored, so it is the first entry of its case.
  // Lines before the first case go under the empty name, which the test never looks up.
  for (const std::string& line : lines) {
    if (line.rfind("case ", 0) == 0) current = line.substr(5);
    cases[current].push_back(line);
  }
  return cases;
}

// Runs one batch on both sides and compares the outputs case by case. Disagreements are gathered
// and reported together at the end, so one run shows all the cases that differ.
TEST(DialogAgainstWine, FocusNavigationDefaultButtonsAndNotificationsAgree) {
  // Declares `wine`; where there is no session, the test is skipped instead of failing.
  QELTCFG_WINE_SESSION_OR_SKIP(wine);
  const std::vector<Case> cases = Cases();
  const std::string batch = BatchOf(cases);
  const std::filesystem::path batchPath = wine->Scratch() / "dialog.batch";
  const std::filesystem::path outPath = wine->Scratch() / "dialog.out";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the helper opens it. Binary mode writes the line ends as they are.
  std::ofstream(batchPath, std::ios::binary) << batch;
  std::string log;
  // Stops the test on failure, since the output file read below may then be missing or cut short.
  // The log says what went wrong.
  ASSERT_TRUE(wine->Run({HelperPath(), "dialog", WineSession::WindowsPath(batchPath),
                         WineSession::WindowsPath(outPath)},
                        120, log))
      << log;
  const auto windows = ByCase(Lines(qelt::testing::Bytes(outPath)));
  const auto standIn = ByCase(Lines(StandInOutput(batch)));
  const std::map<std::string, Difference> listed = ReadDifferences();

  std::size_t calls = 0;
  std::vector<std::string> explained, failures;
  for (const Case& c : cases) {
    const auto w = windows.find(c.name);
    const auto s = standIn.find(c.name);
    // A missing case means that the run broke off or the batch was misread, not that the platforms
    // differ. An ASSERT ends the test here, because the lookup below needs a valid iterator.
    ASSERT_TRUE(w != windows.end()) << c.name << " missing from Windows' output:\n" << log;
    ASSERT_TRUE(s != standIn.end()) << c.name << " missing from the stand-in's output";
    // The "case" line is left out of the count, while the "open" line is counted like a call.
    calls += w->second.size() - 1;
    // The lines must match in number, order and text.
    if (w->second == s->second) continue;
    // An entry covers the case as a whole, not a single line of it, so other disagreements in the
    // same case are not reported either. Small cases keep what an entry hides small.
    if (listed.contains("user/" + c.name)) {
      explained.push_back(c.name);
      continue;
    }
    std::string report = c.name + ":";
    // Goes to the end of the longer output and shows "(none)" where the other has run out. Lines
    // are paired by position, so after a line that only one side printed, the rest appear as
    // different too.
    for (std::size_t i = 0; i < std::max(w->second.size(), s->second.size()); ++i) {
      const std::string a = i < w->second.size() ? w->second[i] : "(none)";
      const std::string b = i < s->second.size() ? s->second[i] : "(none)";
      if (a != b) report += "\n    Windows:  " + a + "\n    stand-in: " + b;
    }
    failures.push_back(report);
  }
  std::cout << "[ dialog ] " << cases.size() << " cases, " << calls
            << " calls compared with Wine\n";
  // Listed differences are printed even when the test passes, so that they stay in view.
  for (const std::string& name : explained)
    std::cout << "[ dialog ] differs as listed: " << name << "\n";
  std::ostringstream shown;
  for (const std::string& f : failures) shown << f << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " cases disagree:\n" << shown.str();
}

}  // namespace
}  // namespace qelt::compare
