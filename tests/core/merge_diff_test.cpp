/*
 * Tests diff::diff, which compares a base and a candidate JSON document under a schema and lists
 * the changes by path. A table covers equal documents, member order, nulls, integer against float,
 * arrays by position, type changes and scalar roots. Further tests show that an edge-list field
 * reports a change at the array, the item and the member, and that changes come sorted by their
 * path text in byte order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/merge/diff.h"
#include "tests/core/support/merge_support.h"

namespace tev::merge {
namespace {

using testing::Def;
using testing::j;
using testing::schema;
using testing::json_text;
using testing::w;

// Parses both texts, builds a schema from defs (none by default) and renders the result as JSON,
// so a whole change list compares as one string.
std::string diff_text(const char* base, const char* candidate, const std::vector<Def>& defs = {}) {
  return json_text(diff::diff(j(base), j(candidate), schema(defs)));
}

TEST(DiffTest, Table) {
  struct Case {
    const char* base;
    const char* candidate;
    const char* changes;
  };
  // A null in base is reported as removed even when the candidate holds the same null, while a
  // null that only the candidate adds is no change. Removing an empty object yields nothing. 1 and
  // 1.0 differ. A scalar root has the path 'root.'. An object turned array reports its removed
  // members and its added items.
  const Case cases[] = {
      {R"({"a": 1, "b": [true]})", R"({"a": 1, "b": [true]})", "[]"},
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", "[]"},
      {R"({"a": 1})", R"({"a": null})", R"([{"path":"root.a","op":"removed","old_value":1}])"},
      {R"({"a": null})", R"({"a": null})", R"([{"path":"root.a","op":"removed","old_value":null}])"},
      {R"({})", R"({"a": null})", "[]"},
      {R"({"a": null})", R"({"a": 1})", R"([{"path":"root.a","op":"modified","old_value":null,"new_value":1}])"},
      {R"({"a": 1})", R"({"a": 1.0})", R"([{"path":"root.a","op":"modified","old_value":1,"new_value":1.0}])"},
      {R"({"a": 1})", R"({})", R"([{"path":"root.a","op":"removed","old_value":1}])"},
      {R"({})", R"({"a": "x"})", R"([{"path":"root.a","op":"added","new_value":"x"}])"},
      {R"({"a": [1, 2]})", R"({"a": [2]})",
       R"([{"path":"root.a[0]","op":"modified","old_value":1,"new_value":2},)"
       R"({"path":"root.a[1]","op":"removed","old_value":2}])"},
      {R"({"a": {}})", R"({})", "[]"},
      {R"({"a": []})", R"({"a": [1]})", R"([{"path":"root.a[0]","op":"added","new_value":1}])"},
      {"1", "2", R"([{"path":"root.","op":"modified","old_value":1,"new_value":2}])"},
      {R"({"a": {"b": 1}, "z": 0})", R"({"a": [5], "z": 1})",
       R"([{"path":"root.a.b","op":"removed","old_value":1},{"path":"root.a[0]","op":"added","new_value":5},)"
       R"({"path":"root.z","op":"modified","old_value":0,"new_value":1}])"},
  };
  // Streaming base and candidate names the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(diff_text(c.base, c.candidate), std::string(R"({"changes":)") + c.changes + "}")
        << c.base << " -> " << c.candidate;
}

// Keyed by id under EdgeList, one changed member shows three times: as the whole array, as the
// item named by its key in brackets, and as the member under that item.
TEST(DiffTest, EdgeListItemsChangeAtEveryLevel) {
  std::vector<Def> defs = {{"nodes", MergeStrategyType::EdgeList, IdentityRule::by_key("id")}};
  EXPECT_EQ(diff_text(R"({"nodes": [{"id": "k1", "w": 1}]})", R"({"nodes": [{"id": "k1", "w": 2}]})", defs),
            R"({"changes":[)"
            R"({"path":"root.nodes","op":"modified","old_value":[{"id":"k1","w":1}],"new_value":[{"id":"k1","w":2}]},)"
            R"({"path":"root.nodes[k1]","op":"modified","old_value":{"id":"k1","w":1},"new_value":{"id":"k1","w":2}},)"
            R"({"path":"root.nodes[k1].w","op":"modified","old_value":1,"new_value":2}]})");
}

TEST(DiffTest, PathsInByteOrder) {
  // Array c holds 0 to 10 in base and 100 to 110 in the candidate, so all eleven items change;
  // only the candidate gains the sibling 'a_'.
  std::string base = "{\"a\": {\"b\": 0, \"c\": [";
  std::string candidate = base;
  for (int i = 0; i < 11; ++i) {
    base += (i ? "," : "") + std::to_string(i);
    candidate += (i ? "," : "") + std::to_string(i + 100);
  }
  base += "]}}";
  candidate += "]}, \"a_\": 1}";
  diff::DiffResult result = diff::diff(j(base), j(candidate), schema({}));
  std::vector<std::string> paths;
  for (const diff::Change& change : result.changes) paths.emplace_back(change.path);
  // Paths sort as text, not by index: '[10]' comes before '[1]' because '0' is below ']', and
  // 'root.a_' follows every 'root.a.' path because '.' is below '_'.
  EXPECT_EQ(paths, (std::vector<std::string>{"root.a.c[0]", "root.a.c[10]", "root.a.c[1]", "root.a.c[2]",
                                             "root.a.c[3]", "root.a.c[4]", "root.a.c[5]", "root.a.c[6]",
                                             "root.a.c[7]", "root.a.c[8]", "root.a.c[9]", "root.a_"}));
  // Byte order also puts 'root.a.b' before 'root.a[0]', since '.' is below '['.
  diff::DiffResult nested = diff::diff(j(R"({"a": {"b": 1}})"), j(R"({"a": [1]})"), schema({}));
  ASSERT_EQ(nested.changes.size(), 2u);
  EXPECT_EQ(nested.changes[0].path, "root.a.b");
  EXPECT_EQ(nested.changes[1].path, "root.a[0]");
}

}  // namespace
}  // namespace tev::merge
