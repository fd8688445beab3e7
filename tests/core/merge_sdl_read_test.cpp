/*
 * Checks read_sdl_document, which turns JSON text into an SdlDocument whose schema holds a
 * version, a required list and a map from property name to a PropertyDef made of a value type and
 * a merge strategy. Each record may be written either as an object or as a positional array, and
 * unknown members are skipped. The success cases pin every parsed field. A table of malformed
 * inputs pins each exact error text with its line and column. A last test pins the nesting limit.
 * The helpers wrap one property "p" in a fixed prefix so that the columns in expected errors stay
 * predictable.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/merge/sdl_read.h"

namespace tev::merge {
namespace {

// The text of a failed read, or "ok".
std::string read_error(const std::string& text) {
  // Folding both outcomes into one string lets the error table compare whole messages, position
  // included, with a single EXPECT_EQ.
  auto document = read_sdl_document(text);
  return document.ok() ? "ok" : document.error().text();
}

// A document with one property "p" defined by `def`.
std::string with_property(const std::string& def) {
  // The prefix is 43 characters long, so def starts at column 44, and with_property("5")
  // accordingly fails at column 44.
  return R"({"schema":{"version":"1","properties":{"p":)" + def + "}}}";
}

// A document with one property "p" whose strategy is `strategy`.
std::string with_strategy(const std::string& strategy) {
  // This adds 24 more characters, so the strategy starts at column 68, and an empty array there
  // ends at column 69, as the table expects.
  return with_property(R"({"type":"array","merge":)" + strategy + "}");
}

TEST(SdlReadTest, ReadsEveryForm) {
  // One document exercises every accepted shape: an identity with a member its mode does not use,
  // "nodes" defined twice, an array-form property and strategy with trailing fields left out, a
  // type written as a single-key object with a null unit value, explicit nulls, and unknown
  // members at several levels.
  auto document = read_sdl_document(R"({
    "schema": {
      "version": "2",
      "required": ["a", "b"],
      "properties": {
        "tags": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "primitive_value", "key": "id"}}},
        "nodes": {"type": "array", "merge": {"type": "edge_list", "identity": {"key": "id", "mode": "key"},
                                            "source_key": "from", "target_key": "to"}},
        "plain": ["object", ["deep_merge"]],
        "named": {"type": {"number": null}, "merge": {"type": {"atomic": null}, "identity": null,
                                                     "source_key": null, "target_key": null, "extra": [1]}},
        "listed": {"type": "array", "merge": ["ordered_unique", ["key", "uid"], "s"]},
        "nodes": {"type": "boolean", "merge": {"type": "replace"}}
      },
      "extra": {"anything": true}
    },
    "other": null
  })");
  ASSERT_TRUE(document.ok()) << document.error().text();
  const SdlSchemaBody& body = document->schema;
  EXPECT_EQ(body.version, "2");
  EXPECT_EQ(body.required, (std::vector<std::string>{"a", "b"}));
  // The count is five, not six, because the second "nodes" replaces the first instead of adding an
  // entry or failing, unlike a repeated field name, which the Errors table shows is rejected.
  ASSERT_EQ(body.properties.size(), 5u);

  const PropertyDef& tags = body.properties.at("tags");
  EXPECT_EQ(tags.type, PropertyType::Array);
  EXPECT_EQ(tags.merge.type, MergeStrategyType::SetUnion);
  // The "key" member is dropped for primitive_value mode, so this rule equals a bare
  // primitive_value() rule.
  EXPECT_EQ(tags.merge.identity, IdentityRule::primitive_value());

  const PropertyDef& nodes = body.properties.at("nodes");  // the later definition
  EXPECT_EQ(nodes.type, PropertyType::Boolean);
  EXPECT_EQ(nodes.merge.type, MergeStrategyType::Replace);
  // Nothing from the first edge_list definition survives; the later definition is taken whole, not
  // merged.
  EXPECT_FALSE(nodes.merge.identity);

  const PropertyDef& plain = body.properties.at("plain");
  EXPECT_EQ(plain.type, PropertyType::Object);
  EXPECT_EQ(plain.merge.type, MergeStrategyType::DeepMerge);
  // ["deep_merge"] supplies only the first of the four strategy positions, and the absent ones
  // read as empty optionals.
  EXPECT_FALSE(plain.merge.identity || plain.merge.source_key || plain.merge.target_key);

  const PropertyDef& named = body.properties.at("named");
  EXPECT_EQ(named.type, PropertyType::Number);
  EXPECT_EQ(named.merge.type, MergeStrategyType::Atomic);
  // Explicit nulls read the same as absent fields, and the unknown "extra" member is ignored.
  EXPECT_FALSE(named.merge.identity || named.merge.source_key || named.merge.target_key);

  const PropertyDef& listed = body.properties.at("listed");
  EXPECT_EQ(listed.merge.type, MergeStrategyType::OrderedUnique);
  // In array form the identity is [mode, key], here ["key","uid"].
  EXPECT_EQ(listed.merge.identity, IdentityRule::by_key("uid"));
  EXPECT_EQ(listed.merge.source_key, "s");
  // The third position is source_key; the fourth is left out, so target_key stays empty.
  EXPECT_FALSE(listed.merge.target_key);

  // An object-form edge_list strategy, read through with_strategy, with both edge keys present.
  auto edges = read_sdl_document(with_strategy(R"({"type":"edge_list","identity":{"key":"id","mode":"key"},)"
                                               R"("source_key":"from","target_key":"to"})"));
  ASSERT_TRUE(edges.ok());
  const MergeStrategyDef& edge = edges->schema.properties.at("p").merge;
  EXPECT_EQ(edge.identity, IdentityRule::by_key("id"));
  EXPECT_EQ(edge.source_key, "from");
  EXPECT_EQ(edge.target_key, "to");

  // required may be omitted and then reads as empty; properties must be present but may be empty.
  auto minimal = read_sdl_document(R"({"schema":{"version":"1","properties":{}}})");
  ASSERT_TRUE(minimal.ok());
  EXPECT_TRUE(minimal->schema.required.empty());
  EXPECT_TRUE(minimal->schema.properties.empty());
  // The whole document in array form: the outer array holds the schema body, which is itself
  // [version, required, properties].
  EXPECT_TRUE(read_sdl_document(R"([["1",[],{}]])").ok());
  // An identity array holding only the mode is enough for primitive_value, which takes no key.
  EXPECT_TRUE(read_sdl_document(with_property(R"(["array",["set_union",["primitive_value"]]])")).ok());
}

TEST(SdlReadTest, Errors) {
  // The shared tail of every unknown-strategy message, listing the six strategy names in order.
  const std::string one_of =
      "expected one of `replace`, `deep_merge`, `atomic`, `ordered_unique`, `set_union`, `edge_list`";
  struct Case {
    std::string text;
    std::string error;
  };
  // The cases move from the document inward: schema body, property, strategy, identity, then
  // trailing text and a multi-line input. Repeated field names fail with "duplicate field". Too
  // many elements in the schema body or strategy arrays give "trailing characters". A strategy
  // type that is a number, null or array fails at column 76, where the value begins, while a
  // single-key object form needs a null unit value.
  const Case cases[] = {
      {"{}", "missing field `schema` at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected struct SdlDocument at line 1 column 4"},
      {"[]", "invalid length 0, expected struct SdlDocument with 1 element at line 1 column 2"},
      {R"({"schema":1})", "invalid type: integer `1`, expected struct SdlSchemaBody at line 1 column 11"},
      {R"({"schema":{}})", "missing field `version` at line 1 column 12"},
      {R"({"schema":{"properties":{}}})", "missing field `version` at line 1 column 27"},
      {R"({"schema":{"version":"1"}})", "missing field `properties` at line 1 column 25"},
      {R"({"schema":["1"]})", "invalid length 2, expected struct SdlSchemaBody with 3 elements at line 1 column 15"},
      {R"({"schema":["1",[],{},4]})", "trailing characters at line 1 column 22"},
      {R"({"schema":{"version":1,"properties":{}}})",
       "invalid type: integer `1`, expected a string at line 1 column 22"},
      {R"({"schema":{"version":"1","required":"a","properties":{}}})",
       "invalid type: string \"a\", expected a sequence at line 1 column 39"},
      {R"({"schema":{"version":"1","required":[true],"properties":{}}})",
       "invalid type: boolean `true`, expected a string at line 1 column 41"},
      {R"({"schema":{"version":"1","properties":[]}})",
       "invalid type: sequence, expected a map at line 1 column 38"},
      {R"({"schema":{"version":"1","properties":{}},"schema":1})", "duplicate field `schema` at line 1 column 50"},
      {R"({"schema":{"version":"1","version":"2","properties":{}}})", "duplicate field `version` at line 1 column 34"},
      {with_property(R"({"type":"array"})"), "missing field `merge` at line 1 column 59"},
      {with_property(R"({"merge":{"type":"atomic"}})"), "missing field `type` at line 1 column 70"},
      {with_property("[]"), "invalid length 0, expected struct PropertyDef with 2 elements at line 1 column 45"},
      {with_property(R"(["array"])"), "invalid length 1, expected struct PropertyDef with 2 elements at line 1 column 52"},
      {with_property("5"), "invalid type: integer `5`, expected struct PropertyDef at line 1 column 44"},
      {with_property(R"({"type":"Array","merge":{"type":"atomic"}})"),
       "unknown variant `Array`, expected one of `string`, `number`, `boolean`, `object`, `array` at line 1 column 58"},
      {with_strategy(R"({"type":"Atomic"})"), "unknown variant `Atomic`, " + one_of + " at line 1 column 83"},
      {with_strategy(R"({"type":3})"), "expected value at line 1 column 76"},
      {with_strategy(R"({"type":null})"), "expected value at line 1 column 76"},
      {with_strategy(R"({"type":["atomic"]})"), "expected value at line 1 column 76"},
      {with_strategy(R"({"type":{"atomic":1}})"), "invalid type: integer `1`, expected unit at line 1 column 86"},
      {with_strategy(R"({"identity":null})"), "missing field `type` at line 1 column 84"},
      {with_strategy("[]"), "invalid length 0, expected struct MergeStrategyDef with 4 elements at line 1 column 69"},
      {with_strategy(R"(["atomic",null,null,null,null])"), "trailing characters at line 1 column 93"},
      {with_strategy(R"({"type":"atomic","source_key":5})"),
       "invalid type: integer `5`, expected a string at line 1 column 98"},
      {with_strategy(R"({"type":"atomic","identity":{"key":"id"}})"), "missing field `mode` at line 1 column 107"},
      {with_strategy(R"({"type":"atomic","identity":[]})"), "missing field `mode` at line 1 column 97"},
      {with_strategy(R"({"type":"atomic","identity":{"mode":"key","mode":"key"}})"),
       "duplicate field `mode` at line 1 column 115"},
      {with_strategy(R"({"type":"atomic","identity":{"mode":"Key"}})"),
       "unknown variant `Key`, expected `primitive_value` or `key` at line 1 column 108"},
      {with_strategy(R"({"type":"atomic","identity":{"mode":1}})"),
       "invalid type: integer `1`, expected variant identifier at line 1 column 104"},
      {with_strategy(R"({"type":"atomic","identity":"key"})"),
       "invalid type: string \"key\", expected internally tagged enum IdentityRule at line 1 column 100"},
      {with_strategy(R"({"type":"atomic","identity":{"mode":"key"}})"), "missing field `key` at line 1 column 109"},
      {with_strategy(R"({"type":"atomic","identity":{"key":"a","mode":"key","key":"b"}})"),
       "duplicate field `key` at line 1 column 129"},
      {with_strategy(R"({"type":"atomic","identity":{"mode":"key","key":7}})"),
       "invalid type: integer `7`, expected a string at line 1 column 117"},
      {with_strategy(R"({"type":"atomic","identity":["key"]})"),
       "invalid length 0, expected struct variant IdentityRule::Key with 1 element at line 1 column 102"},
      {with_strategy(R"({"type":"atomic","identity":["key",null]})"),
       "invalid type: null, expected a string at line 1 column 107"},
      {with_strategy(R"({"type":"atomic","identity":["key","a","b"]})"),
       "invalid length 2, expected 1 element in sequence at line 1 column 110"},
      {with_strategy(R"({"type":"atomic","identity":["primitive_value","a"]})"),
       "invalid length 1, expected 0 elements in sequence at line 1 column 118"},
      {R"({"schema":{"version":"1","properties":{}}} x)", "trailing characters at line 1 column 44"},
      {"{\"schema\":{\"version\":\"1\",\n\"properties\":{\"p\":{}}}}", "missing field `type` at line 2 column 20"},
  };
  // Streaming c.text makes a failing case show its input.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// Records nest at most 127 arrays and objects deep; skipped members may nest deeper.
TEST(SdlReadTest, NestingLimit) {
  // This puts depth-6 empty arrays under an identity member "x" that the rule does not use. Unlike
  // the skipped top-level member below, that member still counts toward the limit, so nested(127)
  // is accepted and nested(128) is not.
  auto nested = [](int depth) {
    // The document, "schema", "properties", "p", "merge" and "identity" open six levels.
    std::string inner(depth - 6, '[');
    inner += std::string(depth - 6, ']');
    return with_strategy(R"({"type":"set_union","identity":{"mode":"primitive_value","x":)" + inner + "}}");
  };
  EXPECT_EQ(read_error(nested(127)), "ok");
  // Only the message prefix is pinned: rfind with start position 0 can match only at the
  // beginning, so the reported column is left free.
  EXPECT_EQ(read_error(nested(128)).rfind("recursion limit exceeded at line 1 column ", 0), 0u);
  // An unknown top-level member nested 5000 levels deep, far past 127, is still accepted.
  std::string skipped = R"({"schema":{"version":"1","properties":{}},"deep":)" + std::string(5000, '[') +
                        std::string(5000, ']') + "}";
  EXPECT_EQ(read_error(skipped), "ok");
}

}  // namespace
}  // namespace tev::merge
