#include "profile_cases.h"

#include <algorithm>

#include "batch.h"
#include "random.h"
#include "tests/support/shown_bytes.h"

namespace qelt::compare {
namespace {

// Shift-JIS characters whose trail byte is one that a byte-wise reader takes for syntax:
// 0x5B '[', 0x5C '\', 0x5D ']', and a lead byte before '=' (0x3D, no trail byte at all).
const std::vector<std::string> kTrickyPairs = {
    "\x83\x5B", "\x83\x5C", "\x83\x5D", "\x95\x5C", "\x81\x5B", "\x8F\x5D", "\x81\x5C",
};
// Bytes that are no code page 932 character: a lead byte before '=' or a blank, bytes that
// no character begins with, a lead byte at the end.
const std::vector<std::string> kNotCp932 = {"\x89=", "\x83 ", "\x80", "\xFD", "\xFF", "\x85\x40", "\x82"};

// Whether the case being made may hold bytes that are no code page 932 character. Such cases
// are a minority, so that the others compare every byte.
bool g_notCp932 = false;
// Ordinary double-byte characters and half-width katakana.
const std::vector<std::string> kKanji = {
    "\x93\xFA", "\x96\x7B", "\x8C\xEA", "\x83\x74", "\x83\x48", "\x83\x93", "\x83\x67", "\x82\xA0",
};
const std::vector<std::string> kHalfWidthKana = {"\xB1", "\xCC", "\xDD", "\xA6", "\xDF"};
const std::vector<std::string> kWords = {"Font", "font", "BaseFont", "NewFont", "ButtonLang",
                                         "Helv", "QELT", "x", "a b", "Key1", "MS Gothic", "z9"};

std::string Pad(Random& r) {
  switch (r.Below(6)) {
    case 0: return " ";
    case 1: return "  ";
    case 2: return "\t";
    case 3: return " \t ";
    default: return "";
  }
}

// A name of a section or key: a word, sometimes with double-byte characters.
std::string MakeName(Random& r) {
  std::string name;
  switch (r.Below(6)) {
    case 0: name = r.Pick(kWords) + (g_notCp932 && r.Chance(30) ? r.Pick(kNotCp932) : r.Pick(kTrickyPairs)); break;
    case 1: name = r.Pick(kKanji) + r.Pick(kTrickyPairs) + r.Pick(kKanji); break;
    case 2: name = r.Pick(kHalfWidthKana) + r.Pick(kWords); break;
    default: name = r.Pick(kWords); break;
  }
  if (r.Chance(10)) name += std::to_string(r.Below(3));
  return name;
}

// The name as a caller may spell it: the case of ASCII letters changed, blanks around it.
std::string Respell(Random& r, const std::string& name) {
  std::string out = name;
  if (r.Chance(40)) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        ++i;  // a trail byte keeps its value
        continue;
      }
      if (r.Chance(50) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) out[i] = static_cast<char>(c ^ 0x20);
    }
  }
  if (r.Chance(10)) out = " " + out;
  if (r.Chance(10)) out += " ";
  return out;
}

std::string RandomBytes(Random& r, int count, bool high) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (high && !g_notCp932) {
      out += r.Chance(50) ? r.Pick(kKanji) : r.Pick(kHalfWidthKana);
      continue;
    }
    int c = high ? r.Between(0x80, 0xFF) : r.Between(0x20, 0x7E);
    out += static_cast<char>(c);
  }
  if (g_notCp932 && r.Chance(30)) out += r.Pick(kNotCp932);
  return out;
}

std::string MakeValue(Random& r) {
  switch (r.Below(16)) {
    case 0: return "";
    case 1: return "\"quoted\"";
    case 2: return "'single'";
    case 3: return "\"unbalanced";
    case 4: return "in \"middle\" quotes";
    case 5: return "a=b;c";
    case 6: return "Helv,8";
    case 7: return r.Pick(kKanji) + r.Pick(kTrickyPairs) + r.Pick(kTrickyPairs);
    case 8: return "ab" + std::string(1, '\0') + "cd";
    case 9: return RandomBytes(r, r.Between(1, 6), true);
    case 10: {  // a long value, often of double-byte characters
      std::string v;
      const int n = r.Between(100, 1500);
      for (int i = 0; i < n; ++i) v += r.Chance(50) ? r.Pick(kKanji) : std::string(1, static_cast<char>('a' + i % 26));
      return v;
    }
    case 11: return "\"" + r.Pick(kKanji) + "\"";
    case 12: return r.Pick(kHalfWidthKana) + r.Pick(kHalfWidthKana) + "9";
    case 13: return "; not a comment";
    case 14: return "trail " + r.Pick(kTrickyPairs);
    default: return r.Pick(kWords) + "," + std::to_string(r.Between(-5, 200));
  }
}

struct Key {
  std::string section;
  std::string name;
};

struct FileModel {
  std::vector<std::string> sections;
  std::vector<Key> keys;
};

std::string MakeFile(Random& r, FileModel& model) {
  // How lines end: all CR LF, all LF, all CR, or mixed; sometimes no break after the last.
  const int breakMode = static_cast<int>(r.Below(5));
  auto lineBreak = [&]() -> std::string {
    switch (breakMode) {
      case 0: case 1: return "\r\n";
      case 2: return "\n";
      case 3: return "\r";
      default: return r.Pick(std::vector<std::string>{"\r\n", "\n", "\r"});
    }
  };
  std::vector<std::string> sectionNames;
  const int sectionCount = r.Between(1, 4);
  for (int i = 0; i < sectionCount; ++i) sectionNames.push_back(MakeName(r));
  std::vector<std::string> keyNames;
  const int keyCount = r.Between(1, 6);
  for (int i = 0; i < keyCount; ++i) keyNames.push_back(MakeName(r));

  std::string file;
  std::string current;  // the section lines now belong to; empty before the first header
  const int lines = r.Between(0, 18);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    const std::size_t kind = r.Below(20);
    if (kind < 4 || (i == 0 && r.Chance(60))) {
      const std::string& name = r.Pick(sectionNames);
      const std::string spelled = r.Chance(20) ? Respell(r, name) : name;
      line = (r.Chance(10) ? Pad(r) : "") + "[" + (r.Chance(15) ? Pad(r) : "") + spelled +
             (r.Chance(15) ? Pad(r) : "") + "]";
      if (r.Chance(10)) line += r.Chance(50) ? " ; after" : "junk";
      current = name;
      model.sections.push_back(name);
    } else if (kind < 13) {
      const std::string& name = r.Pick(keyNames);
      line = (r.Chance(15) ? Pad(r) : "") + (r.Chance(15) ? Respell(r, name) : name) +
             (r.Chance(25) ? Pad(r) : "") + "=" + (r.Chance(25) ? Pad(r) : "") + MakeValue(r) +
             (r.Chance(15) ? Pad(r) : "");
      if (!current.empty()) model.keys.push_back({current, name});
    } else if (kind == 13) {
      line = (r.Chance(30) ? Pad(r) : "") + ";" + r.Pick(kWords) + "=" + MakeValue(r);
    } else if (kind == 14) {
      line = r.Chance(50) ? "" : Pad(r);
    } else if (kind == 15) {
      line = r.Pick(keyNames);  // a line without '='
    } else if (kind == 16 && r.Chance(30)) {
      line = (r.Chance(50) ? "" : Pad(r)) + "=" + MakeValue(r);
    } else if (kind == 17) {
      line = "[" + r.Pick(sectionNames);  // a header that does not close
    } else if (kind == 18) {
      line = RandomBytes(r, r.Between(1, 12), r.Chance(50));
    } else if (kind >= 16) {
      // NUL inside names and lines.
      line = r.Pick(keyNames) + std::string(1, '\0') + "x=" + MakeValue(r);
    }
    file += line;
    if (i + 1 < lines || r.Chance(80)) file += lineBreak();
  }
  for (const std::string& s : sectionNames) model.sections.push_back(s);
  for (const std::string& k : keyNames)
    model.keys.push_back({sectionNames[r.Below(sectionNames.size())], k});
  return file;
}

// A buffer size: large, or small enough to cut the text, often in a double-byte character.
int BufferSize(Random& r) {
  switch (r.Below(8)) {
    case 0: return r.Between(1, 4);
    case 1: case 2: return r.Between(2, 24);
    case 3: return 128;
    case 4: return 1024;
    case 5: return 4096;
    default: return r.Between(24, 300);
  }
}

std::string MakeDefault(Random& r) {
  switch (r.Below(8)) {
    case 0: return "dflt";
    case 1: return "dflt  ";
    case 2: return "  dflt";
    case 3: return r.Pick(kKanji) + r.Pick(kTrickyPairs);
    case 4: return "\"q\"";
    default: return "";
  }
}

}  // namespace

ProfileCase MakeProfileCase(uint64_t seed, int number) {
  Random r(seed * 1000003u + static_cast<uint64_t>(number));
  g_notCp932 = r.Chance(25);
  ProfileCase c;
  c.number = number;
  c.seed = seed;
  FileModel model;
  c.file = MakeFile(r, model);

  // Where the file lies: a full path, the Windows directory, or WIN.INI itself.
  const std::size_t place = r.Below(20);
  const bool winIni = place == 0;
  const std::string ref = winIni ? "w:win.ini"
                                 : (place < 5 ? "w:" : "d:") + std::string("c") + std::to_string(number) + ".ini";
  c.calls.push_back("put " + ref + " " + Word(c.file));

  auto read = [&](const MaybeText& section, const MaybeText& key, const MaybeText& fallback,
                  int size) {
    const std::string args = Word(section) + " " + Word(key) + " " + Word(fallback) + " " + std::to_string(size);
    // Windows reads WIN.INI through the same engine; now and then through GetProfileString.
    if (winIni && r.Chance(70)) c.calls.push_back("getp " + args);
    else c.calls.push_back("get " + ref + " " + args);
  };
  auto someSection = [&]() -> std::string {
    return model.sections.empty() || r.Chance(10) ? MakeName(r) : r.Pick(model.sections);
  };
  auto readKey = [&](const Key& k) {
    read(r.Chance(80) ? Respell(r, k.section) : MakeName(r), Respell(r, k.name),
         r.Chance(85) ? MaybeText(MakeDefault(r)) : MaybeText(), BufferSize(r));
  };
  auto readLists = [&]() {
    read(someSection(), std::nullopt, std::string(), BufferSize(r));
    // Not of WIN.INI: Windows adds sections of its own to the list (from the registry).
    if (r.Chance(50) && !winIni) read(std::nullopt, std::nullopt, std::string(), BufferSize(r));
  };

  const int reads = r.Between(3, 10);
  for (int i = 0; i < reads && !model.keys.empty(); ++i) readKey(r.Pick(model.keys));
  readLists();

  // Writes, each followed by reads of what it changed.
  const int writes = r.Chance(60) ? r.Between(1, 4) : 0;
  for (int i = 0; i < writes; ++i) {
    const std::size_t kind = r.Below(10);
    Key k = model.keys.empty() || r.Chance(20) ? Key{someSection(), MakeName(r)} : r.Pick(model.keys);
    if (kind < 5) {
      std::string value = MakeValue(r);
      value = value.substr(0, value.find('\0'));  // a C string cannot carry a NUL
      if (r.Chance(15)) value = " " + value + " ";
      c.calls.push_back("set " + ref + " " + Word(Respell(r, k.section)) + " " + Word(Respell(r, k.name)) + " " + Word(value));
      model.keys.push_back(k);
    } else if (kind < 8) {
      c.calls.push_back("set " + ref + " " + Word(Respell(r, k.section)) + " " + Word(Respell(r, k.name)) + " ~");
    } else {
      c.calls.push_back("set " + ref + " " + Word(Respell(r, k.section)) + " ~ ~");
    }
    if (r.Chance(30)) c.calls.push_back("flush " + ref);
    readKey(k);
    if (r.Chance(40)) readKey(r.Pick(model.keys));
    if (r.Chance(50)) readLists();
  }
  if (writes > 0) {
    c.calls.push_back("flush " + ref);
    for (int i = 0; i < 3 && !model.keys.empty(); ++i) readKey(r.Pick(model.keys));
    readLists();
  }
  return c;
}

std::vector<ProfileCase> MakeProfileCases(uint64_t seed, int count) {
  std::vector<ProfileCase> cases;
  cases.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) cases.push_back(MakeProfileCase(seed, i));
  return cases;
}

std::string BatchOf(const std::vector<ProfileCase>& cases) {
  std::string batch;
  for (const ProfileCase& c : cases) {
    batch += "case " + std::to_string(c.number) + "\n";
    for (const std::string& call : c.calls) batch += call + "\n";
  }
  return batch;
}

std::string Readable(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (i > 0) out += ' ';
    const bool text = i > 0 && w != "~" && w != "-" && w.find(':') == std::string::npos &&
                      !(w.find_first_not_of("0123456789") == std::string::npos && i + 1 == words.size() &&
                        (words[0] == "get" || words[0] == "getp"));
    if (w == "~") out += "NULL";
    else if (w == "-") out += "\"\"";
    else if (text) out += "\"" + qelt::testing::Shown(Unhex(w)) + "\"";
    else out += w;
  }
  return out;
}

}  // namespace qelt::compare
