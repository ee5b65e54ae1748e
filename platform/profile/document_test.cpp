// The document's sections are found as names ask for them, not indexed when the file is read:
// the answers must not depend on the order of the questions, and an edit must copy only the
// lines it changes.
#include "platform/profile/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/shown_bytes.h"

namespace qelt::profile {
namespace {

using qelt::testing::Shown;

// A preamble, duplicate sections in other cases, a header with blanks and text after it, a
// bracket-like trail byte in a name (0x815D), a line that only looks like a header, a last
// line without a break.
const std::string kFile =
    "k=preamble\r\n"
    "[A]\r\nk=a1\r\n\r\n"
    "[B]\r\nk=b1\r\nj=b2\r\n"
    "x=[C]\r\n"
    "  [ a ] text\r\nk=a2\r\n"
    "[\x81\x5D]\r\nk=kana\r\n"
    "[C]\r\nk=c1\r\n"
    "[b]\r\nk=b3";

struct Step {
  const char* name;
  std::function<std::string(Document&)> run;  // what it reads, or "" for an edit
};

std::string Value(const std::optional<std::string_view>& value) {
  return value ? std::string(*value) : "<none>";
}

std::string Names(const std::optional<std::vector<std::string_view>>& names) {
  if (!names) return "<none>";
  std::string out;
  for (std::string_view n : *names) out.append(n).push_back('|');
  return out;
}

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {"find C", [](Document& d) { return Value(d.Find("C", "k")); }},
      {"find a", [](Document& d) { return Value(d.Find("a", "k")); }},
      {"find kana", [](Document& d) { return Value(d.Find("\x81\x5D", "K")); }},
      {"keys of B", [](Document& d) { return Names(d.KeyNames("B")); }},
      {"find missing", [](Document& d) { return Value(d.Find("Z", "k")); }},
      {"sections", [](Document& d) {
         std::string out;
         for (std::string_view n : d.SectionNames()) out.append(n).push_back('|');
         return out;
       }},
      {"set B", [](Document& d) { d.Set("b", "new", "1"); return std::string(); }},
      {"set in C", [](Document& d) { d.Set("C", "k", "c9"); return std::string(); }},
      {"delete A", [](Document& d) { d.DeleteSection("A"); return std::string(); }},
      {"find A again", [](Document& d) { return Value(d.Find("A", "k")); }},
  };
  return steps;
}

// Runs the steps in `order` and gives what each read, by step, and the bytes at the end.
std::vector<std::string> Answers(const std::vector<std::size_t>& order) {
  Document document(std::make_shared<const std::string>(kFile));
  std::vector<std::string> answers(Steps().size() + 1);
  for (std::size_t i : order) answers[i] = Steps()[i].run(document);
  answers.back() = document.Bytes();
  return answers;
}

// The reads only (the first six steps) in every order, and the edits in file order after a
// few orders of reads; each time with the answers of the plain order.
TEST(DocumentTest, AnswersDoNotDependOnTheOrderOfQuestions) {
  std::vector<std::size_t> reads = {0, 1, 2, 3, 4, 5};
  std::vector<std::size_t> plain = reads;
  for (std::size_t i = 6; i < Steps().size(); ++i) plain.push_back(i);
  const std::vector<std::string> expected = Answers(plain);
  EXPECT_EQ(expected[0], "c1");
  EXPECT_EQ(expected[1], "a1");
  EXPECT_EQ(expected[2], "kana");
  EXPECT_EQ(expected[3], "k|j|x|");  // "x=[C]" is a key line
  EXPECT_EQ(expected[4], "<none>");
  EXPECT_EQ(expected[5], "A|B|a|\x81\x5D|C|b|");  // every header, as Windows lists them
  EXPECT_EQ(expected[9], "a2");  // the second [a], once the first is gone
  EXPECT_EQ(Shown(expected.back()),
            Shown("k=preamble\r\n"
                  "[B]\r\nk=b1\r\nj=b2\r\nx=[C]\r\nnew=1\r\n"
                  "  [ a ] text\r\nk=a2\r\n"
                  "[\x81\x5D]\r\nk=kana\r\n"
                  "[C]\r\nk=c9\r\n"
                  "[b]\r\nk=b3"));
  int orders = 0;
  do {
    std::vector<std::size_t> order = reads;
    for (std::size_t i = 6; i < Steps().size(); ++i) order.push_back(i);
    std::vector<std::string> got = Answers(order);
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::string what = "order";
      for (std::size_t r : reads) what.append(" ").append(Steps()[r].name);
      ASSERT_EQ(Shown(got[i]), Shown(expected[i]))
          << what << "; " << (i < Steps().size() ? Steps()[i].name : "bytes");
    }
    ++orders;
  } while (std::next_permutation(reads.begin(), reads.end()));
  EXPECT_EQ(orders, 720);
}

// The edits in every order, before the reads: sections are taken out of the file in other
// orders, from its end first too.
TEST(DocumentTest, EditsInAnyOrderGiveTheSameFile) {
  std::vector<std::size_t> edits = {6, 7, 8};
  std::vector<std::size_t> plain = edits;
  for (std::size_t i = 0; i < 6; ++i) plain.push_back(i);
  plain.push_back(9);
  const std::vector<std::string> expected = Answers(plain);
  EXPECT_EQ(expected[0], "c9");
  EXPECT_EQ(expected[1], "a2");
  EXPECT_EQ(expected[3], "k|j|x|new|");
  EXPECT_EQ(expected[5], "B|a|\x81\x5D|C|b|");
  do {
    std::vector<std::size_t> order = edits;
    for (std::size_t i = 0; i < 6; ++i) order.push_back(i);
    order.push_back(9);
    std::vector<std::string> got = Answers(order);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(Shown(got[i]), Shown(expected[i]))
          << "edits " << edits[0] << edits[1] << edits[2] << "; "
          << (i < Steps().size() ? Steps()[i].name : "bytes");
  } while (std::next_permutation(edits.begin(), edits.end()));
}

// The pieces of the file that hold `what`: none when it was copied.
bool HeldAsRead(const Document& document, const std::string& file, std::string_view what) {
  const char* begin = file.data() + file.find(what);
  for (std::string_view piece : document.Pieces())
    if (piece.data() <= begin && begin + what.size() <= piece.data() + piece.size()) return true;
  return false;
}

// Every edit inside a section leaves its other lines, long ones above all, as read.
TEST(DocumentTest, EditsCopyOnlyTheLinesTheyChange) {
  const std::string longLine = "Long=" + std::string(1 << 20, 'x') + "\r\n";
  auto file = std::make_shared<const std::string>("[Other]\r\nk=1\r\n[QELT]\r\n" + longLine +
                                                  "BaseFont=Helv,8\r\nNewFont=x,9\r\n" + longLine +
                                                  "ButtonLang=English\r\n[Tail]\r\nk=2\r\n");
  struct Edit {
    const char* name;
    std::function<void(Document&)> apply;
  };
  const Edit edits[] = {
      {"set in place", [](Document& d) { d.Set("QELT", "BaseFont", "Arial,10"); }},
      {"add a key", [](Document& d) { d.Set("QELT", "Added", "1"); }},
      {"delete a key", [](Document& d) { d.Delete("QELT", "NewFont"); }},
      {"delete the last key", [](Document& d) { d.Delete("QELT", "ButtonLang"); }},
      {"add a section", [](Document& d) { d.Set("New", "k", "v"); }},
      {"all of them", [](Document& d) {
         d.Set("QELT", "BaseFont", "Arial,10");
         d.Delete("QELT", "NewFont");
         d.Delete("QELT", "ButtonLang");
         d.Set("New", "k", "v");
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    Document document(file);
    edit.apply(document);
    std::size_t total = 0;
    for (std::string_view piece : document.Pieces()) total += piece.size();
    EXPECT_EQ(total, document.Bytes().size());
    EXPECT_TRUE(HeldAsRead(document, *file, "[Other]\r\nk=1\r\n[QELT]\r\n" + longLine));
    EXPECT_TRUE(HeldAsRead(document, *file, "[Tail]\r\nk=2\r\n"));
    // The second long line: after NewFont's line, which some edits remove.
    const std::size_t second = file->find(longLine, file->find("NewFont"));
    bool held = false;
    for (std::string_view piece : document.Pieces())
      held = held || (piece.data() <= file->data() + second &&
                      file->data() + second + longLine.size() <= piece.data() + piece.size());
    EXPECT_TRUE(held);
  }
}

}  // namespace
}  // namespace qelt::profile

namespace qelt::profile {
namespace {

// A document moved elsewhere keeps what it found: answers, edits and bytes.
TEST(DocumentTest, AMovedDocumentKeepsItsAnswers) {
  Document first(std::make_shared<const std::string>(kFile));
  EXPECT_EQ(Value(first.Find("C", "k")), "c1");  // [C] taken out of the file, the answer kept
  EXPECT_EQ(Value(first.Find("Z", "k")), "<none>");
  Document moved(std::move(first));
  EXPECT_EQ(Value(moved.Find("C", "k")), "c1");
  moved.Set("C", "k", "c2");
  moved.DeleteSection("A");
  Document assigned;
  assigned = std::move(moved);
  EXPECT_EQ(Value(assigned.Find("c", "K")), "c2");
  EXPECT_EQ(Value(assigned.Find("A", "k")), "a2");
  EXPECT_EQ(Names(assigned.KeyNames("Z")), "<none>");
  std::string expected = kFile;
  expected.replace(expected.find("k=c1"), 4, "k=c2");
  expected.erase(expected.find("[A]"), std::string("[A]\r\nk=a1\r\n\r\n").size());
  EXPECT_EQ(Shown(assigned.Bytes()), Shown(expected));
}

}  // namespace
}  // namespace qelt::profile

namespace qelt::profile {
namespace {

// What a document keeps of the key lines it found must stay true through every edit: a key
// set in place (the lines after it move), one added (after the last key line, or after the
// header), one deleted (duplicates too), a section deleted or added, a line without a break
// extended. Each step runs on a document that has answered every question all along and on a
// new one of its bytes before the step, which must give the same answers and bytes; and the
// edits alone, with no question between them, on a document of the first bytes.
TEST(DocumentTest, TheKeyLinesKeptStayTrueThroughEveryEdit) {
  const char* const lines[] = {"[A]", "[a]", "[B]",  "[]", "k=1",   "K=2",     "kk=3",  " k = 4",
                               "k",   "j=5", ";k=6", "",   "x=[A]", "\x81k=7", "k=\x81"};
  const char* const breaks[] = {"\r\n", "\n", "\r"};
  const char* const sections[] = {"A", "b", "", "C"};
  const char* const keys[] = {"k", "K", "kk", "j", "x", "new"};
  std::mt19937 random(20);
  auto pick = [&](auto& from) { return from[random() % std::size(from)]; };
  for (int file = 0; file < 1500; ++file) {
    std::string bytes;
    const int count = static_cast<int>(random() % 12);
    // One kind of break a file: a document gives the lines it adds the break of its file's
    // first line (CR LF without one), which a new document of the bytes after an edit may not
    // share; their bytes are compared where it does.
    const std::string lineBreak = pick(breaks);
    for (int i = 0; i < count; ++i) bytes.append(pick(lines)).append(lineBreak);
    if (!bytes.empty() && random() % 3 == 0) bytes.pop_back();  // a last line without its break
    const std::string keptBreak = FirstLineBreak(bytes, 0).value_or("\r\n");
    const auto first = std::make_shared<const std::string>(bytes);
    Document kept(first);
    std::vector<std::function<void(Document&)>> edits;
    std::string trace = Shown(bytes);
    for (int step = 0; step < 14; ++step) {
      const std::string before = kept.Bytes();
      Document fresh(std::make_shared<const std::string>(before));
      const std::string section = pick(sections), key = pick(keys);
      const std::string value = std::to_string(step) + (random() % 4 ? "" : "\x81");
      std::function<void(Document&)> edit;
      switch (random() % 5) {
        case 0:
        case 1:
          trace += "; set " + section + "/" + key;
          edit = [=](Document& d) { d.Set(section, key, value); };
          break;
        case 2:
          trace += "; delete " + section + "/" + key;
          edit = [=](Document& d) { d.Delete(section, key); };
          break;
        case 3:
          trace += "; delete [" + section + "]";
          edit = [=](Document& d) { d.DeleteSection(section); };
          break;
        default:
          trace += "; read";
          edit = [](Document&) {};
          break;
      }
      edit(kept);
      edit(fresh);
      edits.push_back(edit);
      if (FirstLineBreak(before, 0).value_or("\r\n") == keptBreak) {
        ASSERT_EQ(Shown(kept.Bytes()), Shown(fresh.Bytes())) << trace;
      }
      for (const char* s : sections)
        for (const char* k : keys)
          ASSERT_EQ(Value(kept.Find(s, k)), Value(fresh.Find(s, k)))
              << trace << "; find " << s << "/" << k;
    }
    Document unasked(first);
    for (const auto& edit : edits) edit(unasked);
    ASSERT_EQ(Shown(kept.Bytes()), Shown(unasked.Bytes())) << trace;
  }
}

}  // namespace
}  // namespace qelt::profile
