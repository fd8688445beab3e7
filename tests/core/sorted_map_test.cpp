/*
 * Tests SortedMap<int>, a string-keyed map whose iteration yields key/value pairs in key order.
 * Each test compares the full iteration sequence after bulk construction, single inserts or
 * merging. This pins order and uniqueness together.
 */
#include "core/sorted_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tev {
namespace {

using Map = SortedMap<int>;
using Entries = std::vector<std::pair<std::string, int>>;

// Copies the iteration sequence into a vector, so equality also checks order and that no key
// appears twice.
Entries entries_of(const Map& map) { return Entries(map.begin(), map.end()); }

TEST(SortedMap, FromEntriesSortsByKeyBytesAndKeepsTheLastOfARepeatedKey) {
  struct Case {
    const char* name;
    Entries given;
    Entries expected;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"ascending", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"descending", {{"c", 3}, {"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"repeat in a row", {{"a", 1}, {"a", 2}, {"a", 3}}, {{"a", 3}}},
      {"repeat apart", {{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"c", 5}}, {{"a", 4}, {"b", 3}, {"c", 5}}},
      {"repeat at the end", {{"a", 1}, {"b", 2}, {"b", 3}}, {{"a", 1}, {"b", 3}}},
      {"bytes above 0x7f after ascii", {{"\xc3\xa9", 1}, {"z", 2}, {"", 3}}, {{"", 3}, {"z", 2}, {"\xc3\xa9", 1}}},
  };
  for (const Case& c : cases) {
    // Each case builds through from_entries, where a later entry for a key replaces an earlier
    // one.
    EXPECT_EQ(entries_of(Map::from_entries(Map::Entries(c.given.begin(), c.given.end()))), c.expected) << c.name;
  }
}

TEST(SortedMap, SingleInsertsKeepOrderAndOneEntryPerKey) {
  Map map;
  EXPECT_TRUE(map.insert_or_assign("m", 1).second);
  EXPECT_TRUE(map.insert_or_assign(std::string("a"), 2).second);
  // insert_or_assign reports false for an existing key but still overwrites it: "m" ends as 3.
  EXPECT_FALSE(map.insert_or_assign("m", 3).second);
  // emplace also reports false, yet leaves the old value, so "a" stays 2 until += 10 makes it 12.
  EXPECT_FALSE(map.emplace("a", 9).second);
  map["z"] = 4;
  map["a"] += 10;
  EXPECT_EQ(entries_of(map), (Entries{{"a", 12}, {"m", 3}, {"z", 4}}));
  EXPECT_EQ(map.count("m"), 1u);
  EXPECT_EQ(map.count("n"), 0u);
  EXPECT_EQ(map.find("n"), map.end());
  EXPECT_EQ(map.at("z"), 4);
}

TEST(SortedMap, AssignAllReplacesEqualKeysWithTheOthersValues) {
  Map map{{"b", 1}, {"d", 2}};
  // The result is the union of keys; for the shared key "d" the argument's 4 replaces 2, and "b"
  // keeps its value.
  map.assign_all(Map{{"a", 3}, {"d", 4}, {"e", 5}});
  EXPECT_EQ(entries_of(map), (Entries{{"a", 3}, {"b", 1}, {"d", 4}, {"e", 5}}));
}

}  // namespace
}  // namespace tev
