/*
 * Checks parsing of dotted and bracketed path text into key and identity segments, along with the
 * exact error text for malformed paths. It also checks build_path_map, which flattens a document
 * into entries sorted by the bytes of their path text. Array elements are named by position, or by
 * identity when the schema gives the property a list strategy with an identity rule. reference_map
 * restates the flattening rules directly and is compared with the real map on random documents.
 * The last tests cover adding under a prefix and walking the sorted union of several maps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/merge/canonical_path.h"
#include "core/merge/json_object.h"
#include "core/merge/path_map.h"
#include "tests/core/support/merge_support.h"

namespace tev::merge {
namespace {

using testing::Def;
using testing::j;
using testing::random_value;
using testing::schema;
using testing::w;

// Turns each parsed segment back into text, so cases compare as plain strings: key segments appear
// bare and identity segments in brackets.
std::vector<std::string> segment_texts(const CanonicalPath& path) {
  std::vector<std::string> out;
  for (const PathSegment& segment : path.segments()) out.push_back(segment.to_string());
  return out;
}

TEST(CanonicalPathTest, ParsesSegments) {
  struct Case {
    const char* text;
    std::vector<std::string> segments;
  };
  // A dot before a bracket is optional and a trailing dot is dropped. A ']' outside brackets is an
  // ordinary key character. Inside brackets, everything up to the first ']' is the identity,
  // including '.' and '['.
  const Case cases[] = {
      {"a.b", {"a", "b"}},
      {"a[x]", {"a", "[x]"}},
      {"a.[x]", {"a", "[x]"}},
      {"a[x].b", {"a", "[x]", "b"}},
      {"[x]", {"[x]"}},
      {"a]b", {"a]b"}},
      {"a[x.y]", {"a", "[x.y]"}},
      {"a[x[y]", {"a", "[x[y]"}},
      {"a.", {"a"}},
      {"a[x].", {"a", "[x]"}},
      {"a[x].[y]", {"a", "[x]", "[y]"}},
  };
  for (const Case& c : cases) {
    auto parsed = CanonicalPath::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(segment_texts(*parsed), c.segments) << c.text;
  }
  // Digits in brackets still parse as an identity segment, not as a position.
  auto parsed = CanonicalPath::parse("k[7]");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->segments()[0], PathSegment::key("k"));
  EXPECT_EQ(parsed->segments()[1], PathSegment::identity("7"));
}

TEST(CanonicalPathTest, RefusesMalformedPaths) {
  struct Case {
    const char* text;
    const char* message;
  };
  // After ']' only '.' or the end may follow, so two brackets in a row are refused. The last case
  // shows that the message quotes the whole UTF-8 character after ']', not just its first byte.
  const Case cases[] = {
      {"", "path cannot be empty"},
      {".", "invalid path syntax '.': empty key segment"},
      {"a..b", "invalid path syntax 'a..b': empty key segment"},
      {"a[", "invalid path syntax 'a[': unclosed bracket"},
      {"a[]", "invalid path syntax 'a[]': empty identity in brackets"},
      {"a[x]b", "invalid path syntax 'a[x]b': expected '.' or end after ']', got 'b'"},
      {"a[x][y]", "invalid path syntax 'a[x][y]': expected '.' or end after ']', got '['"},
      {"m[0][0]", "invalid path syntax 'm[0][0]': expected '.' or end after ']', got '['"},
      {"a[x]\xC3\xA9", "invalid path syntax 'a[x]\xC3\xA9': expected '.' or end after ']', got '\xC3\xA9'"},
  };
  for (const Case& c : cases) {
    auto parsed = CanonicalPath::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message);
  }
  // The empty path has its own error kind, apart from syntax errors.
  EXPECT_EQ(CanonicalPath::parse("").error().kind, PathError::Kind::Empty);
}

// Writes each entry as its path text, '=', and the compact JSON of the value it points at.
std::vector<std::string> entries_of(const PathMap& map) {
  std::vector<std::string> out;
  for (const PathEntry& entry : map.entries()) out.push_back(path_text(entry.steps) + "=" + w(*entry.value));
  return out;
}

TEST(PathMapTest, FlattensDocuments) {
  struct Case {
    const char* name;
    std::vector<Def> defs;
    const char* document;
    std::vector<std::string> entries;
  };
  const IdentityRule by_id = IdentityRule::by_key("id");
  // Only scalars and array elements get entries, so empty objects and arrays vanish. An array gets
  // its own entry only under a list strategy with an identity rule; Atomic keeps it positional.
  // Primitive identities use a string's text unquoted, so 1 and "1" collide and the later one
  // stands. Key identities take only string members inside objects and skip everything else.
  // Entries sort by bytes: '-' < '.' < '0' < '[', so "a-" < "a.x" < "a0[0]", and "[10]" < "[1]"
  // because '0' sorts before ']'.
  const Case cases[] = {
      {"only scalars get entries", {}, R"({"a": {"b": 1, "c": []}, "d": {}})", {"a.b=1"}},
      {"arrays without definition by position",
       {},
       R"({"list": [{"x": 1}]})",
       {"list[0]={\"x\":1}", "list[0].x=1"}},
      {"primitive identities",
       {{"tags", MergeStrategyType::SetUnion, IdentityRule::primitive_value()}},
       R"({"tags": ["a", 2, null, [1], 1.5, true]})",
       {"tags=[\"a\",2,null,[1],1.5,true]", "tags[1.5]=1.5", "tags[2]=2", "tags[[1]]=[1]", "tags[a]=\"a\"",
        "tags[null]=null", "tags[true]=true"}},
      {"key identities enter string-keyed objects only",
       {{"nodes", MergeStrategyType::EdgeList, by_id}},
       R"({"nodes": [{"id": "k1", "w": 1}, {"w": 2}, {"id": 7}, 3]})",
       {"nodes=[{\"id\":\"k1\",\"w\":1},{\"w\":2},{\"id\":7},3]", "nodes[k1]={\"id\":\"k1\",\"w\":1}",
        "nodes[k1].id=\"k1\"", "nodes[k1].w=1"}},
      {"list strategy without identity goes by position",
       {{"nodes", MergeStrategyType::EdgeList}},
       R"({"nodes": [{"w": 2}]})",
       {"nodes[0]={\"w\":2}", "nodes[0].w=2"}},
      {"whole-value strategy goes by position",
       {{"tags", MergeStrategyType::Atomic, IdentityRule::primitive_value()}},
       R"({"tags": ["a"]})",
       {"tags[0]=\"a\""}},
      {"top-level scalar", {}, "5", {"=5"}},
      {"top-level array", {}, "[true, \"x\"]", {"[0]=true", "[1]=\"x\""}},
      {"top-level array with a definition",
       {{"", MergeStrategyType::SetUnion, IdentityRule::primitive_value()}},
       "[\"x\"]",
       {"=[\"x\"]", "[x]=\"x\""}},
      {"nested arrays", {}, R"({"m": [[1, 2]]})", {"m[0]=[1,2]", "m[0][0]=1", "m[0][1]=2"}},
      {"later identity wins, earlier children stay",
       {{"l", MergeStrategyType::SetUnion, by_id}},
       R"({"l": [{"id": "a", "x": 1}, {"id": "a", "y": 2}]})",
       {"l=[{\"id\":\"a\",\"x\":1},{\"id\":\"a\",\"y\":2}]", "l[a]={\"id\":\"a\",\"y\":2}", "l[a].id=\"a\"",
        "l[a].x=1", "l[a].y=2"}},
      {"number and string share an identity",
       {{"l", MergeStrategyType::OrderedUnique, IdentityRule::primitive_value()}},
       R"({"l": [1, "1"]})",
       {"l=[1,\"1\"]", "l[1]=\"1\""}},
      {"keys are not escaped", {}, R"({"a.b": {"[c]": 1}})", {"a.b.[c]=1"}},
      {"keys sorting below the separators", {}, R"({"a": {"x": 1}, "a-": 2, "a0": [3]})",
       {"a-=2", "a.x=1", "a0[0]=3"}},
      {"places that share a text stay apart, in document order", {},
       R"({"a.b": 1, "a": {"b": 2}, "c": {"d": 3}, "c.d": 4})", {"a.b=1", "a.b=2", "c.d=3", "c.d=4"}},
      {"positions in byte order", {}, "[0,1,2,3,4,5,6,7,8,9,10,11]",
       {"[0]=0", "[10]=10", "[11]=11", "[1]=1", "[2]=2", "[3]=3", "[4]=4", "[5]=5", "[6]=6", "[7]=7", "[8]=8",
        "[9]=9"}},
  };
  for (const Case& c : cases) {
    SdlDocument document = schema(c.defs);
    Value value = j(c.document);
    EXPECT_EQ(entries_of(build_path_map(value, document)), c.entries) << c.name;
  }
}

TEST(PathMapTest, EveryPositionOnceInByteOrder) {
  SdlDocument document = schema({});
  // The sizes sit on both sides of each change in digit count (9/10/11, 99/100/101). Requiring
  // exactly n entries, each findable by its text, with strictly increasing neighbours, shows that
  // every position appears once in byte order.
  for (size_t n : {1u, 9u, 10u, 11u, 99u, 100u, 101u, 1000u, 1234u}) {
    Value array = Value::array();
    for (size_t i = 0; i < n; ++i) array.push_back(i);
    PathMap map = build_path_map(array, document);
    ASSERT_EQ(map.entries().size(), n);
    for (size_t i = 0; i < n; ++i) {
      const Value* value = map.find("[" + std::to_string(i) + "]");
      ASSERT_NE(value, nullptr) << n << " " << i;
      EXPECT_EQ(value->get<size_t>(), i);
      if (i > 0) {
        EXPECT_LT(path_text(map.entries()[i - 1].steps), path_text(map.entries()[i].steps));
      }
    }
  }
}

// The flattening rules written out plainly: each place named by its steps, entered in
// document order, the last entry of a place standing; then sorted by text.
struct ReferenceEntry {
  // The path text the real map would print for this place.
  std::string text;
  std::string steps;  // one line per step: its kind and text
  // Compact JSON of the value stored at this place.
  std::string value;
};

// Builds the expected entries recursively. Objects add no entry of their own; each member is
// visited with its key joined by '.', or with no dot at the root. A scalar is inserted under its
// path. An array under a list strategy with an identity gets an entry itself, then each element
// under its identity, and only key-identified elements are walked into. Any other array gives each
// element a positional entry and walks into it.
void reference_map(const Value& value, const SdlDocument& document, const std::string& prefix,
                   const std::string& steps, std::vector<ReferenceEntry>& out) {
  auto insert = [&](const std::string& text, const std::string& at, const Value& v) {
    // Dropping any earlier entry with the same steps makes the last write win for a place.
    // Children of an earlier duplicate keep their own steps and survive, as in "later identity
    // wins, earlier children stay". Places that share a text but differ in steps are both kept.
    std::erase_if(out, [&](const ReferenceEntry& entry) { return entry.steps == at; });
    out.push_back({text, at, w(v)});
  };
  if (value.is_object()) {
    for (const auto& [member_key, member] : value.items()) {
      std::string key(member_key);
      reference_map(member, document, prefix.empty() ? key : prefix + "." + key, steps + "k" + key + "\n", out);
    }
    return;
  }
  if (!value.is_array()) {
    insert(prefix, steps, value);
    return;
  }
  const PropertyDef* def = document.find_property(prefix);
  // The identity rule only counts under a list strategy; the Atomic case shows that whole-value
  // strategies fall through to positions.
  if (def && is_list_strategy(def->merge.type) && def->merge.identity) {
    insert(prefix, steps, value);
    for (const Value& item : value) {
      if (!def->merge.identity->is_key()) {
        // Strings use their raw text and everything else its compact JSON, so 1 and "1" both yield
        // the identity "1".
        std::string identity = item.is_string() ? std::string(item.get_ref<const Text&>()) : w(item);
        insert(prefix + "[" + identity + "]", steps + "i" + identity + "\n", item);
      } else if (const Value* name = item.is_object() ? find_member(item, def->merge.identity->key) : nullptr;
                 name && name->is_string()) {
        std::string identity(name->get_ref<const Text&>());
        insert(prefix + "[" + identity + "]", steps + "i" + identity + "\n", item);
        reference_map(item, document, prefix + "[" + identity + "]", steps + "i" + identity + "\n", out);
      }
    }
    return;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    std::string path = prefix + "[" + std::to_string(i) + "]";
    std::string at = steps + "p" + std::to_string(i) + "\n";
    insert(path, at, value[i]);
    reference_map(value[i], document, path, at, out);
  }
}

TEST(PathMapTest, MatchesThePlainRulesOnRandomDocuments) {
  // These three properties cover the three array treatments: identity by key, primitive identity,
  // and a list strategy without identity, which goes by position.
  SdlDocument document = schema({{"l", MergeStrategyType::SetUnion, IdentityRule::by_key("id")},
                                 {"a", MergeStrategyType::OrderedUnique, IdentityRule::primitive_value()},
                                 {"a0", MergeStrategyType::EdgeList}});
  // A fixed seed makes any failing document reproducible; its text is printed with the failure.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Value value = random_value(random, 0);
    std::vector<ReferenceEntry> expected;
    reference_map(value, document, "", "", expected);
    // A stable sort keeps document order among entries with the same text, which the real map must
    // match.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ReferenceEntry& a, const ReferenceEntry& b) { return a.text < b.text; });
    std::vector<std::string> expected_entries;
    for (const ReferenceEntry& entry : expected) expected_entries.push_back(entry.text + "=" + entry.value);
    ASSERT_EQ(entries_of(build_path_map(value, document)), expected_entries) << w(value);
  }
}

// Entries hold addresses into the flattened document, so they compare equal to the document's own
// elements. "a" is an array without a definition, so it has no entry of its own.
TEST(PathMapTest, EntriesPointIntoTheDocument) {
  SdlDocument document = schema({});
  Value value = j(R"({"a": [{"b": 1}]})");
  PathMap map = build_path_map(value, document);
  EXPECT_EQ(map.find("a[0]"), &value["a"][0]);
  EXPECT_EQ(map.find("a[0].b"), &value["a"][0]["b"]);
  EXPECT_EQ(map.find("a"), nullptr);
}

TEST(PathMapTest, AddsUnderAPrefix) {
  SdlDocument document = schema({});
  Value value = j(R"({"x": 1})");
  PathMap map;
  // Every entry's steps start with this prefix, so x is reported as "p.x".
  const PathStep prefix[] = {PathStep::key("p")};
  map.add(value, document, prefix);
  // Called after add and before the entries are read, as build_path_map does not show here.
  map.finish();
  EXPECT_EQ(entries_of(map), std::vector<std::string>{"p.x=1"});
}

TEST(PathMapTest, UnionIsSortedByBytes) {
  SdlDocument document = schema({});
  Value one = j(R"({"b": 1, "a": [0, 1]})");
  Value two = j(R"({"a": {"c": 1}, "b": 2})");
  PathMap first = build_path_map(one, document);
  PathMap second = build_path_map(two, document);
  // Each path appears once even when both maps hold it ("b"), and "a.c" sorts before "a[0]"
  // because '.' is below '['.
  EXPECT_EQ(path_union({&first, &second}), (std::vector<std::string>{"a.c", "a[0]", "a[1]", "b"}));
}

TEST(PathMapTest, UnionWalkGivesEachMapsValue) {
  SdlDocument document = schema({});
  Value one = j(R"({"a": 1, "b": 2})");
  Value two = j(R"({"b": 3, "c": 4})");
  PathMap first = build_path_map(one, document);
  PathMap second = build_path_map(two, document);
  std::vector<std::string> seen;
  // The callback runs once per union path, in byte order, with one pointer per map; a map that
  // lacks the path gives a null pointer, shown as "-".
  for_each_union_path<2>({&first, &second}, [&](const PathEntry& place, const auto& values) {
    seen.push_back(path_text(place.steps) + ":" + (values[0] ? w(*values[0]) : "-") + "," +
                   (values[1] ? w(*values[1]) : "-"));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a:1,-", "b:2,3", "c:-,4"}));
}

}  // namespace
}  // namespace tev::merge
