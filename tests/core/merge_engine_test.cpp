/*
 * Tests MergeEngine's three-way merge of base, current and proposed JSON documents under schema
 * definitions, along with the helpers it builds on: merge_missing, set_value_at_path,
 * find_item_by_identity and DocumentWriter. Table tests pin exact results and conflict lists.
 * Randomized tests have EditedDocuments edit one side; holds_edit then checks that the edit
 * survives the merge, and further checks confirm that every outcome is well formed and that
 * merging a document with itself returns it unchanged. Other tests cover call-scope allocation,
 * very long keys, untouched inputs, debug logging of failed writes, which paths the engine skips,
 * and how the writer follows earlier writes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_arena.h"
#include "core/log.h"
#include "core/merge/diff.h"
#include "core/merge/document_writer.h"
#include "core/merge/json_equal.h"
#include "core/merge/merge_engine.h"
#include "core/merge/normalization.h"
#include "tests/core/support/merge_support.h"

namespace tev::merge {
namespace {

using testing::Def;
using testing::j;
using testing::random_value;
using testing::schema;
using testing::Steps;
using testing::json_text;
using testing::w;

// Builds a fresh engine for the defs, merges once and renders the result as {"Merged": document}
// or {"Conflicts": [...]}.
std::string merge_text(const char* base, const char* current, const char* proposed, const std::vector<Def>& defs = {}) {
  return json_text(MergeEngine(schema(defs)).merge(j(base), j(current), j(proposed)));
}

// One table row: a name for the failure message, the schema definitions, the three inputs as JSON
// text and the expected rendered result.
struct MergeCase {
  const char* name;
  std::vector<Def> defs;
  const char* base;
  const char* current;
  const char* proposed;
  const char* expected;
};

TEST(MergeEngineTest, Table) {
  const IdentityRule by_id = IdentityRule::by_key("id");
  // Items of 'items' are told apart by their id member under SetUnion.
  const std::vector<Def> items_by_id = {{"items", MergeStrategyType::SetUnion, by_id}};
  // Merged members follow base's order and new ones are appended. A member one side omits is kept,
  // but null counts as a value. Different additions or changes on both sides are a value_mismatch.
  // In identity arrays, a base position whose key changes gives an identity_mutation, and keys
  // that are not strings show as '?'. Without a definition, array items are written through their
  // identity text, so a position whose text names no item, like root.items[0], gives a structural
  // conflict.
  const MergeCase cases[] = {
      {"equal documents keep base's order", {}, R"({"b": 1, "a": {"y": 2, "x": 1}})",
       R"({"a": {"x": 1, "y": 2}, "b": 1})", R"({"b": 1, "a": {"y": 2, "x": 1}})",
       R"({"Merged":{"b":1,"a":{"y":2,"x":1}}})"},
      {"a new member is appended", {}, R"({"b": 1, "a": 2})", R"({"x": "v", "a": 2, "b": 1})", R"({"b": 1, "a": 2})",
       R"({"Merged":{"b":1,"a":2,"x":"v"}})"},
      {"an omitted member is kept", {}, R"({"a": 1, "b": 2})", R"({"b": 2})", R"({"a": 1, "b": 3})",
       R"({"Merged":{"a":1,"b":3}})"},
      {"null is a change", {}, R"({"a": 1, "b": 2})", R"({"a": null, "b": 2})", R"({"a": 1, "b": 2})",
       R"({"Merged":{"a":null,"b":2}})"},
      {"both add equally", {}, R"({"a": 1})", R"({"a": 1, "n": "v"})", R"({"n": "v", "a": 1})",
       R"({"Merged":{"a":1,"n":"v"}})"},
      {"both add differently", {}, R"({"a": 1})", R"({"n": 1})", R"({"n": 2})",
       R"({"Conflicts":[{"path":"root.n","conflict_type":"value_mismatch","base":null,"current":1,"proposed":2}]})"},
      {"both change a member", {}, R"({"a": 1})", R"({"a": 2})", R"({"a": 3})",
       R"({"Conflicts":[{"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]})"},
      {"each side changes its own member", {}, R"({"a": {"x": 1, "y": 1}})", R"({"a": {"x": 2, "y": 1}})",
       R"({"a": {"x": 1, "y": 2}})", R"({"Merged":{"a":{"x":2,"y":2}}})"},
      {"a scalar turned object cannot be written into", {}, R"({"a": 1})", R"({"a": {"b": 2}})", R"({"a": 1})",
       R"({"Conflicts":[{"path":"root.a.b","conflict_type":"structural_conflict","base":null,"current":2,"proposed":null}]})"},
      {"an object turned array takes the array", {}, R"({"a": {"b": 1}})", R"({"a": [1]})", R"({"a": {"b": 1}})",
       R"({"Merged":{"a":[1]}})"},
      {"a scalar changes type", {}, R"({"a": "x"})", R"({"a": 5})", R"({"a": "x"})", R"({"Merged":{"a":5}})"},
      {"integer to float is a change", {}, R"({"a": 1})", R"({"a": 1})", R"({"a": 1.0})", R"({"Merged":{"a":1.0}})"},
      {"swapped key identities", items_by_id, R"({"items": [{"id": "a"}, {"id": "b"}]})",
       R"({"items": [{"id": "b"}, {"id": "a"}]})", R"({"items": [{"id": "a"}, {"id": "b"}]})",
       R"({"Conflicts":[{"path":"root.items[a]","conflict_type":"identity_mutation","base":{"id":"a"},"current":{"id":"b"},"proposed":{"id":"a"}}]})"},
      {"proposed removes an item", items_by_id, R"({"items": [{"id": "a"}, {"id": "b"}]})",
       R"({"items": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})", R"({"items": [{"id": "b"}]})",
       R"({"Conflicts":[{"path":"root.items[a]","conflict_type":"identity_mutation","base":{"id":"a"},"current":{"id":"a"},"proposed":{"id":"b"}}]})"},
      {"a numeric key shows as ?", items_by_id, R"({"items": [{"id": 1}]})", R"({"items": [{"id": 2}]})",
       R"({"items": [{"id": 1}]})",
       R"({"Conflicts":[{"path":"root.items[?]","conflict_type":"identity_mutation","base":{"id":1},"current":{"id":2},"proposed":{"id":1}}]})"},
      {"appends and edits pass the identity check", items_by_id, R"({"items": [{"id": "a", "v": 1}]})",
       R"({"items": [{"id": "a", "v": 2}, {"id": "c"}]})", R"({"items": [{"id": "a", "v": 1}, {"id": "b"}]})",
       R"({"Merged":{"items":[{"id":"a","v":2},{"id":"b"},{"id":"c"}]}})"},
      {"ordered_unique keeps appended order",
       {{"tags", MergeStrategyType::OrderedUnique, IdentityRule::primitive_value()}},
       R"({"tags": ["x", "y"]})", R"({"tags": ["x", "y", "z"]})", R"({"tags": ["w", "x"]})",
       R"({"Merged":{"tags":["x","y","z","w"]}})"},
      {"strings appended without definition are kept", {}, R"({"tags": ["a"]})", R"({"tags": ["a", "b"]})",
       R"({"tags": ["a"]})", R"({"Merged":{"tags":["a","b"]}})"},
      {"items by position are written by identity", {}, R"({"items": [{"name": "a"}]})",
       R"({"items": [{"name": "b"}]})", R"({"items": [{"name": "a"}]})",
       R"({"Conflicts":[{"path":"root.items[0].name","conflict_type":"structural_conflict","base":"a","current":"b","proposed":"a"}]})"},
      {"an item position that matches by accident", {}, R"({"items": [{"k": "0", "v": 1}]})",
       R"({"items": [{"k": "0", "v": 2}]})", R"({"items": [{"k": "0", "v": 1}]})",
       R"({"Merged":{"items":[{"k":"0","v":2}]}})"},
      {"a top-level member named root", {{"x", MergeStrategyType::DeepMerge}}, R"({"root": {"x": 1}})",
       R"({"root": {"x": 2}})", R"({"root": {"x": 3}})",
       R"({"Conflicts":[{"path":"root.x","conflict_type":"structural_conflict","base":1,"current":2,"proposed":3}]})"},
      {"a top-level member named root is written into it", {}, R"({"root": {"x": 1}, "x": 0})",
       R"({"root": {"x": 2}, "x": 0})", R"({"root": {"x": 1}, "x": 0})", R"({"Merged":{"root":{"x":2},"x":0}})"},
      {"scalar documents", {}, "1", "2", "1",
       R"({"Conflicts":[{"path":"root.","conflict_type":"structural_conflict","base":1,"current":2,"proposed":1}]})"},
      {"equal scalar documents", {}, "1", "1", "1", R"({"Merged":1})"},
      {"nested arrays cannot be written", {}, R"({"m": [[1, 2]]})", R"({"m": [[5, 2]]})", R"({"m": [[1, 2]]})",
       R"({"Conflicts":[{"path":"root.m[0][0]","conflict_type":"structural_conflict","base":1,"current":5,"proposed":1}]})"},
      {"conflicts in path order", {}, R"({"b": 1, "a": 1, "a_": {"x": 1}})", R"({"b": 2, "a": 2, "a_": {"x": 2}})",
       R"({"b": 3, "a": 3, "a_": {"x": 3}})",
       R"({"Conflicts":[{"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},)"
       R"({"path":"root.a_.x","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},)"
       R"({"path":"root.b","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]})"},
      {"strategy conflicts keep the strategy's order", items_by_id, R"({"items": []})",
       R"({"items": [{"id": "b", "v": 1}, {"id": "a", "v": 1}]})", R"({"items": [{"id": "a", "v": 2}, {"id": "b", "v": 2}]})",
       R"({"Conflicts":[{"path":"root.items[a]","conflict_type":"value_mismatch","base":null,"current":{"id":"a","v":1},"proposed":{"id":"a","v":2}},)"
       R"({"path":"root.items[b]","conflict_type":"value_mismatch","base":null,"current":{"id":"b","v":1},"proposed":{"id":"b","v":2}}]})"},
      {"a list strategy without identity merges its array as one value", {{"tags", MergeStrategyType::SetUnion}},
       R"({"tags": ["a"]})", R"({"tags": ["a", "b"]})", R"({"tags": ["c"]})",
       R"({"Conflicts":[{"path":"root.tags","conflict_type":"value_mismatch","base":["a"],"current":["a","b"],"proposed":["c"]}]})"},
      {"a list strategy's defaults apply to a non-array", {{"tags", MergeStrategyType::SetUnion}},
       R"({"tags": "x"})", R"({"tags": "y"})", R"({"tags": "x"})", R"({"Merged":{"tags":[]}})"},
      {"an edge list defaults to the key id", {{"edges", MergeStrategyType::EdgeList}}, R"({"edges": null})",
       R"({"edges": 1})", R"({"edges": 2})", R"({"Merged":{"edges":[]}})"},
      {"deep merge on a top-level array item", {{"[0]", MergeStrategyType::DeepMerge}},
       R"([{"id": "0", "x": 1, "y": 1}])", R"([{"id": "0", "x": 2, "y": 1}])", R"([{"id": "0", "x": 1, "y": 1}])",
       R"({"Merged":[{"id":"0","x":2,"y":1}]})"},
  };
  // Each row builds its own engine, so no definition carries over from one row to the next.
  for (const MergeCase& c : cases) EXPECT_EQ(merge_text(c.base, c.current, c.proposed, c.defs), c.expected) << c.name;
}

// Changes the path walk alone cannot carry: each must reach the result or a conflict.
TEST(MergeEngineTest, NoChangeIsDropped) {
  // When one side replaces or reshapes an array, or a position's text names a different item, the
  // array is merged as one value. Example: in a [{"x":"1"},{"x":"0"}] the position 1 reads as text
  // '1', which finds item 0 through its x, so current's whole array is taken; if both sides change
  // it differently, the conflict sits at root.a.
  const MergeCase cases[] = {
      {"an item removed by proposed", {}, R"({"l": ["a", "b"]})", R"({"l": ["a", "b"]})", R"({"l": ["b"]})",
       R"({"Merged":{"l":["b"]}})"},
      {"both change the array alike", {}, R"({"l": [1]})", R"({"l": [2]})", R"({"l": [2]})", R"({"Merged":{"l":[2]}})"},
      {"an array replaced by null", {}, R"({"l": [1]})", R"({"l": null})", R"({"l": [1]})", R"({"Merged":{"l":null}})"},
      {"an array replaced by a scalar on the other side", {}, R"({"l": "s"})", R"({"l": "s"})", R"({"l": ["a"]})",
       R"({"Merged":{"l":["a"]}})"},
      {"an empty array added", {}, R"({"a": 1})", R"({"a": 1, "l": []})", R"({"a": 1})", R"({"Merged":{"a":1,"l":[]}})"},
      {"an object item turned scalar", {}, R"({"l": [{"k": "a"}]})", R"({"l": ["k"]})", R"({"l": [{"k": "a"}]})",
       R"({"Merged":{"l":["k"]}})"},
      {"an object replaced by an empty array", {}, R"({"a": {"b": 1}})", R"({"a": []})", R"({"a": {"b": 1}})",
       R"({"Merged":{"a":[]}})"},
      {"a list strategy without identity on object items", {{"l", MergeStrategyType::OrderedUnique}},
       R"({"l": [{"k": 1}]})", R"({"l": [{"k": 1}]})", R"({"l": [{"k": 2}]})", R"({"Merged":{"l":[{"k":2}]}})"},
      {"a whole-value definition on an array", {{"l", MergeStrategyType::DeepMerge}}, R"({"l": [1]})", R"({"l": [1, 2]})",
       R"({"l": [1]})", R"({"Merged":{"l":[1,2]}})"},
      {"an array inside an item by position is written by identity", {}, R"({"l": [{"t": ["a"]}]})",
       R"({"l": [{"t": ["a", "b"]}]})", R"({"l": [{"t": ["a"]}]})",
       R"({"Conflicts":[{"path":"root.l[0].t","conflict_type":"structural_conflict","base":["a"],"current":["a","b"],"proposed":["a"]}]})"},
      {"keys that sort between an array and its items", {}, R"({"t": {"k": 1}, "t!": ["x"], "u": 1})",
       R"({"t": ["b"], "t!": ["x", "y"], "u": 1})", R"({"t": {"k": 1}, "t!": ["x"], "u": 2})",
       R"({"Merged":{"t":["b"],"t!":["x","y"],"u":2}})"},
      {"array conflicts come in path order", {}, R"({"a": 1, "l": ["x"], "m": 1})", R"({"a": 2, "l": ["y"], "m": 2})",
       R"({"a": 3, "l": ["z"], "m": 3})",
       R"({"Conflicts":[{"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},)"
       R"({"path":"root.l","conflict_type":"value_mismatch","base":["x"],"current":["y"],"proposed":["z"]},)"
       R"({"path":"root.m","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]})"},
      {"items without a key merge the array as one value", {{"l", MergeStrategyType::SetUnion, IdentityRule::by_key("id")}},
       R"({"l": [{"id": "a"}]})", R"({"l": [{"id": "a"}, {"v": 1}]})", R"({"l": [{"id": "a"}, {"id": null}]})",
       R"({"Conflicts":[{"path":"root.l","conflict_type":"value_mismatch","base":[{"id":"a"}],"current":[{"id":"a"},{"v":1}],"proposed":[{"id":"a"},{"id":null}]}]})"},
      {"both sides replace an object by null", {}, R"({"a": {"x": 1}})", R"({"a": null})", R"({"a": null})",
       R"({"Conflicts":[{"path":"root.a.x","conflict_type":"structural_conflict","base":1,"current":null,"proposed":null}]})"},
      {"a conflict of a top-level identity array is reported once",
       {{"", MergeStrategyType::SetUnion, IdentityRule::by_key("id")}}, R"([{"id": "a", "v": 1}])",
       R"([{"id": "a", "v": 2}])", R"([{"id": "a", "v": 3}])",
       R"({"Conflicts":[{"path":"root.[a]","conflict_type":"value_mismatch","base":{"id":"a","v":1},"current":{"id":"a","v":2},"proposed":{"id":"a","v":3}}]})"},
      {"a position's text names another object item", {}, R"({"a": [{"x": "1"}, {"x": "0"}]})",
       R"({"a": [{"x": "1"}, {"x": "5"}]})", R"({"a": [{"x": "1"}, {"x": "0"}]})",
       R"({"Merged":{"a":[{"x":"1"},{"x":"5"}]}})"},
      {"a position's text names another item on both sides", {}, R"({"a": [{"x": "1"}, {"x": "0"}]})",
       R"({"a": [{"x": "1"}, {"x": "5"}]})", R"({"a": [{"x": "2"}, {"x": "0"}]})",
       R"({"Conflicts":[{"path":"root.a","conflict_type":"value_mismatch","base":[{"x":"1"},{"x":"0"}],"current":[{"x":"1"},{"x":"5"}],"proposed":[{"x":"2"},{"x":"0"}]}]})"},
      {"a position's text names a scalar item", {}, R"({"a": [1, {"x": 0}]})", R"({"a": [1, {"x": 5}]})",
       R"({"a": [1, {"x": 0}]})", R"({"Merged":{"a":[1,{"x":5}]}})"},
      {"a position's text names another top-level item", {}, "[1, 0]", "[1, 5]", "[1, 0]", R"({"Merged":[1,5]})"},
      {"a top-level item appended where its position names another", {}, "[1]", "[1, 2]", "[1]",
       R"({"Merged":[1,2]})"},
      {"a top-level item appended", {}, R"(["a"])", R"(["a", "b"])", R"(["a"])", R"({"Merged":["a","b"]})"},
      {"a top-level item removed", {}, R"(["0"])", R"(["0"])", "[]", R"({"Merged":[]})"},
      {"a top-level array replaced by an object", {}, "[1]", "{}", "[1]", R"({"Merged":{}})"},
      {"a top-level array whose position names another item on both sides", {}, "[1, 0]", "[1, 5]", "[2, 0]",
       R"({"Conflicts":[{"path":"root.","conflict_type":"value_mismatch","base":[1,0],"current":[1,5],"proposed":[2,0]}]})"},
      {"an array by position inside a top-level item", {}, R"([{"id": "0", "t": [{"x": "1"}, {"x": "0"}]}])",
       R"([{"id": "0", "t": [{"x": "1"}, {"x": "5"}]}])", R"([{"id": "0", "t": [{"x": "1"}, {"x": "0"}]}])",
       R"({"Merged":[{"id":"0","t":[{"x":"1"},{"x":"5"}]}]})"},
      {"only the array whose item was misplaced merges whole", {},
       R"({"a": [{"x": "1"}, {"x": "0"}], "b": [{"k": "0", "v": 1}]})",
       R"({"a": [{"x": "1"}, {"x": "5"}], "b": [{"k": "0", "v": 1}]})",
       R"({"a": [{"x": "1"}, {"x": "0"}], "b": [{"k": "0", "v": 2}]})",
       R"({"Merged":{"a":[{"x":"1"},{"x":"5"}],"b":[{"k":"0","v":2}]}})"},
  };
  for (const MergeCase& c : cases) EXPECT_EQ(merge_text(c.base, c.current, c.proposed, c.defs), c.expected) << c.name;
}

// Writes find items by identity text; where that text finds the item at its own position,
// each side's changes are merged item by item as before.
TEST(MergeEngineTest, PositionsThatFindTheirOwnItemsMergeItemByItem) {
  // In the middle row, the text '1' would first find item 0 through its x. But the write to a[0].x
  // sorts first and sets that x to '2', so a[1] then finds item 1 itself and both changes merge.
  // In the last row, '1' names no item among "a" and "b".
  const MergeCase cases[] = {
      {"top-level items changed by each side", {}, "[0, 1, 2]", "[5, 1, 2]", "[0, 1, 7]", R"({"Merged":[5,1,7]})"},
      {"an earlier write leaves no other item named", {},
       R"({"a": [{"k": "0", "x": "1"}, {"k": "1", "y": 0}]})", R"({"a": [{"k": "0", "x": "1"}, {"k": "1", "y": 5}]})",
       R"({"a": [{"k": "0", "x": "2"}, {"k": "1", "y": 0}]})",
       R"({"Merged":{"a":[{"k":"0","x":"2"},{"k":"1","y":5}]}})"},
      {"no item named at all stays a structural conflict", {}, R"(["a", "b"])", R"(["a", "c"])", R"(["a", "b"])",
       R"({"Conflicts":[{"path":"root.[1]","conflict_type":"structural_conflict","base":"b","current":"c","proposed":"b"}]})"},
  };
  for (const MergeCase& c : cases) EXPECT_EQ(merge_text(c.base, c.current, c.proposed, c.defs), c.expected) << c.name;
}

// Documents built from letters, texts that read as item positions, numbers and objects
// that always hold a member, where one side edits base and the other leaves it alone: a
// merge that succeeds must give exactly the edited side (with the members it omitted
// filled in from base), whatever the edits and whichever side made them. Punctuated
// documents draw their keys and texts from ".", "[", "]" and letters, empty ones
// included, so that different places share one path text.
class EditedDocuments {
 public:
  // A fixed seed fixes every draw, so a failing round repeats exactly; punctuated picks which
  // alphabets keys and texts come from.
  EditedDocuments(unsigned seed, bool punctuated) : random_(seed), punctuated_(punctuated) {}

  // Plain keys come from three letters so members often collide; punctuated keys may be empty or
  // hold path syntax.
  std::string key() { return punctuated_ ? punctuated("ab.[]") : keys[random_() % 3]; }

  // Up to depth 2 a number, text, object or array may be drawn; deeper, only a number or a text,
  // which bounds the nesting. Numbers run from 1 to 3, and arrays hold zero to three items.
  Value value(int depth) {
    switch (depth > 2 ? random_() % 2 : random_() % 4) {
      case 0: return static_cast<int>(random_() % 3) + 1;
      case 1: return punctuated_ ? punctuated("x01.[]") : texts[random_() % 5];
      case 2: {
        Value object = Value::object();
        // A key drawn twice overwrites its member, so an object may end with fewer than its draws
        // but never with none.
        for (unsigned n = random_() % 3 + 1; n > 0; --n) object[Text(key())] = value(depth + 1);
        return object;
      }
      default: {
        Value array = Value::array();
        for (unsigned n = random_() % 4; n > 0; --n) array.push_back(value(depth + 1));
        return array;
      }
    }
  }

  // A few edits anywhere below the top-level object: replace a value, add or drop a
  // member, insert or drop an item. Only the first may replace a value by null: the
  // merge takes a null where base has nothing for no change at all.
  Value edited(const Value& base) {
    Value out = base;
    // One time in four the first edit may write a null; then zero to two more edits follow that
    // never do.
    if (random_() % 4 == 0) edit(out, 0, true);
    for (unsigned n = random_() % 3; n > 0; --n) edit(out, 0, false);
    return out;
  }

 private:
  // Walks down from the value given: at each level it either acts here or descends into a random
  // member or item. A scalar or an empty container forces acting here. At the top level a
  // replacement descends instead, so the document keeps base's kind, and an empty top-level array
  // can only gain an item.
  void edit(Value& at, int depth, bool to_null) {
    bool here = random_() % 3 == 0 || !at.is_structured() || at.empty();
    // A top-level array may have lost all its items: it can only take new ones.
    bool replaces = (to_null || random_() % 4 == 0 || !at.is_structured()) && !(depth == 0 && at.empty());
    if (!here || (depth == 0 && replaces)) {
      if (at.is_object()) {
        auto it = at.begin();
        // Object members are picked by advancing an iterator a random number of steps.
        std::advance(it, random_() % at.size());
        return edit(*it, depth + 1, to_null);
      }
      return edit(at[random_() % at.size()], depth + 1, to_null);
    }
    bool drops = random_() % 2;
    if (replaces) {
      // A replacement is drawn at this depth, so deep places receive only scalars.
      at = to_null ? Value() : value(depth);
    } else if (at.is_object()) {
      Text name(key());
      // A member is dropped only while more than one remains, so no object ends empty; otherwise
      // the drawn name is set, adding or replacing a member.
      if (drops && at.size() > 1) at.erase(name);
      else at[name] = value(depth + 1);
    } else if (drops && !at.empty()) {
      // Arrays, unlike objects, may lose their last item.
      at.erase(at.begin() + random_() % at.size());
    } else {
      // Insert positions run up to size, so appending is one of the choices.
      at.insert(at.begin() + random_() % (at.size() + 1), value(depth + 1));
    }
  }

  // Up to three characters of `alphabet`, none at all included.
  std::string punctuated(std::string_view alphabet) {
    std::string out;
    for (unsigned n = random_() % 4; n > 0; --n) out += alphabet[random_() % alphabet.size()];
    return out;
  }

  static constexpr const char* keys[] = {"a", "b", "c"};
  static constexpr const char* texts[] = {"x", "y", "z", "0", "1"};
  std::mt19937 random_;
  bool punctuated_;
};

// A list strategy turns any value that is not an array into an array: such rounds say
// nothing about lost changes. Definitions name places by the text of their keys.
bool list_strategy_meets_non_array(const std::vector<Def>& defs, const Value& value,
                                   const std::string& path = "") {
  // Checks the definitions for this path first, then recurses only into object members, building
  // dotted paths; arrays are never entered, so definitions on item paths never match here.
  for (const Def& def : defs)
    if (is_list_strategy(def.type) && def.path == path && !value.is_array()) return true;
  if (!value.is_object()) return false;
  for (const auto& [member_key, member] : value.items()) {
    std::string key(member_key);
    // At the top the path is empty, so paths read 'a', then 'a.b', with no leading dot.
    if (list_strategy_meets_non_array(defs, member, path.empty() ? key : path + "." + key)) return true;
  }
  return false;
}

// Inside an array entered by position, the members of an item are merged path by path,
// so one that the edit dropped comes out as null; everything else must be the edit.
bool holds_edit(const Value& merged, const Value& edit, bool in_array = false) {
  if (merged.is_object() && edit.is_object()) {
    for (const auto& [key, value] : edit.items())
      if (!merged.contains(key) || !holds_edit(merged[key], value, in_array)) return false;
    for (const auto& [key, value] : merged.items())
      if (!edit.contains(key) && !(in_array && value.is_null())) return false;
    return true;
  }
  if (merged.is_array() && edit.is_array()) {
    // Arrays must match in length; their items are compared with in_array set, so from here down
    // dropped members may show as null.
    if (merged.size() != edit.size()) return false;
    for (size_t i = 0; i < edit.size(); ++i)
      if (!holds_edit(merged[i], edit[i], true)) return false;
    return true;
  }
  // Scalars, and any pair of different kinds, fall to json_equal.
  return json_equal(merged, edit);
}

TEST(MergeEngineTest, AChangeOfOneSideIsNeverLost) {
  const MergeStrategyType types[] = {MergeStrategyType::Replace,       MergeStrategyType::DeepMerge,
                                     MergeStrategyType::Atomic,        MergeStrategyType::OrderedUnique,
                                     MergeStrategyType::SetUnion,      MergeStrategyType::EdgeList};
  // Paths lie where plain keys a, b and c can reach, so definitions often apply; no identity rule
  // is given.
  const char* paths[] = {"a", "b", "a.b", "c.a"};
  for (bool punctuated : {false, true}) {
    // The document generator and this round generator both have fixed seeds, so every run draws
    // the same rounds.
    EditedDocuments documents(17, punctuated);
    std::mt19937 random(5);
    int merged = 0;
    for (int round = 0; round < 20000; ++round) {
      std::vector<Def> defs;
      for (unsigned n = random() % 3; n > 0; --n) defs.push_back({paths[random() % 4], types[random() % 6]});
      MergeEngine engine(schema(defs));
      // One round in four uses a top-level array, its items drawn at depth 1.
      bool top_level_array = random() % 4 == 0;
      Value base = top_level_array ? Value::array() : Value::object();
      for (unsigned n = random() % 3 + 1; n > 0; --n) {
        if (top_level_array) base.push_back(documents.value(1));
        else base[Text(punctuated ? documents.key() : std::string(1, 'a' + random() % 3))] = documents.value(1);
      }
      Value side = documents.edited(base);
      // Rounds where a list strategy would turn a non-array into an array are skipped, since that
      // conversion alone differs from the edit.
      if (list_strategy_meets_non_array(defs, base) || list_strategy_meets_non_array(defs, side)) continue;
      bool current_edits = random() % 2;
      // The edit goes to current or proposed at random, and the other side equals base.
      MergeResult result = current_edits ? engine.merge(base, side, base) : engine.merge(base, base, side);
      // Conflicts are allowed; only successful merges are checked.
      if (!result.is_merged()) continue;
      ++merged;
      // The edited side may omit members that base has; merge_missing fills them in from base, as
      // the merge keeps them.
      Value expected = merge_missing(base, side);
      ASSERT_TRUE(holds_edit(result.document(), expected))
          << "base " << w(base) << (current_edits ? " current " : " proposed ") << w(side) << " merged "
          << w(result.document());
    }
    // More than half of the 20000 rounds must merge, so conflicts and skips cannot pass the check
    // by themselves.
    EXPECT_GT(merged, 10000) << (punctuated ? "punctuated" : "plain");
  }
}

// Any documents under any strategies: every outcome is well formed, and a document
// merged with itself on all sides comes back unchanged.
TEST(MergeEngineTest, RandomDocumentsUnderEveryStrategy) {
  const MergeStrategyType types[] = {MergeStrategyType::Replace,       MergeStrategyType::DeepMerge,
                                     MergeStrategyType::Atomic,        MergeStrategyType::OrderedUnique,
                                     MergeStrategyType::SetUnion,      MergeStrategyType::EdgeList};
  const std::optional<IdentityRule> rules[] = {std::nullopt, IdentityRule::primitive_value(), IdentityRule::by_key("id"),
                                               IdentityRule::by_key("a")};
  // Paths include the root '', a top-level item '[0]', an item path 'l[a]' and the near miss 'a0'.
  const char* paths[] = {"", "a", "l", "[0]", "a0", "l[a]", "b.a"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Def> defs;
    for (unsigned n = random() % 4; n > 0; --n)
      defs.push_back({paths[random() % 7], types[random() % 6], rules[random() % 4]});
    MergeEngine engine(schema(defs));
    Value base = random_value(random);
    // One time in three a side equals base, so unchanged sides are common.
    Value current = random() % 3 ? random_value(random) : base;
    Value proposed = random() % 3 ? random_value(random) : base;
    MergeResult result = engine.merge(base, current, proposed);
    if (result.is_merged()) {
      EXPECT_FALSE(w(result.document()).empty());
    } else {
      for (const Conflict& conflict : result.conflict_list()) {
        // Every conflict path starts with 'root.', and TypeMismatch is never produced.
        EXPECT_EQ(conflict.path.rfind("root.", 0), 0u) << conflict.path;
        EXPECT_NE(conflict.conflict_type, ConflictType::TypeMismatch);
      }
    }
    // Merging a document with itself must succeed and give back base's exact text, member order
    // included.
    MergeResult same = engine.merge(base, base, base);
    ASSERT_TRUE(same.is_merged()) << w(base);
    EXPECT_EQ(w(same.document()), w(base));
    // Between equal documents only nulls are reported, as removed.
    SdlDocument document = schema(defs);
    for (const diff::Change& change : diff::diff(base, base, document).changes) {
      EXPECT_EQ(change.op, diff::ChangeOp::Removed) << change.path;
      EXPECT_TRUE(change.old_value->is_null()) << change.path;
    }
    // Any diff renders as a JSON object that starts with its changes list.
    EXPECT_EQ(json_text(diff::diff(base, current, document)).rfind("{\"changes\":[", 0), 0u);
  }
}

// Documents read and merged inside call scopes, one after another as repeated calls do,
// live in the thread's kept region: the texts are those of the same work on the heap.
TEST(MergeEngineTest, InsideCallScopesAnswersAsOnTheHeap) {
  const MergeStrategyType types[] = {MergeStrategyType::DeepMerge, MergeStrategyType::SetUnion,
                                     MergeStrategyType::EdgeList, MergeStrategyType::OrderedUnique};
  std::mt19937 random(23);
  for (int round = 0; round < 500; ++round) {
    const std::vector<Def> defs = {{"l", types[random() % 4], IdentityRule::by_key("id")}};
    SdlDocument document = schema(defs);
    MergeEngine engine(schema(defs));
    // Inputs are kept as text so each run parses fresh values of its own.
    std::string texts[3];
    for (std::string& text : texts) text = w(random_value(random));
    auto merge_and_diff = [&] {
      Value sides[3];
      for (int i = 0; i < 3; ++i) sides[i] = j(texts[i]);
      // Merge and diff output are joined in one string, so a difference in either one fails the
      // comparison.
      return json_text(engine.merge(sides[0], sides[1], sides[2])) + json_text(diff::diff(sides[0], sides[2], document));
    };
    // The first run, made before any CallScope exists, is the heap reference.
    std::string on_heap = merge_and_diff();
    // The scope lives to the end of this loop body, so only the second run happens inside it; each
    // round opens a new one.
    CallScope scope;
    EXPECT_EQ(merge_and_diff(), on_heap) << texts[0] << " " << texts[1] << " " << texts[2];
  }
}

// A key may hold any number of dots: it names one member all the same, written as one.
TEST(MergeEngineTest, AKeyOfManyDotsIsOneMember) {
  // The key grows to 200001 characters holding 100000 dots.
  std::string key = "k";
  for (int i = 0; i < 100000; ++i) key += ".k";
  Value current = Value::object();
  current[Text(key)] = 1;
  // Only current adds the member, so the merge must take it whole, as one key.
  MergeResult result = MergeEngine(schema({})).merge(j("{}"), current, j("{}"));
  ASSERT_TRUE(result.is_merged());
  EXPECT_EQ(w(result.document()), w(current));
}

TEST(MergeEngineTest, InputsAreLeftUnchanged) {
  Value base = j(R"({"a": 1, "l": [{"id": "x"}]})");
  Value current = j(R"({"l": [{"id": "x"}, {"id": "y"}]})");
  Value proposed = j(R"({"a": 2})");
  // Each side changes a different member, so the merge takes a from proposed and the longer l from
  // current.
  MergeEngine engine(schema({{"l", MergeStrategyType::OrderedUnique, IdentityRule::by_key("id")}}));
  MergeResult result = engine.merge(base, current, proposed);
  ASSERT_TRUE(result.is_merged());
  EXPECT_EQ(w(result.document()), R"({"a":2,"l":[{"id":"x"},{"id":"y"}]})");
  // After the merge, each input still writes out as its original text.
  EXPECT_EQ(w(base), R"({"a":1,"l":[{"id":"x"}]})");
  EXPECT_EQ(w(current), R"({"l":[{"id":"x"},{"id":"y"}]})");
  EXPECT_EQ(w(proposed), R"({"a":2})");
}

std::vector<std::string> logged;
// Collects each event as 'target | message' in logged, which each test clears first.
void record(const log::Event& event) {
  std::string line(event.target);
  line += " | ";
  line += event.message;
  logged.push_back(line);
}

TEST(MergeEngineTest, FailedWritesAreLoggedAtDebug) {
  logged.clear();
  // The sink is installed only around the merge and removed right after, so no other test logs
  // here.
  log::set_sink(record);
  // A changed scalar root forces a write at the empty path, which fails, is logged and ends as a
  // conflict.
  MergeResult result = MergeEngine(schema({})).merge(j("1"), j("2"), j("1"));
  log::set_sink(nullptr);
  EXPECT_FALSE(result.is_merged());
  EXPECT_EQ(logged, std::vector<std::string>{"tev_core::merge::merge_engine | merge_engine: failed to set value at "
                                             "path '': invalid path '': path cannot be empty"});

  // A walk repeated for an array merged whole logs its failures once.
  logged.clear();
  log::set_sink(record);
  // Array a is merged whole because position 1's text '1' finds item 0, so the path walk runs
  // again; the failing write at m[0][0] must still be logged only once.
  result = MergeEngine(schema({})).merge(j(R"({"a": [{"x": "1"}, {"x": "0"}], "m": [[1]]})"),
                                         j(R"({"a": [{"x": "1"}, {"x": "5"}], "m": [[2]]})"),
                                         j(R"({"a": [{"x": "1"}, {"x": "0"}], "m": [[1]]})"));
  log::set_sink(nullptr);
  EXPECT_FALSE(result.is_merged());
  EXPECT_EQ(logged, std::vector<std::string>{"tev_core::merge::merge_engine | merge_engine: failed to set value at "
                                             "path 'm[0][0]': invalid path 'm[0][0]': invalid path syntax 'm[0][0]': "
                                             "expected '.' or end after ']', got '['"});
}

TEST(MergeEngineTest, SkipsItemPaths) {
  MergeEngine engine(schema({{"l", MergeStrategyType::SetUnion, IdentityRule::by_key("id")},
                             {"a.[x].b", MergeStrategyType::OrderedUnique}}));
  struct Case {
    const char* path;
    bool skipped;
  };
  // Under the SetUnion identity array l, l[k] and its members are skipped, as is a[x].b[y], whose
  // array a definition names 'a.[x].b'. other[0] is skipped while other[0].v is not, and neither
  // top-level [0] paths nor m[0][0] are.
  const Case cases[] = {
      {"l", false},       {"l[k]", true},      {"l[k].v", true},   {"other[0]", true}, {"other[0].v", false},
      {"[0]", false},     {"[0].v", false},    {"a[x].b[y]", true}, {"a[x].c[y].d", false},
      {"m[0][0]", false}, {"x.y", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.is_identity_array_subpath(c.path), c.skipped) << c.path;
}

TEST(NormalizationTest, MergeMissing) {
  struct Case {
    const char* base;
    const char* side;
    const char* expected;
  };
  // Members the side lacks are filled in from base, recursively in objects, after the side's own
  // members. Arrays, nulls, scalars and a change of kind come from the side as they are.
  const Case cases[] = {
      {R"({"a": 1, "b": 2})", R"({"b": 3})", R"({"b":3,"a":1})"},
      {R"({"a": {"x": 1, "y": 2}})", R"({"a": {"y": 3}, "c": 4})", R"({"a":{"y":3,"x":1},"c":4})"},
      {R"({"a": [1, 2]})", R"({"a": [3]})", R"({"a":[3]})"},
      {R"({"a": 1})", R"({"a": null})", R"({"a":null})"},
      {R"({"a": {"x": 1}})", R"({"a": 5})", R"({"a":5})"},
      {R"({"a": 1})", "[1]", "[1]"},
      {"[1]", R"({"a": 1})", R"({"a":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(merge_missing(j(c.base), j(c.side))), c.expected) << c.side;
}

TEST(DocumentWriterTest, SetValueAtPath) {
  struct Case {
    const char* document;
    const char* path;
    const char* value;
    const char* expected;  // the document after the write, or the error text
  };
  // Missing key segments are created as objects. A bracket finds an item by its identity text, not
  // by index: l[v].k finds the object holding a member valued "v", and in [1.0, 1] the text '1'
  // finds the second item. A top-level array is entered by a leading bracket. The error rows show
  // the message for each kind of failure.
  const Case cases[] = {
      {R"({"a": 1, "b": 2})", "a", "3", R"({"a":3,"b":2})"},
      {R"({"a": 1})", "n", "3", R"({"a":1,"n":3})"},
      {R"({"a": 1})", "x.y.z", "3", R"({"a":1,"x":{"y":{"z":3}}})"},
      {R"({"l": [true, 1, "s", {"k": "v"}]})", "l[v].k", "\"w\"", R"({"l":[true,1,"s",{"k":"w"}]})"},
      {R"({"l": [true, 1, "s"]})", "l[1]", "2", R"({"l":[true,2,"s"]})"},
      {R"({"l": [true, 1, "s"]})", "l[true]", "false", R"({"l":[false,1,"s"]})"},
      {R"({"l": [1.0, 1]})", "l[1]", "7", R"({"l":[1.0,7]})"},
      {"[5]", "[5]", "6", "[6]"},
      {R"({"a": 1})", "", "1", "invalid path '': path cannot be empty"},
      {R"({"a": 1})", "a..b", "1", "invalid path 'a..b': invalid path syntax 'a..b': empty key segment"},
      {R"({"a": 1})", "a.b.c", "1", "cannot enter non-object at 'b'"},
      {R"({"a": 1})", "a.b", "1", "cannot set key 'b' on non-object"},
      {R"({"l": [null, [1]]})", "l[null]", "1", "identity 'null' not found in array"},
      {R"({"l": [null, [1]]})", "l[nope].x", "1", "identity 'nope' not found in array"},
      {R"({"l": {"0": 1}})", "l[0]", "1", "identity '0' not found in array"},
  };
  for (const Case& c : cases) {
    Value document = j(c.document);
    auto written = set_value_at_path(document, c.path, j(c.value));
    EXPECT_EQ(written.ok() ? w(document) : written.error(), c.expected) << c.document << " " << c.path;
  }
}

// Each key segment of a path is a level of the document, created when missing; a path
// deeper than the reader's nesting limit is refused before anything is created.
TEST(DocumentWriterTest, NestsNoDeeperThanTheReaderReads) {
  // Builds 'k.k...k' with the given number of segments.
  auto path = [](int levels) {
    std::string out = "k";
    for (int i = 1; i < levels; ++i) out += ".k";
    return out;
  };
  Value document = j("{}");
  // 127 segments is the deepest accepted: 126 objects opened in the loop around the innermost
  // {"k":1}.
  ASSERT_TRUE(set_value_at_path(document, path(127), j("1")).ok());
  std::string expected;
  for (int i = 0; i < 126; ++i) expected += R"({"k":)";
  expected += R"({"k":1})" + std::string(126, '}');
  EXPECT_EQ(w(document), expected);

  Value untouched = j(R"({"a": 1})");
  // 128 segments is refused, and the document is left exactly as it was.
  auto refused = set_value_at_path(untouched, path(128), j("1"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "path nests deeper than 127 levels");
  EXPECT_EQ(w(untouched), R"({"a":1})");
}

TEST(DocumentWriterTest, FindItemByIdentity) {
  // Objects are found through a string member's value and scalars through their text, and the
  // first match wins: 'x' finds the object at 2 before the string at 3. Neither the nested [1] nor
  // the object's numeric n matches '1', and null matches nothing.
  Value list = j(R"([null, [1], {"n": 1, "s": "x"}, "x", 2, false])");
  EXPECT_EQ(find_item_by_identity(list, "x"), &list[2]);
  EXPECT_EQ(find_item_by_identity(list, "2"), &list[4]);
  EXPECT_EQ(find_item_by_identity(list, "false"), &list[5]);
  EXPECT_EQ(find_item_by_identity(list, "1"), nullptr);
  EXPECT_EQ(find_item_by_identity(list, "null"), nullptr);
  Value scalar = j("\"x\"");
  // A value that is not an array finds nothing.
  EXPECT_EQ(find_item_by_identity(scalar, "x"), nullptr);
}

// In arrays named by position, an identity text that finds an item elsewhere is no write.
TEST(DocumentWriterTest, PositionsNameTheirOwnItems) {
  struct Case {
    const char* path;
    const char* expected;  // the document after the write, or the error text
    const char* misplaced_in;
  };
  // Only l counts as entered by position. There, l[1]'s text '1' finds item 0 through its x, so
  // the write is refused and l is recorded as misplaced. l[2] finds item 2 by its k and writes. In
  // m, '1' finds the string at index 0, which cannot take a key.
  const Case cases[] = {
      {"l[1].x", "identity '1' found at another position in array", "l"},
      {"l[1]", "identity '1' found at another position in array", "l"},
      {"l[2].x", R"({"l":[{"x":"1"},{"x":"0"},{"k":"2","x":9}],"m":["1",{"x":"0"}]})", nullptr},
      {"l[3].x", "identity '3' not found in array", nullptr},
      {"l[x].x", "identity 'x' not found in array", nullptr},
      {"m[1].x", "cannot set key 'x' on non-object", nullptr},
  };
  // Renders the array the writer last recorded as misplaced, or nullopt when there is none.
  auto misplaced_text = [](const DocumentWriter& writer) {
    return writer.misplaced_in() ? std::optional<std::string>(path_text(*writer.misplaced_in())) : std::nullopt;
  };
  for (const Case& c : cases) {
    Value document = j(R"({"l": [{"x": "1"}, {"x": "0"}, {"k": "2"}], "m": ["1", {"x": "0"}]})");
    // The predicate receives the steps that lead to an array and says whether that array is
    // entered by position.
    DocumentWriter writer(document, [](StepSpan array) { return path_text(array) == "l"; });
    Steps path(c.path);  // outlives the write, as misplaced_in() views it
    auto written = writer.set(path, j("9"));
    EXPECT_EQ(written.ok() ? w(document) : written.error(), c.expected) << c.path;
    EXPECT_EQ(misplaced_text(writer), c.misplaced_in ? std::optional<std::string>(c.misplaced_in) : std::nullopt)
        << c.path;
  }
  Value top = j("[1, 0, 2]");
  // For a top-level array the predicate sees no steps; '[1]' finds the value 1 at index 0, so the
  // write is refused and the misplaced path is empty.
  DocumentWriter writer(top, [](StepSpan array) { return array.empty(); });
  Steps first("[1]");
  ASSERT_FALSE(writer.set(first, j("5")).ok());
  EXPECT_EQ(misplaced_text(writer), std::optional<std::string>(""));
  // A successful write at [2], whose text finds its own index, clears the recorded array.
  ASSERT_TRUE(writer.set(Steps("[2]"), j("5")).ok());
  EXPECT_EQ(misplaced_text(writer), std::nullopt);
  EXPECT_EQ(w(top), "[1,0,5]");
}

// Wide containers are indexed; the writes must land exactly where a scan would put them.
TEST(DocumentWriterTest, WideContainersFollowEarlierWrites) {
  Value document = Value::object();
  Value items = Value::array();
  // Forty items named n0 to n39 and forty members k0 to k39 make both containers wide.
  for (int i = 0; i < 40; ++i) items.push_back(j(R"({"name": "n)" + std::to_string(i) + R"("})"));
  document["items"] = items;
  Value wide = Value::object();
  for (int i = 0; i < 40; ++i) wide[Text("k" + std::to_string(i))] = i;
  document["wide"] = wide;

  DocumentWriter writer(document);
  // Item 5 is renamed n3, so two items now share that name; lookups must take the first one, item
  // 3, as a scan would.
  ASSERT_TRUE(writer.set(Steps("items[n5].name"), j("\"n3\"")).ok());
  ASSERT_TRUE(writer.set(Steps("items[n3].name"), j("\"zz\"")).ok());  // item 3, the first named n3
  ASSERT_TRUE(writer.set(Steps("items[n3].v"), j("1")).ok());          // now item 5
  ASSERT_TRUE(writer.set(Steps("items[zz].v"), j("2")).ok());          // item 3
  // Replacing item 7 whole names it n9, which now matches before item 9.
  ASSERT_TRUE(writer.set(Steps("items[n7]"), j(R"({"name": "n9"})")).ok());
  ASSERT_TRUE(writer.set(Steps("items[n9].v"), j("3")).ok());  // the replaced item 7
  // No item is named n7 any more, so this write fails.
  EXPECT_FALSE(writer.set(Steps("items[n7].v"), j("4")).ok());
  EXPECT_EQ(w(document["items"][3]), R"({"name":"zz","v":2})");
  EXPECT_EQ(w(document["items"][5]), R"({"name":"n3","v":1})");
  EXPECT_EQ(w(document["items"][7]), R"({"name":"n9","v":3})");
  EXPECT_EQ(w(document["items"][9]), R"({"name":"n9"})");

  // Writing an existing member keeps the count, a new member raises it to 41, and writing the new
  // one again replaces its value.
  ASSERT_TRUE(writer.set(Steps("wide.k20"), j("\"a\"")).ok());
  ASSERT_TRUE(writer.set(Steps("wide.new"), j("\"b\"")).ok());
  ASSERT_TRUE(writer.set(Steps("wide.new"), j("\"c\"")).ok());
  EXPECT_EQ(document["wide"].size(), 41u);
  EXPECT_EQ(w(document["wide"]["k20"]), "\"a\"");
  EXPECT_EQ(w(document["wide"]["new"]), "\"c\"");

  Value other = Value::object();
  for (int i = 0; i < 30; ++i) other[Text("o" + std::to_string(i))] = i;
  // Replacing the whole object must drop the old lookup: o3 is found in the new object, and k20,
  // gone from it, is added as a new member, giving 31.
  ASSERT_TRUE(writer.set(Steps("wide"), other).ok());
  ASSERT_TRUE(writer.set(Steps("wide.o3"), j("true")).ok());
  ASSERT_TRUE(writer.set(Steps("wide.k20"), j("false")).ok());
  EXPECT_EQ(document["wide"].size(), 31u);
  EXPECT_EQ(w(document["wide"]["o3"]), "true");
  EXPECT_EQ(w(document["wide"]["k20"]), "false");
}

}  // namespace
}  // namespace tev::merge
