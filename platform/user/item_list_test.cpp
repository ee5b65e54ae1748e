// The list's items held as slots in chunks behave as one plain vector of texts: inserting
// anywhere, erasing (whose slot is used again), reading in any order, finding the sorted place,
// across many chunk splits.
#include "platform/user/item_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::user {
namespace {

bool Less(const std::string& a, const std::string& b) { return a < b; }

void ExpectSame(const ItemList& list, const std::vector<std::string>& model, const char* when) {
  ASSERT_EQ(list.size(), model.size()) << when;
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << when << ", item " << i;
  for (std::size_t i = model.size(); i-- > 0;) ASSERT_EQ(list[i], model[i]) << when << ", backwards " << i;
}

// The list under test, the plain vector it must match, and a fixed sequence of numbers.
class ItemListTest : public ::testing::Test {
 protected:
  std::uint32_t next() { return seed_ = seed_ * 1664525u + 1013904223u; }
  ItemList list;
  std::vector<std::string> model;

 private:
  std::uint32_t seed_ = 7;
};

TEST_F(ItemListTest, BehavesAsAVectorThroughInsertsAndErases) {
  for (int step = 0; step < 12000; ++step) {
    const std::uint32_t what = next() % 10;
    if (what < 7 || model.empty()) {
      const std::size_t at = next() % (model.size() + 1);
      // Long texts too, which live outside the string object.
      std::string item = "item " + std::to_string(step) + std::string(next() % 3 == 0 ? 40 : 0, '*');
      list.insert(at, item);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else {
      const std::size_t at = next() % model.size();
      list.erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (step % 1499 == 0) ExpectSame(list, model, "while changing");
    // Reads at random places between the changes, as the list box does.
    if (!model.empty()) {
      const std::size_t at = next() % model.size();
      ASSERT_EQ(list[at], model[at]) << "step " << step;
    }
  }
  ExpectSame(list, model, "at the end");
  list.clear();
  EXPECT_TRUE(list.empty());
  list.insert(0, "again");
  EXPECT_EQ(list[0], "again");
}

TEST_F(ItemListTest, LowerBoundIsTheSortedPlaceBeforeEqualItems) {
  for (int i = 0; i < 5000; ++i) {
    std::string item = std::to_string(next() % 1500);  // many equal items
    const std::size_t place = list.LowerBound(item, Less);
    const auto expected = std::lower_bound(model.begin(), model.end(), item);
    ASSERT_EQ(place, static_cast<std::size_t>(expected - model.begin())) << item;
    list.insert(place, item);
    model.insert(expected, item);
  }
  EXPECT_EQ(list.LowerBound("", Less), 0u);
  EXPECT_EQ(list.LowerBound("~", Less), model.size());
  ExpectSame(list, model, "sorted");
}

}  // namespace
}  // namespace qelt::user
