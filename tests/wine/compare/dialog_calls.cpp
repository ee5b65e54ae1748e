/*
 * Turns the lines of a batch into dialogs and calls, and writes down what each call did. NextCase
 * reads a case up to its "run" and builds the template; the caller then opens the dialog, whose
 * procedure forwards to Procedure, which applies the stored init lines and collects notifications.
 * Step goes on reading the same stream from inside the modal loop, makes the calls and hands back
 * the keys that the loop itself has to deliver. NextCase must therefore come before the dialog,
 * and Step must run until it returns false before NextCase is called again. The batch being served
 * is reached through a global pointer, which the caller sets first.
 */
#include "dialog_calls.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "batch.h"

#ifdef _WIN32
#include <windowsx.h>  // GET_WM_COMMAND_ID, GET_WM_COMMAND_CMD
#endif

namespace qelt::compare {
namespace {

// Low byte first, the order in which a template stores its words, whatever the host's own order
// is.
void Put16(TemplateBytes& t, unsigned v) {
  t.push_back(static_cast<unsigned char>(v & 0xFF));
  t.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void Put32(TemplateBytes& t, std::uint32_t v) {
  Put16(t, v & 0xFFFF);
  Put16(t, v >> 16);
}
// A text of the template: its bytes as UTF-16 code units, which holds for ASCII.
void PutText(TemplateBytes& t, const std::string& text) {
  for (unsigned char c : text) Put16(t, c);
  Put16(t, 0);
}

// The predefined class atoms that a template may hold in place of a class name. A name not listed
// becomes a combo box without complaint.
unsigned ClassAtom(const std::string& name) {
  if (name == "button") return 0x80;
  if (name == "edit") return 0x81;
  if (name == "static") return 0x82;
  return 0x85;  // combobox
}

// A classic DLGTEMPLATE of the dialog's own style (no menu, class or font) and its items.
TemplateBytes MakeTemplate(const std::vector<std::vector<std::string>>& items) {
  TemplateBytes t;
  Put32(t, 0x80C80080);  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
  Put32(t, 0);
  // The count must equal the number of item records written below, since a reader of the template
  // has nothing else to tell it where they end.
  Put16(t, static_cast<unsigned>(items.size()));
  for (unsigned v : {0u, 0u, 200u, 120u}) Put16(t, v);
  // Two zero words, for no menu and the default dialog class, come before the caption.
  Put16(t, 0);
  Put16(t, 0);
  PutText(t, "compare");
  // Each item record has to begin on a 4-byte boundary. The header with its caption takes 38
  // bytes, so the first item is preceded by two bytes of padding and starts at 40.
  for (const std::vector<std::string>& w : items) {
    while (t.size() % 4 != 0) t.push_back(0);
    Put32(t, static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16)));
    Put32(t, 0);
    for (std::size_t k = 4; k <= 7; ++k) Put16(t, static_cast<unsigned>(std::stoi(w[k])));
    // A negative identifier is kept as its low word: -1 is stored as 0xFFFF, and Describe turns it
    // back into -1.
    Put16(t, static_cast<unsigned>(std::stoi(w[3])) & 0xFFFF);
    // The word 0xFFFF announces that a class atom follows instead of a class name.
    Put16(t, 0xFFFF);
    Put16(t, ClassAtom(w[1]));
    PutText(t, FromWord(w[8]).value_or(""));
    // No creation data follows the item.
    Put16(t, 0);
  }
  return t;
}

// Names a window by something equal on both platforms, since handle values differ between them. A
// direct child prints as its identifier; a grandchild, such as a combo box's field, as its
// parent's identifier with "/edit".
std::string Describe(HWND dlg, HWND w) {
  if (w == 0) return "none";
  if (w == dlg) return "dialog";
  if (GetParent(w) == dlg) return std::to_string(static_cast<short>(GetDlgCtrlID(w)));
  const HWND parent = GetParent(w);
  if (parent != 0 && GetParent(parent) == dlg) {
    return std::to_string(static_cast<short>(GetDlgCtrlID(parent))) + "/edit";
  }
  return "other";
}

HWND WindowOf(HWND dlg, const std::string& word) {
  if (word == "dialog") return dlg;
  if (word == "none") return 0;
  return GetDlgItem(dlg, std::stoi(word));
}

WPARAM HandleParam(HWND w) {
#ifdef _WIN32
  return reinterpret_cast<WPARAM>(w);
#else
  return static_cast<WPARAM>(w);
#endif
}

// The messages a batch may send, and how their results print: "int" as a signed 16-bit
// number, "words" as the low and the high word of the result's low 32 bits.
struct MessageInfo {
  UINT msg;
  bool words;
};
const std::map<std::string, MessageInfo>& Messages() {
  static const std::map<std::string, MessageInfo> messages = {
      {"CB_GETEDITSEL", {CB_GETEDITSEL, true}},
      {"CB_SETEDITSEL", {CB_SETEDITSEL, false}},
      {"CB_GETCURSEL", {CB_GETCURSEL, false}},
      {"CB_SETCURSEL", {CB_SETCURSEL, false}},
      {"CB_SHOWDROPDOWN", {CB_SHOWDROPDOWN, false}},
      {"CB_GETDROPPEDSTATE", {CB_GETDROPPEDSTATE, false}},
      {"CB_GETLBTEXT", {CB_GETLBTEXT, false}},
      {"WM_GETTEXT", {WM_GETTEXT, false}},
      {"WM_SETTEXT", {WM_SETTEXT, false}},
      {"CB_SELECTSTRING", {CB_SELECTSTRING, false}},
      {"BM_SETCHECK", {BM_SETCHECK, false}},
      {"WM_SETFOCUS", {WM_SETFOCUS, false}},
      {"WM_NEXTDLGCTL", {WM_NEXTDLGCTL, false}},
      {"DM_GETDEFID", {DM_GETDEFID, true}},
      {"DM_SETDEFID", {DM_SETDEFID, false}},
      {"BM_GETCHECK", {BM_GETCHECK, false}},
      {"WM_GETDLGCODE", {WM_GETDLGCODE, true}},
  };
  return messages;
}

// Only the low 32 bits are used, so the width of LRESULT does not show. A selection 0x00020001
// prints as "1,2", and an error of -1 prints as "-1".
std::string Result(LRESULT r, bool words) {
  const auto low = static_cast<std::uint32_t>(r);
  if (words) return std::to_string(low & 0xFFFF) + "," + std::to_string(low >> 16);
  return std::to_string(static_cast<std::int16_t>(low & 0xFFFF));
}

std::string Send(HWND dlg, const std::vector<std::string>& w) {
  const auto info = Messages().find(w[2]);
  if (info == Messages().end()) return "unknown message";
  char buffer[256];
  // Filling the buffer with the marker lets WrittenPart tell what the call wrote from what it left
  // alone.
  for (char& c : buffer) c = static_cast<char>(kUnwritten);
  std::vector<std::string> texts;
  // Each of the two parameters adds one text at most. Without the reserve, a second push_back
  // could move the first string and leave its pointer dangling.
  texts.reserve(2);  // their pointers stay put
  auto param = [&](const std::string& word) -> LPARAM {
    if (word == "buffer") return reinterpret_cast<LPARAM>(buffer);
    if (word.rfind("text:", 0) == 0) {
      texts.push_back(FromWord(word.substr(5)).value_or(""));
      return reinterpret_cast<LPARAM>(texts.back().c_str());
    }
    if (word.rfind("id:", 0) == 0)
      return static_cast<LPARAM>(HandleParam(WindowOf(dlg, word.substr(3))));
    // Base 0 accepts decimal, negative and 0x numbers alike, so a packed selection can be written
    // as 0x00020001.
    return static_cast<LPARAM>(std::stol(word, nullptr, 0));
  };
  const auto wParam = static_cast<WPARAM>(param(w[3]));
  const LRESULT r = SendMessage(WindowOf(dlg, w[1]), info->second.msg, wParam, param(w[4]));
  std::string out = Result(r, info->second.words);
  if (w[3] == "buffer" || w[4] == "buffer") {
    const std::string written = WrittenPart(std::vector<char>(buffer, buffer + sizeof buffer));
    // The dash keeps a field in the line when the buffer was left untouched.
    out += " " + (written.empty() ? std::string("-") : Hex(written));
  }
  return out;
}

// The virtual keys of the batch's key names, the same on both platforms.
const std::map<std::string, unsigned>& Keys() {
  static const std::map<std::string, unsigned> keys = {
      {"tab", VK_TAB},    {"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"up", VK_UP},
      {"down", VK_DOWN},  {"left", VK_LEFT},     {"right", VK_RIGHT},   {"home", VK_HOME},
      {"end", VK_END},    {"space", VK_SPACE},   {"back", VK_BACK},     {"f4", VK_F4},
      {"pgup", VK_PRIOR}, {"pgdn", VK_NEXT},     {"delete", VK_DELETE},
  };
  return keys;
}

}  // namespace

// Resets everything the last case left, then gathers items and init lines until "run". The stream
// is left just after that line, where Step continues. A line with the wrong number of words is
// printed back as unknown and skipped.
bool DialogBatch::NextCase(TemplateBytes& templ) {
  std::vector<std::vector<std::string>> items;
  init_.clear();
  notes_.clear();
  pending_.clear();
  opened_ = false;
  dialog_ = 0;
  initResult_ = TRUE;
  for (std::string line; std::getline(in_, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "case") out_ << line << '\n';
    else if (w[0] == "item" && w.size() == 9) items.push_back(w);
    else if (w[0] == "init" && w.size() >= 3) init_.push_back(w);
    else if (w[0] == "run") {
      templ = MakeTemplate(items);
      return true;
    } else {
      out_ << "unknown " << line << '\n';
    }
  }
  return false;
}

// Applies the lines in their order, so items must be added before one is selected. Notifications
// sent to the dialog meanwhile reach Procedure and are printed with the "open" line.
void DialogBatch::Init(HWND dlg) {
  for (const std::vector<std::string>& w : init_) {
    const HWND control = WindowOf(dlg, w[2]);
    if (w[1] == "focus") SetFocus(control);
    else if (w[1] == "check") SendMessage(control, BM_SETCHECK, 1, 0);
    else if (w[1] == "uncheck") SendMessage(control, BM_SETCHECK, 0, 0);
    else if (w[1] == "radio" && w.size() == 5)
      CheckRadioButton(dlg, std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4]));
    else if (w[1] == "disable") EnableWindow(control, FALSE);
    else if (w[1] == "hide") ShowWindow(control, SW_HIDE);
    else if (w[1] == "result") initResult_ = static_cast<INT_PTR>(std::stoi(w[2]));
    else if (w[1] == "select" && w.size() == 4)
      SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(std::stoi(w[3])), 0);
    else if (w[1] == "add" && w.size() == 4) {
      const std::string text = FromWord(w[3]).value_or("");
      SendMessage(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else if (w[1] == "text" && w.size() == 4) {
      SetWindowText(control, FromWord(w[3]).value_or("").c_str());
    }
  }
}

// OK and Cancel are only noted like other commands and do not end the dialog, so the calls after a
// Return or Escape still find it open.
INT_PTR DialogBatch::Procedure(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    dialog_ = dlg;
    Init(dlg);
    // TRUE lets the dialog manager set the initial focus; FALSE keeps the focus that the init
    // lines set.
    return initResult_;
  }
  if (msg != WM_COMMAND) return FALSE;
  (void)lParam;  // Win32 packs all of WM_COMMAND that is read here into wParam
  // The cast to short prints an identifier of 0xFFFF as -1, in agreement with Describe.
  const int id = static_cast<short>(GET_WM_COMMAND_ID(wParam, lParam));
  const int code = static_cast<short>(GET_WM_COMMAND_CMD(wParam, lParam));
  std::string note = std::to_string(id) + ":" + std::to_string(code);
  // Identifiers 1 and 2 are the OK and Cancel buttons, which have no list to ask.
  if (code == CBN_SELCHANGE && id > 2) {
    // What the field shows and the list has selected when the change is told.
    char text[64] = {};
    GetDlgItemText(dlg, id, text, sizeof text);
    note += "[" +
            std::to_string(static_cast<short>(SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0))) +
            "," + Word(std::string(text)) + "]";
  }
  notes_.push_back(note);
  return TRUE;
}

// Makes one call and returns its result as text. A key or character is not acted on here: it fills
// `input`, sets `deliver` and returns an empty text.
std::string DialogBatch::Call(HWND dlg, const std::vector<std::string>& w, DialogInput& input,
                              bool& deliver) {
  if (w[0] == "focus" && w.size() == 2) return Describe(dlg, SetFocus(WindowOf(dlg, w[1])));
  if ((w[0] == "tab" || w[0] == "group") && w.size() == 3) {
    const BOOL previous = w[2] == "1" ? TRUE : FALSE;
    const HWND from = WindowOf(dlg, w[1]);
    return Describe(dlg, w[0] == "tab" ? GetNextDlgTabItem(dlg, from, previous)
                                       : GetNextDlgGroupItem(dlg, from, previous));
  }
  if (w[0] == "send" && w.size() == 5) return Send(dlg, w);
  if (w[0] == "key" && w.size() >= 2 && Keys().contains(w[1])) {
    input = DialogInput{false, Keys().at(w[1]), w.size() == 3 && w[2] == "shift",
                        w.size() == 3 && w[2] == "alt"};
    deliver = true;
    return {};
  }
  if (w[0] == "char" && w.size() == 2) {
    // Only the first byte is delivered. Going through unsigned char keeps a byte from 0x80 up
    // positive.
    input = DialogInput{true, static_cast<unsigned char>(FromWord(w[1]).value_or(" ")[0])};
    deliver = true;
    return {};
  }
  return "unknown";
}

// Can be left and entered again: a key's line waits in pending_ and is printed by the next Step,
// when the loop has handled the key. "key tab" thus prints as "key tab -> | focus=103 notes="
// followed by its notifications.
bool DialogBatch::Step(HWND dlg, DialogInput& input) {
  // Printing the state also empties notes_, so a notification appears once, with the call that
  // caused it. It must therefore run after the call, not before.
  auto state = [&] {
    std::string s = " | focus=" + Describe(dlg, GetFocus()) + " notes=";
    for (std::size_t i = 0; i < notes_.size(); ++i) s += (i ? " " : "") + notes_[i];
    notes_.clear();
    return s;
  };
  if (!opened_) {
    opened_ = true;
    out_ << "open" << state() << '\n';
  }
  if (!pending_.empty()) {
    out_ << pending_ << state() << '\n';
    pending_.clear();
  }
  for (std::string line; std::getline(in_, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "end") break;
    bool deliver = false;
    const std::string result = Call(dlg, w, input, deliver);
    if (deliver) {
      pending_ = line + " ->";
      return true;
    }
    out_ << line << " -> " << result << state() << '\n';
  }
  // Reached at "end" or when the input runs out. Flushing here keeps the finished cases if a later
  // one breaks off.
  out_.flush();
  return false;
}

// Returned by reference so that the caller can set and clear it. The pointer does not own the
// batch.
DialogBatch*& CurrentDialogBatch() {
  static DialogBatch* batch = nullptr;
  return batch;
}

INT_PTR CALLBACK BatchDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogBatch* batch = CurrentDialogBatch();
  return batch != nullptr ? batch->Procedure(dlg, msg, wParam, lParam) : FALSE;
}

}  // namespace qelt::compare
