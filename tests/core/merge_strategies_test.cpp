/*
 * Table tests for the three-way merge strategies. Each merge function takes a path plus base,
 * current and proposed values. It returns either the merged value or a list of conflicts, each
 * carrying a path, a kind and the three values. Atomic and deep merge are checked first, then how
 * identities are extracted and indexed. Last come the three list strategies, run against one
 * shared table in which set union and edge list must agree and ordered unique may differ.
 * outcome() flattens either kind of result to one string so every expectation is compared as exact
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/merge/strategies/atomic.h"
#include "core/merge/strategies/deep_merge.h"
#include "core/merge/strategies/edge_list.h"
#include "core/merge/strategies/identity.h"
#include "core/merge/strategies/ordered_unique.h"
#include "core/merge/strategies/set_union.h"
#include "tests/core/support/merge_support.h"

namespace tev::merge::strategies {
namespace {

using testing::j;
using testing::json_text;
using testing::w;

// The merged value's text, or the conflicts' JSON texts joined by spaces.
std::string outcome(const StrategyResult& result) {
  // w prints compact JSON, so the expected texts carry no spaces.
  if (result.ok()) return w(*result);
  std::string out = "conflicts:";
  // Conflicts stay in the order the strategy returns them, so the tables also pin that order.
  for (const Conflict& conflict : result.error()) out += " " + json_text(conflict);
  return out;
}

TEST(AtomicTest, ThreeWayRule) {
  struct Case {
    const char* b;
    const char* c;
    const char* p;
    const char* expected;
  };
  // The rows trace a three-way rule. When current equals base, proposed is taken (1,1,3 gives 3).
  // When proposed equals base or current, current is taken (1,2,2 gives 2). When all three differ,
  // the result is a value_mismatch. Equality is by JSON value: 1 and 1.0 differ, so 1,1.0,1 keeps
  // 1.0. Objects with reordered keys are equal, so the proposed object is taken with its own key
  // order.
  const Case cases[] = {
      {"1", "2", "1", "2"},
      {"1", "1", "3", "3"},
      {"1", "2", "2", "2"},
      {"1", "1", "1", "1"},
      {"1", "1.0", "1", "1.0"},
      {"1", "null", "1", "null"},
      {R"({"k": 1, "j": 2})", R"({"j": 2, "k": 1})", R"({"k": 1, "j": 2})", R"({"k":1,"j":2})"},
      {"[1]", "\"x\"", "[1]", "\"x\""},
      {"1", "2", "3",
       R"(conflicts: {"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(merge_atomic("root.a", j(c.b), j(c.c), j(c.p))), c.expected) << c.b << c.c << c.p;
}

TEST(DeepMergeTest, Table) {
  struct Case {
    const char* path;
    const char* b;
    const char* c;
    const char* p;
    const char* expected;
  };
  // Top-level scalars that all differ give a structural_conflict at the path. Nested ones give a
  // value_mismatch at the path extended by ".key", or at the bare key when the path is empty.
  // Changes to different keys combine: in the {"n":...} row, x comes from current, y from
  // proposed, and o is added. Merged objects print their keys sorted. A key removed by current but
  // kept unchanged by proposed reads back as null. An object changed to a scalar on one side
  // conflicts at that key with the whole subvalues.
  const Case cases[] = {
      {"root.a", "1", "2", "3",
       R"(conflicts: {"path":"root.a","conflict_type":"structural_conflict","base":1,"current":2,"proposed":3})"},
      {"root.a", "1", "2", "1", "2"},
      {"root.a", R"({"x": 1})", R"({"x": 2})", R"({"x": 3})",
       R"(conflicts: {"path":"root.a.x","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3})"},
      {"root.a", R"({"z": 1, "a": 2})", R"({"z": 1, "a": 2, "m": 3})", R"({"z": 1, "a": 2})",
       R"({"a":2,"m":3,"z":1})"},
      {"root.a", "{}", "{}", "{}", "{}"},
      {"root.a", R"({"k": 1})", "{}", R"({"k": 1})", R"({"k":null})"},
      {"root.a", R"({"x": 0, "y": 0})", R"({"y": 1, "x": 1})", R"({"x": 2, "y": 2})",
       R"(conflicts: {"path":"root.a.x","conflict_type":"value_mismatch","base":0,"current":1,"proposed":2})"
       R"( {"path":"root.a.y","conflict_type":"value_mismatch","base":0,"current":1,"proposed":2})"},
      {"", R"({"n": {"x": 0}})", R"({"n": {"x": 1}})", R"({"n": {"x": 2}})",
       R"(conflicts: {"path":"n.x","conflict_type":"value_mismatch","base":0,"current":1,"proposed":2})"},
      {"root.a", R"({"n": {"x": 0, "y": 0}})", R"({"n": {"x": 1, "y": 0}})", R"({"n": {"x": 0, "y": 1}, "o": 5})",
       R"({"n":{"x":1,"y":1},"o":5})"},
      {"root.a", R"({"n": {"x": 0}})", R"({"n": 5})", R"({"n": {"x": 1}})",
       R"(conflicts: {"path":"root.a.n","conflict_type":"value_mismatch","base":{"x":0},"current":5,"proposed":{"x":1}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(merge_deep(c.path, j(c.b), j(c.c), j(c.p))), c.expected) << c.b << c.c << c.p;
}

TEST(IdentityTest, Texts) {
  const IdentityRule primitive = IdentityRule::primitive_value();
  const IdentityRule by_id = IdentityRule::by_key("id");
  struct Case {
    const char* item;
    const char* primitive;
    const char* keyed;
  };
  // primitive_value yields a string's raw text without quotes and any other value's compact JSON,
  // so number 1 and string "1" share identity "1". by_key("id") yields the key's text only for an
  // object whose "id" is a string or a number, keeping the number as written, so 7.0 stays "7.0".
  // Everything else, booleans and null included, yields "unknown".
  const Case cases[] = {
      {"null", "null", "unknown"},
      {"true", "true", "unknown"},
      {"1", "1", "unknown"},
      {"1.5", "1.5", "unknown"},
      {"-3", "-3", "unknown"},
      {"\"s\"", "s", "unknown"},
      {"[1, \"a\"]", "[1,\"a\"]", "unknown"},
      {R"({"id": "k", "w": 1})", R"({"id":"k","w":1})", "k"},
      {R"({"w": 1, "id": 7})", R"({"w":1,"id":7})", "7"},
      {R"({"id": 7.0})", R"({"id":7.0})", "7.0"},
      {R"({"id": true})", R"({"id":true})", "unknown"},
      {R"({"id": null})", R"({"id":null})", "unknown"},
      {R"({"w": 1})", R"({"w":1})", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_identity(j(c.item), primitive), c.primitive) << c.item;
    EXPECT_EQ(extract_identity(j(c.item), by_id), c.keyed) << c.item;
  }
}

TEST(IdentityTest, IndexKeepsTheLastItemOfEachIdentityInByteOrder) {
  Value list = j(R"(["b", 1, "a", "1", null])");
  // Entries come out sorted by identity bytes ("1" < "a" < "b" < "null"). Number 1 and string "1"
  // collide on "1", and the later string wins.
  IdentityIndex index = index_by_identity(list, IdentityRule::primitive_value());
  std::vector<std::string> entries;
  for (const IdentityEntry& entry : index.entries()) entries.push_back(std::string(entry.identity) + "=" + w(*entry.item));
  EXPECT_EQ(entries, (std::vector<std::string>{"1=\"1\"", "a=\"a\"", "b=\"b\"", "null=null"}));
  // A non-array input gives an empty index instead of an error.
  EXPECT_TRUE(index_by_identity(j("{\"a\": 1}"), IdentityRule::primitive_value()).entries().empty());
}

// Selects which list strategy merge_list calls, so one table row can run against all three.
enum class List { OrderedUnique, SetUnion, EdgeList };

// Every call uses the path "root.l", so conflict paths read root.l[identity]; edge lists use
// "from" and "to" as their endpoint keys.
StrategyResult merge_list(List list, const char* b, const char* c, const char* p, const IdentityRule& rule) {
  switch (list) {
    case List::OrderedUnique: return merge_ordered_unique("root.l", j(b), j(c), j(p), rule);
    case List::SetUnion: return merge_set_union("root.l", j(b), j(c), j(p), rule);
    case List::EdgeList: return merge_edge_list("root.l", j(b), j(c), j(p), rule, "from", "to");
  }
  return merge_set_union("root.l", j(b), j(c), j(p), rule);
}

TEST(ListStrategyTest, Table) {
  const IdentityRule primitive = IdentityRule::primitive_value();
  const IdentityRule by_id = IdentityRule::by_key("id");
  struct Case {
    const char* name;
    IdentityRule rule;
    const char* b;
    const char* c;
    const char* p;
    const char* ordered;  // merge_ordered_unique
    const char* set;      // merge_set_union and merge_edge_list
  };
  // The ordered column keeps current's order of first appearance, then new items from proposed;
  // the set column sorts by identity. Dropped items stay: ["x","y","z"] with proposed ["w","x"]
  // gives x,y,z,w ordered and w,x,y,z set. Non-array inputs give []. An identity new on both sides
  // conflicts with a null base unless the two items are equal. Where three keyless objects all
  // share "unknown", ordered keeps the first and set keeps the last.
  const Case cases[] = {
      {"not arrays", primitive, "1", "2", "1", "[]", "[]"},
      {"dropped items stay", primitive, R"(["x", "y"])", R"(["x", "y", "z"])", R"(["w", "x"])",
       R"(["x","y","z","w"])", R"(["w","x","y","z"])"},
      {"current wins over an unchanged base", by_id,
       R"([{"id": "a", "v": 1}, {"id": "b", "v": 1}])",
       R"([{"id": "a", "v": 1}, {"id": "b", "v": 2}, {"id": "c"}])",
       R"([{"id": "a", "v": 3}, {"id": "b", "v": 1}, {"id": "d"}])",
       R"([{"id":"a","v":1},{"id":"b","v":2},{"id":"c"},{"id":"d"}])",
       R"([{"id":"a","v":1},{"id":"b","v":2},{"id":"c"},{"id":"d"}])"},
      {"both change one identity", by_id, R"([{"id": "a", "v": 1}])", R"([{"id": "a", "v": 2}])",
       R"([{"id": "a", "v": 3}])",
       R"(conflicts: {"path":"root.l[a]","conflict_type":"value_mismatch","base":{"id":"a","v":1},"current":{"id":"a","v":2},"proposed":{"id":"a","v":3}})",
       R"(conflicts: {"path":"root.l[a]","conflict_type":"value_mismatch","base":{"id":"a","v":1},"current":{"id":"a","v":2},"proposed":{"id":"a","v":3}})"},
      {"both add one identity differently", by_id, "[]", R"([{"id": "n", "v": 1}])", R"([{"id": "n", "v": 2}])",
       R"(conflicts: {"path":"root.l[n]","conflict_type":"value_mismatch","base":null,"current":{"id":"n","v":1},"proposed":{"id":"n","v":2}})",
       R"(conflicts: {"path":"root.l[n]","conflict_type":"value_mismatch","base":null,"current":{"id":"n","v":1},"proposed":{"id":"n","v":2}})"},
      {"both add one identity equally", by_id, "[]", R"([{"id": "n"}])", R"([{"id": "n"}])", R"([{"id":"n"}])",
       R"([{"id":"n"}])"},
      {"current drops, proposed changes", by_id, R"([{"id": "a"}, {"id": "b", "v": 1}])", R"([{"id": "a"}])",
       R"([{"id": "a"}, {"id": "b", "v": 2}])", R"([{"id":"a"},{"id":"b","v":2}])",
       R"([{"id":"a"},{"id":"b","v":2}])"},
      {"items without the key are one identity", by_id, "[]", R"([{"v": 1}, {"id": true}, {"v": 3}])", "[]",
       R"([{"v":1}])", R"([{"v":3}])"},
      {"number 1 and string 1 are one identity", primitive, "[1]", R"(["1"])", "[1]", R"(["1"])", R"(["1"])"},
      {"distinct objects are distinct primitive identities", primitive, "[]", R"([{"k": 2}, {"a": 1}])",
       R"([{"a": 2}, {"k": 1}])", R"([{"k":2},{"a":1},{"a":2},{"k":1}])", R"([{"a":1},{"a":2},{"k":1},{"k":2}])"},
      {"1 and 1.0 are different identities", primitive, "[]", "[1]", "[1.0]", "[1,1.0]", "[1,1.0]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(merge_list(List::OrderedUnique, c.b, c.c, c.p, c.rule)), c.ordered) << c.name;
    EXPECT_EQ(outcome(merge_list(List::SetUnion, c.b, c.c, c.p, c.rule)), c.set) << c.name;
    // Edge list is held to the same expectation as set union.
    EXPECT_EQ(outcome(merge_list(List::EdgeList, c.b, c.c, c.p, c.rule)), c.set) << c.name;
  }
}

// Current lists b before a, yet the conflicts come sorted by identity. Both identities are new on
// both sides with different values, so each conflict has a null base.
TEST(ListStrategyTest, SeveralConflictsComeInIdentityOrder) {
  auto result = merge_set_union("root.l", j("[]"), j(R"([{"id": "b", "v": 1}, {"id": "a", "v": 1}])"),
                                j(R"([{"id": "a", "v": 2}, {"id": "b", "v": 2}])"), IdentityRule::by_key("id"));
  ASSERT_FALSE(result.ok());
  ASSERT_EQ(result.error().size(), 2u);
  EXPECT_EQ(result.error()[0].path, "root.l[a]");
  EXPECT_EQ(result.error()[1].path, "root.l[b]");
}

TEST(ListStrategyTest, OrderedUniqueWithRepeatedIdentitiesInBase) {
  const IdentityRule by_id = IdentityRule::by_key("id");
  struct Case {
    const char* b;
    const char* c;
    const char* p;
    const char* expected;
  };
  const Case cases[] = {
      // Base positions past the first repeat must not address another identity's slot.
      {R"([{"id": "a", "v": 1}, {"id": "a", "v": 2}, {"id": "b", "v": 1}])",
       R"([{"id": "a", "v": 1}, {"id": "a", "v": 2}, {"id": "b", "v": 1}])",
       R"([{"id": "a", "v": 1}, {"id": "a", "v": 2}, {"id": "b", "v": 5}])",
       R"([{"id":"a","v":2},{"id":"b","v":1}])"},
      // Every base position lies beyond the short result.
      {R"([{"id": "a"}, {"id": "a"}, {"id": "a"}, {"id": "a"}])", R"([{"id": "a", "v": 9}])", "[]",
       R"([{"id":"a","v":9}])"},
      {R"([{"x": 1}, {"x": 2}, {"x": 3}])", R"([{"x": 1}, {"x": 2}, {"x": 3}, {"x": 4}])",
       R"([{"x": 1}, {"x": 2}, {"x": 3}])", R"([{"x":4}])"},
      {R"(["a", "a", "b"])", R"(["a", "a", "b", "c"])", R"(["b", "a", "a"])", R"(["a","b","c"])"},
  };
  for (const Case& c : cases) {
    // The string-list row begins with [" and takes primitive_value; the object rows take
    // by_key("id"). In the {"x":...} row no item has "id", so every item shares "unknown" and the
    // result collapses to one item, [{"x":4}].
    const IdentityRule& rule = c.b[1] == '"' ? IdentityRule::primitive_value() : by_id;
    EXPECT_EQ(outcome(merge_ordered_unique("root.l", j(c.b), j(c.c), j(c.p), rule)), c.expected) << c.b;
  }
}

}  // namespace
}  // namespace tev::merge::strategies
