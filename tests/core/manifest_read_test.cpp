/*
 * Tests the YAML manifest reader and the generic yaml::read_value. It checks the one-line error
 * messages with their member path and line and column. It checks the nesting depth and alias
 * replay budgets, the lenient and typed forms accepted for members, and how free-form values are
 * typed. Each test builds a text, reads it, and compares either the whole error message or the
 * fields of the result.
 */
#include "core/manifest_read.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/manifest.h"
#include "core/yaml_events.h"

namespace tev {
namespace {

using yaml::Value;

const std::string kHead = "id: a\nname: b\nentity_type: c\n";

// Makes `levels` opening brackets followed by as many closing ones; nested_lists(3) is "[[[]]]".
std::string nested_lists(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Each text fails with exactly this one-line description.
TEST(ManifestRead, ErrorTable) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1. "version: " is nine characters, so a value is reported at column 10, and
  // an empty value at column 9. For depth, bracket k after "  x: " sits at column 5 + k, so column
  // 132 is the 127th list. Counting the root and properties mappings, that list is at depth 129.
  // After "unknown: " column 137 is the 128th list, also depth 129.
  const Case cases[] = {
      {kHead + "version: \"1\"", "version: invalid type: string \"1\", expected u64 at line 4 column 10"},
      {kHead + "version:", "version: invalid type: unit value, expected u64 at line 4 column 9"},
      {kHead + "version: -1", "version: invalid value: integer `-1`, expected u64 at line 4 column 10"},
      {kHead + "version: 1.0", "version: invalid type: floating point `1.0`, expected u64 at line 4 column 10"},
      {kHead + "version: 18446744073709551616",
       "version: invalid type: integer `18446744073709551616` as u128, expected u64 at line 4 column 10"},
      {kHead + "version: !v 1", "version: invalid type: enum, expected u64 at line 4 column 10"},
      {kHead + "version: !!int '7'", "version: invalid type: string \"7\", expected u64 at line 4 column 10"},
      {kHead + "version: !!int \"7\"", "version: invalid type: string \"7\", expected u64 at line 4 column 10"},
      {kHead + "version: !!int |\n  7\n", "version: invalid type: string \"7\\n\", expected u64 at line 4 column 10"},
      {kHead + "version: !!int >-\n  7\n", "version: invalid type: string \"7\", expected u64 at line 4 column 10"},
      {kHead + "version: |-\n  7\n", "version: invalid type: string \"7\", expected u64 at line 4 column 10"},
      {kHead + "version: !!int 1.5", "version: invalid type: string \"1.5\", expected u64 at line 4 column 10"},
      {kHead + "version: !!int -1", "version: invalid value: integer `-1`, expected u64 at line 4 column 10"},
      {kHead + "version: !!int |-\n  -1\n", "version: invalid value: integer `-1`, expected u64 at line 4 column 10"},
      {kHead + "version: !!str 7", "version: invalid type: string \"7\", expected u64 at line 4 column 10"},
      {kHead + "version: !!bool x", "version: invalid type: string \"x\", expected u64 at line 4 column 10"},
      {kHead + "version: !!bool true", "version: invalid type: boolean `true`, expected u64 at line 4 column 10"},
      {kHead + "properties: {}\nproperties: {}", "duplicate field `properties`"},
      {kHead + "principals:\n  owners: []\n  owners: []", "principals: duplicate field `owners` at line 5 column 3"},
      {kHead + "...\n---\nid: x", "deserializing from YAML containing more than one document is not supported"},
      {kHead + "...\n@", "deserializing from YAML containing more than one document is not supported"},
      {"", "missing field `id`"},
      {"# only a comment\n", "missing field `id` at line 2 column 1"},
      {"---\n", "missing field `id` at line 2 column 1"},
      {"id: a", "missing field `name`"},
      {"id: a\nname: b", "missing field `entity_type`"},
      {"- a", "invalid type: sequence, expected struct Manifest"},
      {"abc", "invalid type: string \"abc\", expected struct Manifest"},
      {"42", "invalid type: integer `42`, expected struct Manifest"},
      {"'42'", "invalid type: string \"42\", expected struct Manifest"},
      {"{[a]: 1}", "invalid type: sequence, expected field identifier at line 1 column 2"},
      {"id: [a", "id: invalid type: sequence, expected a string at line 1 column 5"},
      {kHead + "properties: ~", "properties: invalid type: unit value, expected a map at line 4 column 13"},
      {kHead + "properties: [1]", "properties: invalid type: sequence, expected a map at line 4 column 13"},
      {kHead + "principals: 5", "principals: invalid type: integer `5`, expected struct Principal at line 4 column 13"},
      {kHead + "principals:\n  owners: a",
       "principals.owners: invalid type: string \"a\", expected a sequence at line 5 column 11"},
      {kHead + "principals:\n  owners: [a, {x: 1}]",
       "principals.owners[1]: invalid type: map, expected a string at line 5 column 15"},
      {kHead + "representations:\n  portrait: {format: png}",
       "representations.portrait: missing field `hash` at line 5 column 13"},
      {kHead + "representations:\n  portrait:\n    hash: h",
       "representations.portrait: missing field `format` at line 6 column 5"},
      {kHead + "provenance: !!null x", "provenance: invalid value: string \"x\", expected null at line 4 column 13"},
      {kHead + "provenance:\n  created_at: 2025-01-02",
       "provenance.created_at: premature end of input at line 5 column 15"},
      {kHead + "provenance:\n  created_at: 2025-02-30T00:00:00Z",
       "provenance.created_at: input is out of range at line 5 column 15"},
      {kHead + "provenance:\n  created_at: [2025]",
       "provenance.created_at: invalid type: sequence, expected an RFC 3339 formatted date and time string at line 5 "
       "column 15"},
      {kHead + "properties:\n  x: 18446744073709551616",
       "properties.x: invalid type: integer `18446744073709551616` as u128, expected any YAML value at line 5 column 6"},
      {kHead + "properties:\n  x: -9223372036854775809",
       "properties.x: invalid type: integer `-9223372036854775809` as i128, expected any YAML value at line 5 column 6"},
      {kHead + "properties:\n  x: {a: 1, a: 2}", "properties.x: duplicate entry with key \"a\" at line 5 column 6"},
      {kHead + "properties:\n  x: {\"a\\tb\": 1, \"a\\tb\": 2}",
       "properties.x: duplicate entry with key \"a\\tb\" at line 5 column 6"},
      {kHead + "properties:\n  x: {1: a, 0x1: b}", "properties.x: duplicate entry with key 1 at line 5 column 6"},
      {kHead + "properties:\n  x: {-2: a, -2: b}", "properties.x: duplicate entry with key -2 at line 5 column 6"},
      {kHead + "properties:\n  x: {1.5: a, 15e-1: b}", "properties.x: duplicate entry with key 1.5 at line 5 column 6"},
      {kHead + "properties:\n  x: {true: a, True: b}", "properties.x: duplicate entry with key `true` at line 5 column 6"},
      {kHead + "properties:\n  x: {~: a, null: b}", "properties.x: duplicate entry with null key at line 5 column 6"},
      {kHead + "properties:\n  x: {[1]: a, [1]: b}", "properties.x: duplicate entry in YAML map at line 5 column 6"},
      {kHead + "properties:\n  x: {!t a: 1, !t a: 2}", "properties.x: duplicate entry in YAML map at line 5 column 6"},
      {kHead + "properties:\n  x:\n    y: 1\n    y: 2", "properties.x: duplicate entry with key \"y\" at line 6 column 5"},
      {kHead + "properties:\n  x: ! 1", "properties.x: empty YAML tag is not allowed at line 5 column 6"},
      {kHead + "properties:\n  x: !!bool maybe",
       "properties.x: invalid value: string \"maybe\", expected a boolean at line 5 column 6"},
      {kHead + "properties:\n  x: !!int 1.5",
       "properties.x: invalid value: string \"1.5\", expected an integer at line 5 column 6"},
      {kHead + "properties:\n  x: !!float abc", "properties.x: invalid value: string \"abc\", expected a float at line 5 column 6"},
      {kHead + "properties:\n  x: !!null 0", "properties.x: invalid value: string \"0\", expected null at line 5 column 6"},
      {kHead + "properties:\n  x: [1, *nowhere]", "unknown anchor at line 5 column 10"},
      {kHead + "properties:\n  x: " + nested_lists(127), "recursion limit exceeded at line 5 column 132"},
      {kHead + "unknown: " + nested_lists(128), "recursion limit exceeded at line 4 column 137"},
      {kHead + "properties:\n  x: &a [*a]", "recursion limit exceeded at line 5 column 6"},
      {"id: a\nname: b\x01", "control characters are not allowed at position 13"},
      {"id: a\xFF", "invalid leading UTF-8 octet at position 5"},
      {kHead + "key: \"open", "found unexpected end of stream at line 4 column 11, while scanning a quoted scalar at line 4 column 6"},
      {"a: b\n  c: d", "mapping values are not allowed in this context at line 2 column 4"},
      {kHead + "properties: {a: 1", "did not find expected ',' or '}' at line 5 column 1, while parsing a flow mapping at line 4 column 13"},
  };
  // Every case must fail, and the message is compared whole, with its path prefix and position.
  for (const Case& c : cases) {
    auto m = read_manifest_yaml(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error().message, c.message) << c.text;
  }
}

// Empty input reads as an empty stream whatever holds it, a view without a data pointer
// (an empty vector's or span's) included.
TEST(ManifestRead, EmptyInputWithoutADataPointer) {
  const std::vector<char> no_bytes;
  // Both views have a null data pointer, which the next line asserts. Reading them must still
  // behave like reading "".
  for (std::string_view empty : {std::string_view(), std::string_view(no_bytes.data(), no_bytes.size())}) {
    ASSERT_EQ(empty.data(), nullptr);
    auto m = read_manifest_yaml(empty);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message, "missing field `id`");
    // Manifest::from_yaml wraps the same message with a prefix that names '<string>' as the
    // source.
    EXPECT_EQ(Manifest::from_yaml(empty).error().message(), "manifest parse error for '<string>': missing field `id`");
    auto value = yaml::read_value(empty);
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(*value, Value::null());
  }
}

TEST(ManifestRead, ConversionErrorBeforeASyntaxErrorWins) {
  auto m = read_manifest_yaml("id: [a, b]\nname: \"open");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message, "id: invalid type: sequence, expected a string at line 1 column 5");
}

// 126 lists plus the root and properties mappings give 128 levels, the deepest accepted; the table
// shows that one more level fails.
TEST(ManifestRead, NestingUpTo128LevelsIsAccepted) {
  auto m = read_manifest_yaml(kHead + "properties:\n  x: " + nested_lists(126));
  ASSERT_TRUE(m.ok()) << m.error().message;
  Value v = m->properties.at("x");
  int depth = 0;
  while (v.is_sequence() && !v.as_sequence().empty()) {
    Value inner = v.as_sequence()[0];
    v = std::move(inner);
    ++depth;
  }
  // The walk stops on the innermost list because it is empty, so 126 nested lists give 125 steps.
  EXPECT_EQ(depth, 125);
}

// Returns "" on success, so success and a specific failure can each be checked with one EXPECT_EQ.
std::string read_error(const std::string& text) {
  auto m = read_manifest_yaml(text);
  return m.ok() ? "" : m.error().message;
}

TEST(ManifestRead, AliasBombsFailFast) {
  // Nine levels of ten aliases each: 10^9 nodes when expanded.
  std::string laughs = kHead + "properties:\n  l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += "  l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    // Level i is a list of ten aliases to level i-1, so expanding l9 would yield 10^9 scalars.
    for (int j = 0; j < 10; ++j) laughs += (j ? ", *l" : "*l") + std::to_string(i - 1);
    laughs += "]\n";
  }
  // One wide node replayed a hundred thousand times: few aliases per event, so only the
  // bound on replayed events stops it.
  std::string wide = kHead + "properties:\n  big: &b [";
  for (int i = 0; i < 1000; ++i) wide += i ? ", x" : "x";
  wide += "]\n  many:\n";
  for (int i = 0; i < 100000; ++i) wide += "  - *b\n";
  // One long string replayed a few thousand times: few events, but half a gigabyte of text.
  std::string heavy = kHead + "properties:\n  big: &s " + std::string(256 * 1024, 'x') + "\n  many: [*s";
  for (int i = 1; i < 2000; ++i) heavy += ", *s";
  heavy += "]\n";
  // All three shapes report the same message with no position, whichever budget stops them.
  for (const std::string* text : {&laughs, &wide, &heavy}) EXPECT_EQ(read_error(*text), "repetition limit exceeded");
}

// A node of a thousand events (a sequence of 998 scalars) replayed `times` times.
std::string wide_node_replayed(int times) {
  // 998 scalars plus the sequence start and end make the thousand events that each alias replays.
  std::string text = kHead + "properties:\n  big: &b [x";
  for (int i = 1; i < 998; ++i) text += ", x";
  text += "]\n  many: [*b";
  for (int i = 1; i < times; ++i) text += ", *b";
  return text + "]\n";
}

// A scalar of one mebibyte replayed `times` times.
std::string long_scalar_replayed(int times) {
  // 1 << 20 bytes is one mebibyte, so `times` replays cost `times` MiB of scalar text.
  std::string text = kHead + "properties:\n  big: &s " + std::string(1 << 20, 'x') + "\n  many: [*s";
  for (int i = 1; i < times; ++i) text += ", *s";
  return text + "]\n";
}

// What an alias bomb costs is bounded: a small document replays at most 100,000 events and
// 16 MiB of scalar text, the last expansions within these budgets are read whole and the
// first beyond them refused.
TEST(ManifestRead, AliasReplaysStopAtTheirBudgets) {
  // 100 replays of 1000 events is exactly the 100,000-event budget and reads whole; 101 replays
  // need 101,000 and are refused.
  EXPECT_EQ(read_error(wide_node_replayed(100)), "");
  EXPECT_EQ(read_error(wide_node_replayed(101)), "repetition limit exceeded");
  // 16 replays reach exactly 16 MiB and are accepted; the 17th would exceed it.
  EXPECT_EQ(read_error(long_scalar_replayed(16)), "");
  EXPECT_EQ(read_error(long_scalar_replayed(17)), "repetition limit exceeded");
}

TEST(ManifestRead, DeepNestingFailsFastWhereverItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {kHead + "properties:\n  x: " + nested_lists(200000), "recursion limit exceeded at line 5 column 132"},
      {kHead + "unknown: " + nested_lists(200000), "recursion limit exceeded at line 4 column 137"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(read_error(text), message);
    // Loading stopped at the limit instead of going through all 200,000 levels.
    yaml::Parser parser(text);
    // Fewer than 200 events loaded out of 200,000 levels shows that loading itself stops at the
    // limit.
    EXPECT_LT(parser.first_document().events.size(), 200u);
  }
}

TEST(ManifestRead, LenientMembers) {
  // Accepts a comment, explicit "---" and "..." markers around a single document, an unknown
  // member, empty principals and properties, and a duplicate key inside references. Unlike a
  // duplicate top-level field or a duplicate inside a properties value, the duplicate in
  // references keeps the last entry.
  auto m = read_manifest_yaml(
      "# a comment\n---\nid: tev://r/character/x\nname: 42\nentity_type: character\nversion: 0x10\n"
      "extra: {whatever: [1, 2, {deep: true}]}\nproperties:\nprincipals:\nreferences: {b: 1, b: 2}\n...\n");
  ASSERT_TRUE(m.ok()) << m.error().message;
  // A plain 42 is still accepted where a string is expected and is kept as the text "42".
  EXPECT_EQ(m->name, "42");
  EXPECT_EQ(m->version, 16u);
  EXPECT_FALSE(m->principals.has_value());
  EXPECT_TRUE(m->properties.empty());
  EXPECT_EQ(m->references.at("b"), Value::unsigned_int(2));
  // The unknown member is not kept, so writing the manifest back leaves it out.
  EXPECT_EQ(m->to_yaml()->find("extra"), std::string::npos);
}

// The forms of `version` that are read as a number.
TEST(ManifestRead, VersionForms) {
  // Forms of version that are read as a number: hexadecimal, the !!int tag, an !!int block scalar
  // with its final newline stripped (up to the largest u64), and an alias to an anchor defined
  // earlier in another member.
  const std::pair<std::string, uint64_t> cases[] = {
      {"version: 7", 7},
      {"version: 0x10", 16},
      {"version: !!int 7", 7},
      {"version: !!int |-\n  7\n", 7},
      {"version: !!int |-\n  18446744073709551615\n", 18446744073709551615u},
      {"properties: {a: &v 3}\nversion: *v", 3},
  };
  for (const auto& [text, version] : cases) {
    auto m = read_manifest_yaml(kHead + text);
    ASSERT_TRUE(m.ok()) << text << ": " << m.error().message;
    EXPECT_EQ(m->version, version) << text;
  }
}

TEST(ManifestRead, MemberForms) {
  // Exercises each structured member. An alias repeats a whole representation, ~ makes an optional
  // field absent while the quoted 'null' stays a string, and seed and parameter values keep their
  // text as written (0042 stays "0042"). The timestamp is written with a space and an offset.
  auto m = read_manifest_yaml(kHead +
                              "version: !!int 7\n"
                              "principals: {}\n"
                              "representations:\n"
                              "  a: &rep {hash: h, format: png, uri: ~, tier: 'null'}\n"
                              "  b: *rep\n"
                              "provenance:\n"
                              "  seed: 0042\n"
                              "  model: !!null ~\n"
                              "  parameters: {steps: 30, on: yes}\n"
                              "  created_at: 2025-01-02 03:04:05+02:00\n");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->version, 7u);
  ASSERT_TRUE(m->principals.has_value());
  EXPECT_EQ(*m->principals, Principal{});
  EXPECT_EQ(m->representations.at("b"), m->representations.at("a"));
  EXPECT_FALSE(m->representations.at("a").uri.has_value());
  EXPECT_EQ(m->representations.at("a").tier, "null");
  EXPECT_EQ(m->provenance->seed, "0042");
  EXPECT_FALSE(m->provenance->model.has_value());
  EXPECT_EQ(m->provenance->parameters.at("steps"), "30");
  // The +02:00 offset is folded into UTC, so 03:04:05+02:00 becomes 01:04:05Z.
  EXPECT_EQ(format_timestamp(*m->provenance->created_at), "2025-01-02T01:04:05Z");
  auto text = m->to_yaml();
  // An empty principals mapping is written back with an explicit empty owners list.
  EXPECT_NE(text->find("principals:\n  owners: []\n"), std::string::npos);
  EXPECT_NE(text->find("  created_at: 2025-01-02T01:04:05Z\n"), std::string::npos);
}

TEST(ManifestRead, FreeFormValues) {
  // Shows how untagged and tagged scalars are typed in free-form values: which become integers,
  // floats, booleans, null or strings, and that tags are kept around their value.
  auto m = read_manifest_yaml(kHead +
                              "properties:\n"
                              "  ints: [1, -1, 0x10, -0, +5]\n"
                              "  floats: [1.0, 1e-400, .inf, -.INF, 5e-324]\n"
                              "  strings: ['1', \"true\", inf, 007, !!str 5, 1e400]\n"
                              "  typed: [!!float 1, !!int 0x10, !!bool True, !!null ~]\n"
                              "  tagged: !color {r: 1}\n"
                              "  tagged_scalar: !n 5\n"
                              "  tagged_quoted: !n '5'\n"
                              "  keys: {1: a, 1.0: b, '1': c, true: d, ~: e, [k]: f}\n");
  ASSERT_TRUE(m.ok()) << m.error().message;
  const auto& p = m->properties;
  // Non-negative integers, -0 and +5 included, are stored unsigned; only -1 is signed.
  EXPECT_EQ(p.at("ints"), Value::sequence({Value::unsigned_int(1), Value::integer(-1), Value::unsigned_int(16),
                                           Value::unsigned_int(0), Value::unsigned_int(5)}));
  const auto& floats = p.at("floats").as_sequence();
  EXPECT_EQ(floats[0], Value::floating(1.0));
  // 1.0 stays a float and does not compare equal to the integer 1.
  EXPECT_NE(floats[0], Value::unsigned_int(1));
  // 1e-400 underflows to 0.0 and is still a float, whereas 1e400 below is kept as a string.
  EXPECT_EQ(floats[1], Value::floating(0.0));
  EXPECT_EQ(floats[2], Value::floating(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(floats[3], Value::floating(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(floats[4], Value::floating(5e-324));
  // Plain inf without a leading dot and 007 are strings; quoting or !!str also forces a string.
  EXPECT_EQ(p.at("strings"), Value::sequence({Value::string("1"), Value::string("true"), Value::string("inf"),
                                              Value::string("007"), Value::string("5"), Value::string("1e400")}));
  EXPECT_EQ(p.at("typed"), Value::sequence({Value::floating(1.0), Value::unsigned_int(16), Value::boolean(true),
                                            Value::null()}));
  yaml::Mapping color;
  color.insert(Value::string("r"), Value::unsigned_int(1));
  EXPECT_EQ(p.at("tagged"), Value::tagged("color", Value::mapping(color)));
  EXPECT_EQ(p.at("tagged_scalar"), Value::tagged("n", Value::unsigned_int(5)));
  EXPECT_EQ(p.at("tagged_quoted"), Value::tagged("n", Value::string("5")));
  // The six keys 1, 1.0, '1', true, ~ and [k] are all distinct, so none of them are merged as
  // duplicates.
  EXPECT_EQ(p.at("keys").as_mapping().size(), 6u);
}

TEST(ManifestRead, GenericValueReading) {
  // The empty text reads as null rather than as an error.
  EXPECT_EQ(*yaml::read_value(""), Value::null());
  EXPECT_EQ(*yaml::read_value("default_branch: main\n"), Value::mapping([] {
    yaml::Mapping m;
    m.insert(Value::string("default_branch"), Value::string("main"));
    return m;
  }()));
  auto seq = yaml::read_value("- {a: 1, a: 2}");
  ASSERT_FALSE(seq.ok());
  // Errors inside a top-level sequence are prefixed with the element index, here "[0]:".
  EXPECT_EQ(seq.error().message, "[0]: duplicate entry with key \"a\" at line 1 column 3");
  auto two = yaml::read_value("a\n---\nb");
  ASSERT_FALSE(two.ok());
  // A second document is refused by the generic reader too, with the same message as for
  // manifests.
  EXPECT_EQ(two.error().message, "deserializing from YAML containing more than one document is not supported");
}

}  // namespace
}  // namespace tev
