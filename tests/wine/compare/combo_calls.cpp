/*
 * Reads a batch line by line, makes each call on the given combo boxes and prints what it
 * returned. Two runs of a batch are compared line by line, so each line that is not blank must
 * print exactly one line, an unknown call included. Texts come in through FromWord and go out
 * through Word or Hex, so any byte passes. What one call leaves for the next is held in the
 * windows, which the caller has to create first.
 */
#include "combo_calls.h"

#include <string>
#include <vector>

#include "batch.h"

namespace qelt::compare {
namespace {

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, const std::string& text) {
  return SendMessage(hwnd, msg, wParam, reinterpret_cast<LPARAM>(text.c_str()));
}

// At most `limit` bytes of the text, not ending inside a double-byte character.
std::string FirstBytes(const std::string& text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    // A lead byte at the very end counts as one byte, so the step never passes the end. With limit
    // 127, 126 letters and then a double-byte character stop at 126, since 128 is over the limit.
    const std::size_t length = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && end + 1 < text.size() ? 2 : 1;
    if (end + length > limit) break;
    end += length;
  }
  return text.substr(0, end);
}

// An index as both platforms give it: CB_ERR is -1 on both.
long Index(LRESULT result) { return static_cast<long>(static_cast<int16_t>(result)); }

}  // namespace

void RunComboBatch(std::istream& in, std::ostream& out, const ComboWindows& windows) {
  const HWND list = windows.sortedList;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "reset") {
      SendMessage(list, CB_RESETCONTENT, 0, 0);
      out << "reset\n";
    } else if (w[0] == "add") {
      out << Index(Send(list, CB_ADDSTRING, 0, FromWord(w[1]).value_or(""))) << '\n';
    } else if (w[0] == "items") {
      const long count = static_cast<long>(SendMessage(list, CB_GETCOUNT, 0, 0));
      out << "items " << count;
      for (long i = 0; i < count; ++i) {
        std::vector<char> text(1024, '\0');
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        // The order is what counts here; "item" reads a long item whole.
        out << ' ' << Word(FirstBytes(text.data(), 127));
      }
      out << '\n';
    } else if (w[0] == "find" || w[0] == "exact") {
      // -1 becomes a UINT of all ones, the start that searches from the top of the list.
      const auto start = static_cast<WPARAM>(static_cast<UINT>(std::stoi(w[1])));
      out << Index(Send(list, w[0] == "find" ? CB_FINDSTRING : CB_FINDSTRINGEXACT, start,
                        FromWord(w[2]).value_or("")))
          << '\n';
    } else if (w[0] == "item") {
      const auto index = static_cast<WPARAM>(std::stoi(w[1]));
      // With this filling the terminator shows too: an item "ab" prints as "2 2 616200".
      std::vector<char> buffer(1024, static_cast<char>(kUnwritten));
      const long length = Index(SendMessage(list, CB_GETLBTEXTLEN, index, 0));
      const long result = Index(SendMessage(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer.data())));
      const std::string written = WrittenPart(buffer);
      out << length << ' ' << result << ' ' << (written.empty() ? "-" : Hex(written)) << '\n';
    } else if (w[0] == "int") {
      SetDlgItemText(windows.dialog, windows.fieldId, FromWord(w[1]).value_or("").c_str());
      // 99 counts as true, so a flag that the call left alone would print as 1.
      BOOL translated = 99, signedTranslated = 99;
      const UINT value = GetDlgItemInt(windows.dialog, windows.fieldId, &translated, FALSE);
      const UINT signedValue = GetDlgItemInt(windows.dialog, windows.fieldId, &signedTranslated, TRUE);
      // Signed, the value is the platform's int: 16 bits under Windows 3.x, 32 under Win32.
      out << static_cast<unsigned long>(value) << ' ' << (translated ? 1 : 0) << ' '
          << static_cast<long>(static_cast<std::make_signed_t<UINT>>(signedValue)) << ' '
          << (signedTranslated ? 1 : 0) << '\n';
    } else {
      out << "unknown " << w[0] << '\n';
    }
    // Flushed after each call, so the results so far are out if a later call ends the process.
    out.flush();
  }
}

}  // namespace qelt::compare
