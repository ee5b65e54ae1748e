// The EDIT class: a single-line edit field. The combo box with CBS_DROPDOWN makes one as its
// child (identifier 1001, as on Windows) and holds its text there.
//
// - WM_CHAR carries one Shift-JIS character (window.h). A lone lead byte or an invalid byte
//   is never put into the text, so the text never holds half a character; the caret moves,
//   and Backspace and Delete remove, whole characters.
// - What the user changes is told to the parent as EN_UPDATE and then EN_CHANGE; a text set by
//   code (WM_SETTEXT, EM_SETSEL) sends nothing. EN_SETFOCUS and EN_KILLFOCUS follow the focus.
// - Ctrl+X, Ctrl+C and Ctrl+V cut, copy and paste (WM_CUT, WM_COPY, WM_PASTE) through a
//   clipboard that the fields of the process share; Ctrl+Z undoes the last edit (WM_UNDO),
//   and a second undo brings it back, as Windows' single undo does.
// - Inside a combo box (kEditInComboBox), the keys of the combo box's list (Up, Down, PgUp,
//   PgDn, F4, Enter, Esc, Alt+Up, Alt+Down) go on to the combo box, and while its list is open
//   the field asks the dialog for Enter and Esc (DLGC_WANTMESSAGE), as Windows' field does.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/text/text.h"
#include "platform/user/controls.h"
#include "platform/user/window.h"

namespace qelt::user {
namespace {

// What an undo puts back: `count` bytes at `pos` are replaced by `text`. Edits that follow
// each other join one record, as on Windows: typing within or at the end of what was just
// typed, and Backspace or Delete next to what was just deleted.
struct UndoRecord {
  std::string text;
  std::size_t pos = 0;
  std::size_t count = 0;
};

struct EditState {
  std::string text;
  std::size_t caret = 0;     // byte offsets in `text`, on character boundaries
  std::size_t anchor = 0;    // the other end of the selection
  std::size_t limit = 0;     // EM_LIMITTEXT, in bytes; 0 for none
  std::size_t scroll = 0;    // the first byte shown
  bool backKeyDown = false;  // WM_KEYDOWN VK_BACK done; its WM_CHAR 0x08 is the same key
  UndoRecord undo;
};

// The clipboard's text, shared by every field of the process (the terminal has no clipboard
// that the dialog could reach).
std::string& Clipboard() {
  static std::string text;
  return text;
}

EditState* StateOf(HWND hwnd) { return static_cast<EditState*>(GetWindowExtra(hwnd)); }

bool InComboBox(HWND hwnd) { return (GetWindowStyle(hwnd) & kEditInComboBox) != 0; }

std::size_t SelStart(const EditState& s) { return std::min(s.caret, s.anchor); }
std::size_t SelEnd(const EditState& s) { return std::max(s.caret, s.anchor); }

std::size_t PrevBoundary(std::string_view s, std::size_t pos) {
  std::size_t i = 0, last = 0;
  while (i < pos && i < s.size()) {
    last = i;
    i += text::CharLength(s, i);
  }
  return last;
}

std::size_t NextBoundary(std::string_view s, std::size_t pos) {
  return pos < s.size() ? pos + text::CharLength(s, pos) : s.size();
}

void Changed(HWND hwnd) {
  NotifyParent(hwnd, EN_UPDATE);
  if (IsWindow(hwnd)) NotifyParent(hwnd, EN_CHANGE);
}

// Notes an edit of the bytes [start, end) into `inserted` bytes in the undo record; `selected`
// when those bytes were the user's selection, which begins a record of its own.
void RecordUndo(EditState& s, std::size_t start, std::size_t end, std::size_t inserted,
                bool selected) {
  UndoRecord& u = s.undo;
  const bool hadSelection = selected && end > start;
  const std::string removed = s.text.substr(start, end - start);
  if (!hadSelection && removed.empty() && start >= u.pos && start <= u.pos + u.count) {
    u.count += inserted;  // typing on
  } else if (!hadSelection && inserted == 0 && u.count == 0 && start == u.pos) {
    u.text += removed;  // Delete on
  } else if (!hadSelection && inserted == 0 && u.count == 0 && end == u.pos) {
    u.text.insert(0, removed);  // Backspace on
    u.pos = start;
  } else {
    u = {removed, start, inserted};
  }
}

// Replaces the selection with `insert`; false when the limit leaves no room. Backspace and
// Delete select the character they remove first (`selected` false).
bool ReplaceSelection(EditState& s, std::string_view insert, bool selected = true) {
  const std::size_t start = SelStart(s), end = SelEnd(s);
  const std::size_t newSize = s.text.size() - (end - start) + insert.size();
  if (!insert.empty() && s.limit != 0 && newSize > s.limit) return false;
  RecordUndo(s, start, end, insert.size(), selected);
  s.text.replace(start, end - start, insert);
  s.caret = s.anchor = start + insert.size();
  return true;
}

void DeleteBack(HWND hwnd, EditState& s) {
  const bool selected = SelStart(s) != SelEnd(s);
  if (!selected) {
    if (s.caret == 0) return;
    s.anchor = PrevBoundary(s.text, s.caret);
  }
  ReplaceSelection(s, "", selected);
  Changed(hwnd);
}

void DeleteForward(HWND hwnd, EditState& s) {
  const bool selected = SelStart(s) != SelEnd(s);
  if (!selected) {
    if (s.caret >= s.text.size()) return;
    s.anchor = NextBoundary(s.text, s.caret);
  }
  ReplaceSelection(s, "", selected);
  Changed(hwnd);
}

// The keys that a combo box's field leaves to the combo box: its list's keys.
bool IsComboBoxKey(WPARAM vk) {
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_F4:
    case VK_RETURN:
    case VK_ESCAPE: return true;
    default: return false;
  }
}

// Windows' edit field moves the caret from where it is and drops the selection; with Shift
// held the selection stretches from its other end to the caret.
void KeyDown(HWND hwnd, EditState& s, WPARAM vk) {
  if (vk != VK_BACK) s.backKeyDown = false;
  const bool stretch = GetKeyState(VK_SHIFT) < 0;
  auto moveTo = [&](std::size_t pos) {
    s.caret = pos;
    if (!stretch) s.anchor = pos;
  };
  switch (vk) {
    case VK_LEFT: moveTo(PrevBoundary(s.text, s.caret)); break;
    case VK_RIGHT: moveTo(NextBoundary(s.text, s.caret)); break;
    case VK_HOME: moveTo(0); break;
    case VK_END: moveTo(s.text.size()); break;
    // The editing keys of Windows 3.x: Shift+Delete cuts (with nothing selected, it deletes
    // the character before the caret, as Windows' does), Ctrl+Insert copies, Shift+Insert
    // pastes.
    case VK_DELETE:
      if (!stretch) DeleteForward(hwnd, s);
      else if (SelStart(s) != SelEnd(s)) SendMessage(hwnd, WM_CUT, 0, 0);
      else DeleteBack(hwnd, s);
      break;
    case VK_INSERT:
      if (stretch) SendMessage(hwnd, WM_PASTE, 0, 0);
      else if (GetKeyState(VK_CONTROL) < 0) SendMessage(hwnd, WM_COPY, 0, 0);
      break;
    case VK_BACK:
      s.backKeyDown = true;
      DeleteBack(hwnd, s);
      break;
    default: break;
  }
}

void Char(HWND hwnd, EditState& s, WPARAM wParam) {
  if (wParam == VK_BACK) {
    // Backspace arrives as WM_KEYDOWN and then as this character; it acts once.
    if (!s.backKeyDown) DeleteBack(hwnd, s);
    s.backKeyDown = false;
    return;
  }
  s.backKeyDown = false;
  // The editing keys of Windows' field, which arrive as control characters.
  switch (wParam) {
    case 0x03: SendMessage(hwnd, WM_COPY, 0, 0); return;   // Ctrl+C
    case 0x16: SendMessage(hwnd, WM_PASTE, 0, 0); return;  // Ctrl+V
    case 0x18: SendMessage(hwnd, WM_CUT, 0, 0); return;    // Ctrl+X
    case 0x1A: SendMessage(hwnd, WM_UNDO, 0, 0); return;   // Ctrl+Z
    default: break;
  }
  const std::string typed = TypedCharacter(wParam);
  if (!typed.empty() && ReplaceSelection(s, typed)) Changed(hwnd);
}

void Copy(const EditState& s) {
  if (SelStart(s) != SelEnd(s)) Clipboard() = s.text.substr(SelStart(s), SelEnd(s) - SelStart(s));
}

void ClearSelection(HWND hwnd, EditState& s) {
  if (SelStart(s) == SelEnd(s)) return;
  ReplaceSelection(s, "");
  Changed(hwnd);
}

// The clipboard's text up to its first line break, as a one-line field takes it, and no more
// than the limit leaves room for, ended on a character boundary.
void Paste(HWND hwnd, EditState& s) {
  std::string_view text = Clipboard();
  text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
  if (s.limit != 0) {
    const std::size_t kept = s.text.size() - (SelEnd(s) - SelStart(s));
    const std::size_t room = s.limit > kept ? s.limit - kept : 0;
    text = text.substr(0, text::CutOnCharBoundary(text, std::min(room, text.size())));
  }
  if (text.empty()) return;
  ReplaceSelection(s, text);
  Changed(hwnd);
}

// Windows' undo puts the record's text back, selected, and keeps what it replaced, so that a
// second undo brings that back. It tells of the change, and then of a change once more, even
// when there was nothing to undo.
void Undo(HWND hwnd, EditState& s) {
  UndoRecord& u = s.undo;
  u.pos = std::min(u.pos, s.text.size());
  u.count = std::min(u.count, s.text.size() - u.pos);
  std::string replaced = s.text.substr(u.pos, u.count);
  const bool changes = !replaced.empty() || !u.text.empty();
  s.text.replace(u.pos, u.count, u.text);
  s.anchor = u.pos;
  s.caret = u.pos + u.text.size();
  u = {std::move(replaced), u.pos, u.text.size()};
  if (changes) Changed(hwnd);
  if (IsWindow(hwnd)) NotifyParent(hwnd, EN_CHANGE);
}

// The byte offset that a click at column x of the field lands on.
std::size_t OffsetAt(const EditState& s, int x) {
  int cells = 0;
  std::size_t i = s.scroll;
  while (i < s.text.size()) {
    const std::size_t next = NextBoundary(s.text, i);
    const int w = TextCells(std::string_view(s.text).substr(i, next - i));
    if (x < cells + (w + 1) / 2) break;
    cells += w;
    i = next;
  }
  return i;
}

// The field scrolls so that the caret stays in view (ES_AUTOHSCROLL), and shows as much of the
// text as fits; the selection shows while it has the focus.
void Paint(HWND hwnd, EditState& s, Grid& grid) {
  if ((GetWindowStyle(hwnd) & WS_VISIBLE) == 0) return;
  SendCtlColor(hwnd, CTLCOLOR_EDIT);
  const Rect r = GetWindowRect(hwnd);
  const int area = std::max(r.width, 0);
  grid.Fill({r.x, r.y, area, 1}, Role::Field);
  const bool focused = GetFocus() == hwnd;
  const std::string_view text = s.text;
  s.scroll = std::min(text::CutOnCharBoundary(text, s.scroll), s.caret);
  auto cellsBetween = [&](std::size_t a, std::size_t b) { return TextCells(text.substr(a, b - a)); };
  while (s.scroll < s.caret && cellsBetween(s.scroll, s.caret) >= area) {
    s.scroll = NextBoundary(text, s.scroll);
  }
  while (s.scroll > 0 && TextCells(text.substr(PrevBoundary(text, s.scroll))) < area) {
    s.scroll = PrevBoundary(text, s.scroll);
  }
  int x = r.x;
  for (std::size_t i = s.scroll; i < text.size();) {
    const std::size_t next = NextBoundary(text, i);
    const bool selected = focused && i >= SelStart(s) && i < SelEnd(s);
    const int used = grid.PutText(x, r.y, text.substr(i, next - i), r.x + area - x,
                                  selected ? Role::Selected : Role::Field);
    if (used == 0) break;
    x += used;
    i = next;
  }
  if (focused) {
    grid.cursor = Point{std::min(r.x + cellsBetween(s.scroll, s.caret), r.x + std::max(area - 1, 0)), r.y};
  }
}

LRESULT SetText(EditState& s, const char* value) {
  s.text = value ? value : "";
  s.caret = s.anchor = s.scroll = 0;
  s.undo = {};
  return TRUE;
}

// The clipboard and the undo; nullopt for other messages.
std::optional<LRESULT> ClipboardMessage(HWND hwnd, EditState& s, UINT msg) {
  switch (msg) {
    case WM_COPY: Copy(s); return 0;
    case WM_CUT:
      Copy(s);
      ClearSelection(hwnd, s);
      return 0;
    case WM_CLEAR: ClearSelection(hwnd, s); return 0;
    case WM_PASTE: Paste(hwnd, s); return 0;
    case WM_UNDO:
    case EM_UNDO: Undo(hwnd, s); return TRUE;
    case EM_CANUNDO: return !s.undo.text.empty() || s.undo.count != 0;
    case EM_EMPTYUNDOBUFFER: s.undo = {}; return 0;
    default: return std::nullopt;
  }
}

// EM_SETSEL of Windows 3.x: the ends in lParam; a start of -1 leaves no selection, the caret
// staying where it is; an end of -1 (or past the text) is the text's end.
LRESULT SetSel(EditState& s, LPARAM lParam) {
  const auto start = static_cast<int16_t>(LOWORD(lParam));
  const auto end = static_cast<int16_t>(HIWORD(lParam));
  if (start == -1) {
    s.anchor = s.caret;
    return TRUE;
  }
  auto snap = [&](int16_t v) {
    const std::size_t pos = v < 0 ? s.text.size() : static_cast<std::size_t>(v);
    return text::CutOnCharBoundary(s.text, std::min(pos, s.text.size()));
  };
  s.anchor = snap(start);
  s.caret = snap(end);
  return TRUE;
}

LRESULT DialogCode(HWND hwnd, WPARAM vk) {
  const LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  const bool closingKey = vk == VK_RETURN || vk == VK_ESCAPE;
  if (closingKey && InComboBox(hwnd) && SendMessage(GetParent(hwnd), CB_GETDROPPEDSTATE, 0, 0)) {
    return code | DLGC_WANTMESSAGE;
  }
  return code;
}

// The input that the field takes; nullopt for the messages it does not handle.
std::optional<LRESULT> Input(HWND hwnd, EditState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s.backKeyDown = false;
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (InComboBox(hwnd) && IsComboBoxKey(wParam)) {
        s.backKeyDown = false;
        return SendMessage(GetParent(hwnd), WM_KEYDOWN, wParam, lParam);
      }
      if (IsWindowEnabled(hwnd)) KeyDown(hwnd, s, wParam);
      return 0;
    case WM_SYSKEYDOWN:
      if (InComboBox(hwnd) && (wParam == VK_UP || wParam == VK_DOWN)) {
        return SendMessage(GetParent(hwnd), WM_SYSKEYDOWN, wParam, lParam);
      }
      return std::nullopt;
    case WM_CHAR:
      if (IsWindowEnabled(hwnd)) Char(hwnd, s, wParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!IsWindowEnabled(hwnd)) return 0;
      SetFocus(hwnd);
      if (IsWindow(hwnd)) s.caret = s.anchor = OffsetAt(s, static_cast<int16_t>(LOWORD(lParam)));
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace

LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  EditState* state = StateOf(hwnd);
  if (msg == WM_CREATE) {
    const auto* params = reinterpret_cast<const CreateParams*>(lParam);
    auto* s = new EditState;
    if (params != nullptr) s->text = std::string(params->text);
    SetWindowExtra(hwnd, s);
    return 0;
  }
  if (state == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  EditState& s = *state;
  switch (msg) {
    case WM_DESTROY:
      SetWindowExtra(hwnd, nullptr);
      delete state;
      return 0;
    case WM_SETTEXT:
      return SetText(s, reinterpret_cast<const char*>(lParam));
    case WM_GETTEXT:
      return static_cast<LRESULT>(
          text::CopyToBuffer(s.text, reinterpret_cast<char*>(lParam), wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s.text.size());
    case EM_GETSEL:
      return MAKELONG(SelStart(s), SelEnd(s));
    case EM_SETSEL:
      return SetSel(s, lParam);
    case EM_LIMITTEXT:
      s.limit = wParam;
      return 0;
    case WM_GETDLGCODE:
      return DialogCode(hwnd, wParam);
    case WM_PAINT:
      if (lParam != 0) Paint(hwnd, s, *reinterpret_cast<Grid*>(lParam));
      return 0;
    default:
      break;
  }
  if (const std::optional<LRESULT> handled = Input(hwnd, s, msg, wParam, lParam)) return *handled;
  if (const std::optional<LRESULT> handled = ClipboardMessage(hwnd, s, msg)) return *handled;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace qelt::user
