#include "profile_cases.h"

#include <algorithm>

#include "batch.h"
#include "platform/profile/utf8_text.h"
#include "random.h"
#include "tests/support/shown_bytes.h"

namespace qelt::compare {
namespace {

// The shapes, as ProfileShapes() lists them.
constexpr const char* kDefaultValueRead = "a default not empty in a value read";
constexpr const char* kDefaultKeyList = "a default not empty in a key list read";
constexpr const char* kDefaultSectionList = "a default not empty in a section list read";
constexpr const char* kDefaultWinIni = "a default not empty in a WIN.INI read";
constexpr const char* kBlankNameRead = "a name with blanks or tabs around it in a value read";
constexpr const char* kBlankNameList = "a name with blanks or tabs around it in a key list read";
constexpr const char* kBlankNameDelete = "a name with blanks or tabs around it in a delete";
constexpr const char* kEmptySection = "the section \"\" in a call";
constexpr const char* kTopKeys = "keys before the first header";
constexpr const char* kEmptyHeader = "a [] header";
constexpr const char* kBom = "a UTF-8 byte-order mark";
constexpr const char* kBomRawBytes = "a UTF-8 byte-order mark before Shift-JIS bytes";
constexpr const char* kBestFit = "a Latin-1 letter in a UTF-8 file";
constexpr const char* kSecondBracket = "a header with a second ]";
constexpr const char* kTextAfterBracket = "a header with text after ]";
constexpr const char* kTrailBracket = "a header whose trail byte is ]";
constexpr const char* kBreakInValue = "a value written with CR or LF";
constexpr const char* kNulInLine = "a NUL inside a line";
constexpr const char* kLaterDuplicate = "a duplicate section whose later copy holds the key";
constexpr const char* kEqualsRun = "a run of = lines";
constexpr const char* kEndsInComment = "a section that ends in comments";
constexpr const char* kEndsInBlank = "a section that ends in blank lines";
constexpr const char* kFitValue = "an exact-fit buffer for a value";
constexpr const char* kShortValue = "a one-short buffer for a value";
constexpr const char* kFitList = "an exact-fit buffer for a list";
constexpr const char* kShortList = "a one-short buffer for a list";
constexpr const char* kIntRead = "an integer read";
constexpr const char* kWinIniWrite = "a WriteProfileString";
constexpr const char* kBreakAroundName = "a name with a line break around it in a value read";
constexpr const char* kOddKeyWritten = "a key that would not read back written";
constexpr const char* kCommentRead = "a read of a comment's name";
constexpr const char* kEmptyKeyRead = "an empty key in a value read";
constexpr const char* kDirectoryInPlace = "a directory where the file should be";
constexpr const char* kMissingDirectory = "a file whose directory is missing";
constexpr const char* kTwoByteList = "a key list into a buffer of two bytes";
constexpr const char* kBinaryOrOctal = "a number after 0b or 0o";
constexpr const char* kMixedCaseName = "a bare file name in mixed case";
constexpr const char* kDotsInPath = "a path through . or ..";

// The shapes of the case being made.
std::set<std::string>* g_shapes = nullptr;
void Holds(const char* shape) { g_shapes->insert(shape); }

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
  switch (r.Below(8)) {
    case 0: return " ";
    case 1: return "  ";
    case 2: return "\t";
    case 3: return " \t ";
    case 4: return "\v";
    case 5: return "\f ";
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
  if (r.Chance(10)) out = (r.Chance(50) ? " " : "\t") + out;
  if (r.Chance(10)) out += r.Chance(50) ? " " : "\t";
  return out;
}

bool HasBlankEnd(const std::string& name) {
  return !name.empty() &&
         (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t');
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
  switch (r.Below(17)) {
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
    case 15: {
      const std::string number = r.Pick(std::vector<std::string>{
          "12", "-5", "0x1F", "+7", "70000", "0X10", "4294967301", "000000000000000000000000000012",
          "- 3", "9z", "0b101", "-0b11", "0b12", "0o17", "0o19", "0O7"});
      if (number.find("0b") != std::string::npos || number.find("0o") != std::string::npos)
        Holds(kBinaryOrOctal);
      return number;
    }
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

// A header line for `name`, now and then in an odd form; the name it reads as goes to the model.
std::string MakeHeader(Random& r, const std::string& name, FileModel& model) {
  const std::string spelled = r.Chance(20) ? Respell(r, name) : name;
  std::string inner = (r.Chance(15) ? Pad(r) : "") + spelled + (r.Chance(15) ? Pad(r) : "");
  std::string read = name;
  if (r.Chance(8)) {
    // The name runs to the last ']': "[a]]" names "a]", "[a]x]" names "a]x".
    const std::string more = r.Chance(50) ? "]" : "] ;x";
    inner += more;
    read = name + more;
    Holds(kSecondBracket);
  }
  for (std::size_t i = 0; i + 1 < name.size(); ++i)
    if (name[i + 1] == ']' && static_cast<unsigned char>(name[i]) >= 0x81) Holds(kTrailBracket);
  std::string line = (r.Chance(10) ? Pad(r) : "") + "[" + inner + "]";
  if (r.Chance(10)) {
    line += r.Chance(50) ? " ; after" : "junk";
    Holds(kTextAfterBracket);
  }
  model.sections.push_back(read);
  return line;
}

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
  bool afterKey = false;  // a key line since the header
  bool seenHeader = false;
  std::size_t lastKind = 0;  // of the line before
  const int lines = r.Between(0, 18);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    std::size_t kind = r.Below(21);
    if (i == 0 && r.Chance(60)) kind = 0;
    if (kind < 4) {
      if (afterKey && lastKind == 13) Holds(kEndsInComment);
      if (afterKey && lastKind == 14) Holds(kEndsInBlank);
      current = r.Pick(sectionNames);
      line = MakeHeader(r, current, model);
      current = model.sections.back();
      afterKey = false;
      seenHeader = true;
    } else if (kind < 13) {
      const std::string& name = r.Pick(keyNames);
      line = (r.Chance(15) ? Pad(r) : "") + (r.Chance(15) ? Respell(r, name) : name) +
             (r.Chance(25) ? Pad(r) : "") + "=" + (r.Chance(25) ? Pad(r) : "") + MakeValue(r) +
             (r.Chance(15) ? Pad(r) : "");
      if (!seenHeader) Holds(kTopKeys);
      model.keys.push_back({current, name});
      afterKey = true;
    } else if (kind == 13) {
      line = (r.Chance(30) ? Pad(r) : "") + ";" + r.Pick(kWords) + "=" + MakeValue(r);
    } else if (kind == 14) {
      line = r.Chance(50) ? "" : Pad(r);
    } else if (kind == 15) {
      line = r.Pick(keyNames);  // a line without '='
    } else if (kind == 16 && r.Chance(40)) {
      line = (r.Chance(50) ? "" : Pad(r)) + "=" + MakeValue(r);
      if (r.Chance(50)) {  // another right after it
        line += lineBreak() + "=" + MakeValue(r);
        Holds(kEqualsRun);
      }
    } else if (kind == 17) {
      line = "[" + r.Pick(sectionNames);  // a header that does not close
      if (r.Chance(30)) line += "\x83]";  // nor with a trail byte of ']'
    } else if (kind == 18) {
      line = RandomBytes(r, r.Between(1, 12), r.Chance(50));
    } else if (kind == 19 && r.Chance(40)) {
      line = r.Chance(50) ? "[]" : "[ ]";  // names nothing
      Holds(kEmptyHeader);
      current = "";  // its lines are no section's: a read of "" must not find them
      seenHeader = true;
    } else if (kind >= 16) {
      // NUL inside names and lines: a name ends at it, in a header too.
      const std::string nul(1, '\0');
      if (r.Chance(20)) {
        current = r.Pick(sectionNames);
        line = "[" + current + nul + (r.Chance(50) ? "x]" : "]x]");
        model.sections.push_back(current);
        afterKey = false;
        seenHeader = true;
      } else {
        line = (r.Chance(20) ? nul : "") + r.Pick(keyNames) + nul + "x=" + MakeValue(r);
      }
      Holds(kNulInLine);
    }
    lastKind = kind;
    file += line;
    if (i + 1 < lines || r.Chance(80)) file += lineBreak();
  }
  if (afterKey && lastKind == 13) Holds(kEndsInComment);
  if (afterKey && lastKind == 14) Holds(kEndsInBlank);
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
    case 5: return "\"q\" ";
    default: return "";
  }
}

// Blocks added at the end of a file, with the reads that the shape needs.
struct Block {
  std::string text;
  std::vector<std::string> reads;  // batch lines, "REF" standing for the file
};

// Two sections of one name, the key in the later one only.
Block DuplicateBlock(Random& r, FileModel& model) {
  const std::string name = MakeName(r) + "2";
  Block b;
  b.text = "[" + name + "]\r\na=1\r\n[" + name + "]\r\nk=2\r\n";
  model.sections.push_back(name);
  model.keys.push_back({name, "k"});
  b.reads.push_back("get REF " + Word(name) + " " + Word("k") + " " + Word(MakeDefault(r)) + " 20");
  b.reads.push_back("get REF " + Word(name) + " ~ " + Word(MakeDefault(r)) + " 20");
  Holds(kLaterDuplicate);
  return b;
}

// A value and a list read into buffers that fit exactly, one short, and one more.
Block FitBlock(Random& r) {
  const std::string value = r.Chance(50) ? r.Pick(kWords) + "," + std::to_string(r.Between(1, 99))
                                         : r.Pick(kKanji) + r.Pick(kKanji) + "x" + r.Pick(kKanji);
  const std::string a = r.Pick(kWords), b = r.Pick(kKanji) + "b";
  Block block;
  block.text = "[fit]\r\nv=" + value + "\r\n[fitlist]\r\n" + a + "=1\r\n" + b + "=2\r\n";
  const int valueSize = static_cast<int>(value.size()) + 1;
  for (int size : {valueSize, valueSize - 1, valueSize + 1})
    block.reads.push_back("get REF " + Word("fit") + " " + Word("v") + " - " +
                          std::to_string(size));
  const int listSize = static_cast<int>(a.size() + b.size()) + 3;
  for (int size : {listSize, listSize - 1, listSize + 1})
    block.reads.push_back("get REF " + Word("fitlist") + " ~ - " + std::to_string(size));
  Holds(kFitValue);
  Holds(kShortValue);
  Holds(kFitList);
  Holds(kShortList);
  return block;
}

std::string ValueToWrite(Random& r) {
  if (r.Chance(6)) {
    Holds(kBreakInValue);
    return r.Pick(std::vector<std::string>{"a\r\nb=c", "x\ny", "\r[s]", "v\r"});
  }
  std::string value = MakeValue(r);
  value = value.substr(0, value.find('\0'));  // a C string cannot carry a NUL
  if (r.Chance(15)) value = " " + value + " ";
  return value;
}

// The file with its odd blocks and its encoding; the reads of the blocks go to `reads`.
std::string MakeWholeFile(Random& r, FileModel& model, std::vector<std::string>& reads) {
  std::string file = MakeFile(r, model);
  std::vector<Block> blocks;
  if (r.Chance(15)) blocks.push_back(DuplicateBlock(r, model));
  if (r.Chance(15)) blocks.push_back(FitBlock(r));
  for (const Block& b : blocks) {
    if (!file.empty() && file.back() != '\n' && file.back() != '\r') file += "\r\n";
    file += b.text;
    reads.insert(reads.end(), b.reads.begin(), b.reads.end());
  }
  if (r.Chance(6)) {
    // Windows reads such a file as UTF-8: mostly it is, now and then it holds Shift-JIS.
    const bool raw = r.Chance(30);
    Holds(raw ? kBomRawBytes : kBom);
    file = "\xEF\xBB\xBF" + (raw ? file : qelt::profile::Utf8FromShiftJis(file));
    if (!raw && r.Chance(50)) {
      // Latin-1 letters, which code page 932 lacks: Windows reads most as a similar one.
      std::string latin;
      for (int i = r.Between(1, 6); i > 0; --i) {
        const int code = r.Between(0xA0, 0xFF);
        latin += static_cast<char>(0xC0 | (code >> 6));
        latin += static_cast<char>(0x80 | (code & 0x3F));
      }
      if (!file.ends_with('\n') && !file.ends_with('\r')) file += "\r\n";
      file += "[latin]\r\nk=" + latin + "x\r\n";
      reads.push_back("get REF " + Word("latin") + " " + Word("k") + " - 64");
      Holds(kBestFit);
    }
  }
  return file;
}

}  // namespace

const std::vector<std::string>& ProfileShapes() {
  static const std::vector<std::string> shapes = {kDefaultValueRead,
                                                  kDefaultKeyList,
                                                  kDefaultSectionList,
                                                  kDefaultWinIni,
                                                  kBlankNameRead,
                                                  kBlankNameList,
                                                  kBlankNameDelete,
                                                  kEmptySection,
                                                  kTopKeys,
                                                  kEmptyHeader,
                                                  kBom,
                                                  kBomRawBytes,
                                                  kSecondBracket,
                                                  kTextAfterBracket,
                                                  kTrailBracket,
                                                  kBreakInValue,
                                                  kNulInLine,
                                                  kLaterDuplicate,
                                                  kEqualsRun,
                                                  kEndsInComment,
                                                  kEndsInBlank,
                                                  kFitValue,
                                                  kShortValue,
                                                  kFitList,
                                                  kShortList,
                                                  kIntRead,
                                                  kWinIniWrite,
                                                  kBreakAroundName,
                                                  kOddKeyWritten,
                                                  kCommentRead,
                                                  kBestFit,
                                                  kEmptyKeyRead,
                                                  kDirectoryInPlace,
                                                  kMissingDirectory,
                                                  kTwoByteList,
                                                  kBinaryOrOctal,
                                                  kMixedCaseName,
                                                  kDotsInPath};
  return shapes;
}

namespace {

// Makes the calls of a case on its file, noting the shapes they hold.
class CallMaker {
 public:
  CallMaker(Random& r, ProfileCase& c, FileModel& model, std::string ref, bool winIni)
      : r_(r), c_(c), model_(model), ref_(std::move(ref)), winIni_(winIni) {}

  void Read(const MaybeText& section, const MaybeText& key, const MaybeText& fallback, int size) {
    const std::string args =
        Word(section) + " " + Word(key) + " " + Word(fallback) + " " + std::to_string(size);
    const bool viaWinIni = winIni_ && r_.Chance(70);
    if (fallback && !fallback->empty())
      Holds(viaWinIni  ? kDefaultWinIni
            : !section ? kDefaultSectionList
            : !key     ? kDefaultKeyList
                       : kDefaultValueRead);
    if (section && HasBlankEnd(*section)) Holds(key ? kBlankNameRead : kBlankNameList);
    if (section && section->empty()) Holds(kEmptySection);
    if (section && !key && size == 2) Holds(kTwoByteList);
    // Windows reads WIN.INI through the same engine; now and then through GetProfileString.
    if (viaWinIni) c_.calls.push_back("getp " + args);
    else c_.calls.push_back("get " + ref_ + " " + args);
  }

  std::string SomeSection() {
    if (r_.Chance(8)) return "";
    return model_.sections.empty() || r_.Chance(10) ? MakeName(r_) : r_.Pick(model_.sections);
  }

  void ReadKey(const Key& k) {
    std::string key = Respell(r_, k.name);
    if (r_.Chance(4)) {
      key = r_.Pick(std::vector<std::string>{"\n", "\r", "\r\n"}) + key;
      Holds(kBreakAroundName);
    }
    if (r_.Chance(3)) {
      key = ";" + r_.Pick(kWords);  // comment lines of the file are ";WORD=..."
      Holds(kCommentRead);
    }
    if (r_.Chance(2)) {
      key = r_.Chance(50) ? "" : " ";  // lines of the file that begin with '='
      Holds(kEmptyKeyRead);
    }
    Read(r_.Chance(80) ? Respell(r_, k.section) : MakeName(r_), key,
         r_.Chance(85) ? MaybeText(MakeDefault(r_)) : MaybeText(), BufferSize(r_));
    if (r_.Chance(15)) {
      Holds(kIntRead);
      const std::string fallback = std::to_string(r_.Between(-40000, 70000));
      c_.calls.push_back(winIni_ ? "getpi " + Word(k.section) + " " + Word(k.name) + " " + fallback
                                 : "geti " + ref_ + " " + Word(k.section) + " " + Word(k.name) +
                                       " " + fallback);
    }
  }

  void ReadSomeKeys(int count) {
    for (int i = 0; i < count && !model_.keys.empty(); ++i) ReadKey(r_.Pick(model_.keys));
  }

  void ReadLists() {
    Read(Respell(r_, SomeSection()), std::nullopt, MakeDefault(r_), BufferSize(r_));
    // Not of WIN.INI: Windows adds sections of its own to the list (from the registry).
    if (r_.Chance(50) && !winIni_)
      Read(std::nullopt, std::nullopt, MakeDefault(r_), BufferSize(r_));
  }

  void Write(const std::string& section, const MaybeText& key, const MaybeText& value) {
    if (!value && (HasBlankEnd(section) || (key && HasBlankEnd(*key)))) Holds(kBlankNameDelete);
    if (section.empty()) Holds(kEmptySection);
    if (winIni_ && r_.Chance(50)) {
      Holds(kWinIniWrite);
      c_.calls.push_back("setp " + Word(section) + " " + Word(key) + " " + Word(value));
    } else {
      c_.calls.push_back("set " + ref_ + " " + Word(section) + " " + Word(key) + " " + Word(value));
    }
  }

  // A write, a delete of a key or of a section, followed by reads of what it changed.
  void WriteAndReadBack() {
    const std::size_t kind = r_.Below(10);
    Key k = model_.keys.empty() || r_.Chance(20) ? Key{SomeSection(), MakeName(r_)}
                                                 : r_.Pick(model_.keys);
    if (kind < 5) {
      std::string key = Respell(r_, k.name);
      if (r_.Chance(5)) {
        key = r_.Pick(std::vector<std::string>{"", " ", "a=b", ";" + r_.Pick(kWords), "[x", "=x"});
        Holds(kOddKeyWritten);
      }
      Write(Respell(r_, k.section), key, ValueToWrite(r_));
      model_.keys.push_back(k);
    } else if (kind < 8) {
      Write(Respell(r_, k.section), Respell(r_, k.name), std::nullopt);
    } else {
      Write(Respell(r_, k.section), std::nullopt, std::nullopt);
    }
    if (r_.Chance(30)) Flush();
    ReadKey(k);
    if (r_.Chance(40)) ReadKey(r_.Pick(model_.keys));
    if (r_.Chance(50)) ReadLists();
  }

  void Flush() { c_.calls.push_back("flush " + ref_); }

 private:
  Random& r_;
  ProfileCase& c_;
  FileModel& model_;
  const std::string ref_;
  const bool winIni_;
};

}  // namespace

ProfileCase MakeProfileCase(uint64_t seed, int number) {
  Random r(seed * 1000003u + static_cast<uint64_t>(number));
  g_notCp932 = r.Chance(25);
  ProfileCase c;
  g_shapes = &c.shapes;
  c.number = number;
  c.seed = seed;
  FileModel model;
  std::vector<std::string> blockReads;
  c.file = MakeWholeFile(r, model, blockReads);

  // Where the file lies: a full path, the Windows directory, or WIN.INI itself.
  const std::size_t place = r.Below(20);
  const bool winIni = place == 0;
  std::string ref = winIni ? "w:win.ini"
                           : (place < 5 ? "w:" : "d:") + std::string("c") + std::to_string(number) + ".ini";
  // Now and then no file can be opened there: a directory has its name, or its directory is
  // missing. Drawn apart, so that the other cases stay as they were.
  Random spot(seed * 7919u + static_cast<uint64_t>(number));
  const std::size_t nofile = winIni ? 0 : spot.Below(40);
  if (nofile == 1) {
    Holds(kDirectoryInPlace);
    c.file.clear();
    c.calls.push_back("mkdir " + ref);
  } else if (nofile == 2) {
    Holds(kMissingDirectory);
    c.file.clear();
    ref = "d:nodir" + std::to_string(number) + "/c" + std::to_string(number) + ".ini";
  } else if ((nofile == 3 || nofile == 5) && ref.starts_with("w:")) {
    Holds(kMixedCaseName);
    ref = "w:C" + std::to_string(number) + ".Ini";
    c.calls.push_back("put " + ref + " " + Word(c.file));
  } else if (nofile == 4 && ref.starts_with("d:")) {
    Holds(kDotsInPath);
    const std::string dir = "sub" + std::to_string(number);
    c.calls.push_back("mkdir d:" + dir);
    ref = "d:" + dir + "/../c" + std::to_string(number) + ".ini";
    c.calls.push_back("put d:./c" + std::to_string(number) + ".ini " + Word(c.file));
  } else {
    c.calls.push_back("put " + ref + " " + Word(c.file));
  }
  for (const std::string& line : blockReads)
    c.calls.push_back(line.substr(0, 4) + ref + line.substr(7));

  CallMaker calls(r, c, model, ref, winIni);
  calls.ReadSomeKeys(r.Between(3, 10));
  calls.ReadLists();
  const int writes = r.Chance(60) ? r.Between(1, 4) : 0;
  for (int i = 0; i < writes; ++i) calls.WriteAndReadBack();
  if (writes > 0) {
    calls.Flush();
    calls.ReadSomeKeys(3);
    calls.ReadLists();
  }
  g_shapes = nullptr;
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
                      !(w.find_first_not_of("0123456789") == std::string::npos &&
                        i + 1 == words.size() && (words[0].starts_with("get")));
    if (w == "~") out += "NULL";
    else if (w == "-") out += "\"\"";
    else if (text) out += "\"" + qelt::testing::Shown(Unhex(w)) + "\"";
    else out += w;
  }
  return out;
}

}  // namespace qelt::compare
