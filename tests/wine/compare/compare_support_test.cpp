// The comparison's own machinery, without Wine: the cases are reproducible, a disagreement is
// found and explained only by a listed difference, and the list is well formed.
#include <gtest/gtest.h>

#include <set>

#include "batch.h"
#include "differences.h"
#include "profile_cases.h"
#include "profile_differences.h"

namespace qelt::compare {
namespace {

TEST(ProfileCases, AreMadeAgainFromTheirSeed) {
  // The same two arguments must give the same file and calls, so that a case can be made again
  // alone. For the other first argument only the calls are required to differ, because two
  // arguments could still yield equal files.
  const ProfileCase a = MakeProfileCase(7, 42), b = MakeProfileCase(7, 42), c = MakeProfileCase(8, 42);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_NE(a.calls, c.calls);
  EXPECT_EQ(a.calls.front().rfind("put ", 0), 0u) << "the file is written first";
}

TEST(Batch, TextsPassAnyByte) {
  // The explicit length 7 keeps the bytes after the embedded zero; a plain literal would stop at
  // "a".
  const std::string bytes("a\0\r\n\x80\xFF ", 7);
  EXPECT_EQ(FromWord(Word(bytes)), bytes);
  // A missing text and an empty one are different arguments, so each must come back as itself.
  EXPECT_EQ(FromWord(Word(std::nullopt)), std::nullopt);
  EXPECT_EQ(FromWord(Word(std::string())), std::string());
}

// Builds the smallest case: the put that writes the file, then one call. The result lists given to
// CompareCase hold nothing for the put, so their first entry belongs to `call`.
ProfileCase OneRead(const std::string& file, const std::string& call) {
  ProfileCase c;
  c.file = file;
  c.calls = {"put d:c.ini " + Word(file), call};
  return c;
}

TEST(CompareCase, AgreementExplainsNothing) {
  const ProfileCase c = OneRead("[S]\r\nk=v\r\n", "get d:c.ini " + Hex("S") + " " + Hex("k") + " - 64");
  const CaseVerdict v = CompareCase(c, {"1 7600"}, {"1 7600"});
  EXPECT_TRUE(v.unexplained.empty());
  EXPECT_TRUE(v.differences.empty());
  EXPECT_EQ(v.calls, 1);
}

TEST(CompareCase, ADifferentValueIsUnexplained) {
  const ProfileCase c = OneRead("[S]\r\nk=v\r\n", "get d:c.ini " + Hex("S") + " " + Hex("k") + " - 64");
  const CaseVerdict v = CompareCase(c, {"1 7600"}, {"1 7700"});
  EXPECT_FALSE(v.unexplained.empty());
  EXPECT_NE(v.unexplained.find("Windows:  1 7600"), std::string::npos) << v.unexplained;
}

TEST(CompareCase, AnEmptyListIsAListedDifference) {
  const ProfileCase c = OneRead("", "get d:c.ini " + Hex("S") + " ~ - 64");
  const CaseVerdict v = CompareCase(c, {"0 00"}, {"0 0000"});
  EXPECT_TRUE(v.unexplained.empty()) << v.unexplained;
  ASSERT_EQ(v.differences.size(), 1u);
  // A verdict names a difference without its area, while the list's keys carry it, hence the
  // "profile/" prefix.
  EXPECT_TRUE(ReadDifferences().contains("profile/" + *v.differences.begin()));
}

TEST(CompareCase, ACutInADoubleByteCharacterIsAListedDifference) {
  // A buffer of 4 holds three bytes and the zero, so the cut falls after the first byte of the
  // second character, 82 A2.
  const ProfileCase c = OneRead("[S]\r\nk=\x82\xA0\x82\xA2\r\n", "get d:c.ini " + Hex("S") + " " + Hex("k") + " - 4");
  // Windows leaves the half character's byte unwritten and counts it.
  const CaseVerdict v = CompareCase(c, {"3 82a0fe00"}, {"2 82a000"});
  EXPECT_TRUE(v.unexplained.empty()) << v.unexplained;
  EXPECT_EQ(v.differences.size(), 1u);
}

TEST(CompareCase, AnIntegerIsComparedInItsLow16Bits) {
  const ProfileCase c =
      OneRead("[S]\r\nk=-5\r\n", "geti d:c.ini " + Hex("S") + " " + Hex("k") + " 7");
  // 4294967291 is 0xFFFFFFFB, whose low 16 bits are 0xFFFB, or 65531: the file's -5. The 65530
  // below is one off and must stay unexplained.
  EXPECT_TRUE(CompareCase(c, {"4294967291"}, {"65531"}).unexplained.empty());
  EXPECT_FALSE(CompareCase(c, {"4294967291"}, {"65530"}).unexplained.empty());
}

TEST(CompareCase, AValueWithABreakRefusedExplainsTheReadsAfterIt) {
  ProfileCase c =
      OneRead("[S]\r\n", "set d:c.ini " + Hex("S") + " " + Hex("k") + " " + Hex("a\r\nb=c"));
  c.calls.push_back("get d:c.ini " + Hex("S") + " " + Hex("b") + " - 64");
  // Windows' accepted value adds a line "b=c", so its later read finds "c" (6300) where the
  // refusing side finds nothing. Both disagreements come from one cause, so the set holds one
  // name.
  const CaseVerdict v = CompareCase(c, {"1", "1 6300"}, {"0", "0 00"});
  EXPECT_TRUE(v.unexplained.empty()) << v.unexplained;
  EXPECT_EQ(v.differences, std::set<std::string>{"a value holding a line break refused"});
}

TEST(CompareCase, EveryShapeIsMadeInAThousandCases) {
  std::set<std::string> made;
  // The fixed seed makes this repeatable: a shape drawn too seldom to turn up here fails on each
  // run, not now and then.
  for (const ProfileCase& c : MakeProfileCases(20261220, 1000))
    made.insert(c.shapes.begin(), c.shapes.end());
  for (const std::string& shape : ProfileShapes()) EXPECT_TRUE(made.contains(shape)) << shape;
}

TEST(Differences, EveryLineHasAnAreaANameAndAReason) {
  const auto listed = ReadDifferences();
  EXPECT_FALSE(listed.empty());
  for (const auto& [key, d] : listed) {
    EXPECT_FALSE(d.area.empty()) << key;
    EXPECT_FALSE(d.name.empty()) << key;
    EXPECT_GT(d.reason.size(), 20u) << key << ": a reason, not a word";
  }
}

}  // namespace
}  // namespace qelt::compare
