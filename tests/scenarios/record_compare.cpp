/*
 * Compares two records of one scenario and sorts what differs into failures and deliberate
 * differences. Compare cuts both records into steps at their "step" lines, lets the named rule
 * rewrite them, and then pairs lines by key, so the order of differently keyed lines within a step
 * does not count. A difference is a failure unless a listed pattern matches it. The counts of
 * explained differences live in the caller's object and add up from one call to the next.
 * RecordText writes the escapes that Split relies on when it cuts a list of items at its bars.
 */
#include "tests/scenarios/record_compare.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dialog/resource.h"
#include "tests/support/sjis.h"

namespace qelt::scenarios {
namespace {

const std::string kBaseFaces = std::to_string(IDC_BASE_FACE);
const std::string kNewFaces = std::to_string(IDC_NEW_FACE);

std::string EscapedByte(unsigned char b) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", b);
  return hex;
}

// The first match in the order of the list wins. The listed name is the pattern and `what` the
// plain text; with no flags set, * also matches a slash, so "*focus" covers that field in every
// scenario. The pointer goes into d.listed and holds only while that vector is unchanged.
const compare::Difference* Listed(const DeliberateDifferences& d, const std::string& what) {
  for (const compare::Difference& line : d.listed)
    if (fnmatch(line.name.c_str(), what.c_str(), 0) == 0) return &line;
  return nullptr;
}

// A record as steps, each its lines by key ("focus", "combo 1102", "items 1102", ...).
struct Step {
  std::string name;
  std::vector<std::pair<std::string, std::string>> lines;
};

// "combo 1102 open=0 sel=3" has the key "combo 1102", since a step holds one such line for each
// control; "focus 1102" has the key "focus", so that a changed ID shows as a difference in one
// field.
std::string KeyOf(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  if (word == "combo" || word == "items" || word == "list") return line.substr(0, line.find(' ', space + 1));
  return word;
}

std::vector<Step> Steps(const std::vector<std::string>& record) {
  // Lines before the first "step" line go to this entry, and back() below has an element even for
  // an empty record. The number of recorded steps is therefore size() - 1.
  std::vector<Step> steps(1, Step{"(start)", {}});
  for (const std::string& line : record) {
    if (line.rfind("step ", 0) == 0) steps.push_back({line.substr(5), {}});
    else steps.back().lines.emplace_back(KeyOf(line), line);
  }
  return steps;
}

// Escapes stay in the items as they are, so that items can be compared and joined again unchanged:
// a\|b|c gives a\|b and c. An empty text gives one empty item.
std::vector<std::string> Split(const std::string& items) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == '\\' && i + 1 < items.size()) {
      out.back() += items.substr(i, 2);
      ++i;
    } else if (items[i] == '|') {
      out.emplace_back();
    } else {
      out.back() += items[i];
    }
  }
  return out;
}

// The search starts at 6, the length of "items ", and so finds the space after the ID: "items 1102
// A|B" gives A and B.
std::vector<std::string> ItemsOf(const std::string& line) { return Split(line.substr(line.find(' ', 6) + 1)); }

// The selection's index of a "combo" line counted without the dropped items.
void RenumberSelection(std::string& line, const std::vector<bool>& dropped) {
  const std::size_t at = line.find(" sel=") + 5;
  const std::size_t end = line.find(' ', at);
  const int sel = std::stoi(line.substr(at, end - at));
  // A selection of -1 (none), or one beyond the items seen, stays as it was recorded.
  if (sel < 0 || sel >= static_cast<int>(dropped.size())) return;
  const auto index = static_cast<std::size_t>(sel);
  const auto before = std::count(dropped.begin(), dropped.begin() + sel, true);
  // With the second of three items dropped, sel=2 becomes sel=1. A selected item that was itself
  // dropped has no index in the shorter list, so words take the number's place.
  line = line.substr(0, at) + (dropped[index] ? "(a Japanese face)" : std::to_string(sel - before)) + line.substr(end);
}

// Wine reports a Japanese face in the ANSI character set as well, so its base list holds the
// faces of the specified list too (tests/wine/differences.txt says why the stand-in does not).
// With that rule listed, those faces are taken out of Wine's base list, its selection's index
// counted without them; where the list scrolls to depends on how many items it has, so the
// open base list's first row and scroll bar are then compared on neither side.
bool DropJapaneseFacesFromTheBaseList(Step& step) {
  std::vector<std::string> japanese;
  for (auto& [key, line] : step.lines)
    if (key == "items " + kNewFaces) japanese = ItemsOf(line);
  // One flag for each item of the base list, kept ones included, so that positions here match the
  // recorded selection index.
  std::vector<bool> dropped;
  for (auto& [key, line] : step.lines) {
    if (key != "items " + kBaseFaces) continue;
    std::string kept = key + " ";
    bool first = true;
    for (const std::string& item : ItemsOf(line)) {
      // An item shown as "?" is kept even if the other list has one too.
      const bool drop = item != "?" && std::find(japanese.begin(), japanese.end(), item) != japanese.end();
      dropped.push_back(drop);
      if (drop) continue;
      kept += (first ? "" : "|") + item;
      first = false;
    }
    line = kept;
  }
  // A second pass, because the probe writes a combo's line before its items: the flags are
  // complete only once the loop above has ended.
  for (auto& [key, line] : step.lines)
    if (key == "combo " + kBaseFaces) RenumberSelection(line, dropped);
  // False leaves the step's list line in the comparison and the rule uncounted.
  return std::find(dropped.begin(), dropped.end(), true) != dropped.end();
}

void ApplyNamedRules(std::vector<Step>& ours, std::vector<Step>& theirs, DeliberateDifferences& listed) {
  const compare::Difference* dropJapanese = Listed(listed, "japanese-faces-in-the-base-list");
  if (dropJapanese == nullptr) return;
  const std::string baseList = "list " + kBaseFaces;
  auto isBaseList = [&](const auto& keyed) { return keyed.first == baseList; };
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (!DropJapaneseFacesFromTheBaseList(theirs[i])) continue;
    ++listed.used[dropJapanese->name];
    // The line has to go from both sides: left on one, it would be compared with "(nothing)" and
    // reported.
    std::erase_if(theirs[i].lines, isBaseList);
    if (i < ours.size()) std::erase_if(ours[i].lines, isBaseList);
  }
}

}  // namespace

// Shift-JIS text as UTF-8, character by character, so that a character that code page 932
// lacks (a file's bytes kept as they stand) shows as its bytes, \xNN each.
std::string RecordText(std::string_view sjis) {
  std::string out;
  for (std::size_t i = 0; i < sjis.size();) {
    const auto lead = static_cast<unsigned char>(sjis[i]);
    // A pair is converted whole, because its second byte can look like ASCII: 0x83 0x5C is one
    // character, though 0x5C alone is a backslash. A lead byte that ends the text is taken alone.
    const bool pair =
        ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < sjis.size();
    const std::string_view character = sjis.substr(i, pair ? 2 : 1);
    i += character.size();
    std::string utf8;
    try {
      utf8 = testing::Utf8FromSjis(character);
    } catch (const std::runtime_error&) {
      for (const char c : character) out += EscapedByte(static_cast<unsigned char>(c));
      continue;
    }
    for (const char c : utf8) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes of 0x80 and above belong to multibyte UTF-8 characters and pass through unescaped.
      if (b < 0x20 || b == 0x7F) {
        out += EscapedByte(b);
      } else {
        if (c == '|' || c == '\\') out += '\\';
        out += c;
      }
    }
  }
  return out;
}

// Nothing is decoded here, unlike in RecordText, and a bar stays unescaped, since it is ordinary
// printable ASCII.
std::string RecordBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') out += "\\\\";
    else if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b >= 0x20 && b < 0x7F) out += c;
    else out += EscapedByte(b);
  }
  return out;
}

DeliberateDifferences::DeliberateDifferences() {
  for (const auto& [key, d] : compare::ReadDifferences()) {
    if (d.area != "dialog") continue;
    listed.push_back(d);
    // Starting at zero keeps an entry for a listed difference that explains nothing.
    used[d.name] = 0;
  }
}

Comparison Compare(const std::string& scenario, const std::vector<std::string>& standIn,
                   const std::vector<std::string>& wine, DeliberateDifferences& listed) {
  Comparison out;
  std::vector<Step> ours = Steps(standIn), theirs = Steps(wine);
  ApplyNamedRules(ours, theirs, listed);
  auto note = [&](const std::string& field, const std::string& what) {
    if (const compare::Difference* d = Listed(listed, scenario + "/" + field)) {
      ++listed.used[d->name];
      out.deliberate.push_back(what + "\n    deliberate: " + d->reason);
    } else {
      out.failures.push_back(what);
    }
  };
  const std::size_t n = std::max(ours.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The steps both sides have are already compared by now; the missing rest is noted once, not
    // line by line.
    if (i >= ours.size() || i >= theirs.size()) {
      note("steps", "the stand-in recorded " + std::to_string(ours.size() - 1) + " steps, Wine " +
                        std::to_string(theirs.size() - 1));
      break;
    }
    const Step& a = ours[i];
    const Step& b = theirs[i];
    const std::string where = "step " + std::to_string(i) + " (" + a.name + ")";
    // After a different name the later steps no longer correspond, so the comparison ends here.
    if (a.name != b.name) {
      note("steps", where + ": Wine's step is " + b.name);
      break;
    }
    if (i > 0) ++out.steps;
    // Should a key occur twice in a step, the map keeps the first line.
    std::map<std::string, std::string> mine(a.lines.begin(), a.lines.end());
    std::map<std::string, std::string> wines(b.lines.begin(), b.lines.end());
    for (const auto& [key, line] : wines) mine.try_emplace(key, "(nothing)");
    for (const auto& [key, line] : mine) {
      const auto other = wines.find(key);
      const std::string theirsLine = other == wines.end() ? "(nothing)" : other->second;
      if (line == theirsLine) continue;
      note(key, where + ", " + key + ":\n    stand-in: " + line + "\n    Wine:     " + theirsLine);
    }
  }
  return out;
}

}  // namespace qelt::scenarios
