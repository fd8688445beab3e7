/*
 * Tests Manifest's JSON form in both directions. to_json writes compact text and to_json_value
 * builds a json::Value tree. from_json reads either an object keyed by member names or a
 * positional array. The tests pin member order, number kinds, how free-form YAML values and their
 * keys map to JSON, and the exact message, line and column for bad input. They also pin the
 * nesting limit, and check that golden YAML files keep their bytes and BLAKE3 hash after a trip
 * through JSON.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/manifest.h"

namespace tev {
namespace json {
// Lets gtest print a JsonError by its text when a comparison of errors fails. It sits in namespace
// json so argument-dependent lookup finds it.
void PrintTo(const JsonError& error, std::ostream* out) { *out << error.text(); }
}  // namespace json

namespace {

using yaml::Value;

// Absent principals, provenance and metadata are left out, while version and the three maps are
// written even when zero or empty.
constexpr char kMinimal[] =
    R"({"id":"tev://studio/character/hero","name":"Hero","entity_type":"character","version":0,)"
    R"("properties":{},"representations":{},"references":{}})";

Manifest hero() { return Manifest::create("studio", EntityType("character"), "hero", "Hero"); }

// On a failed write it records a test failure and returns empty text, so the caller's comparison
// also fails instead of reading an error value.
std::string json_of(const Manifest& manifest) {
  auto text = manifest.to_json();
  EXPECT_TRUE(text.ok()) << text.error().text();
  return text.ok() ? *text : std::string();
}

// The JSON text of one property value, as the manifest writes it.
std::string property_json(Value value) {
  Manifest manifest = hero();
  manifest.set_property("p", std::move(value));
  std::string text = json_of(manifest);
  size_t start = text.find(R"("properties":{"p":)") + 18;
  size_t end = text.find(R"(,"representations")");
  return text.substr(start, end - start - 1);
}

// Inserts in the given order, so tests control key order and can repeat a key's text.
Value mapping(std::vector<std::pair<Value, Value>> entries) {
  yaml::Mapping map;
  for (auto& [key, value] : entries) map.insert(std::move(key), std::move(value));
  return Value::mapping(std::move(map));
}

// Writing directly and writing the tree must give the same line.
TEST(ManifestJsonWrite, MinimalManifestIsOneCompactLine) {
  EXPECT_EQ(json_of(hero()), kMinimal);
  EXPECT_EQ(json::write(*hero().to_json_value()), kMinimal);
}

// Empty maintainers are left out, while the repeated publisher is kept. Properties set as "z" then
// "a" and parameters given as "b" then "a" come out in key order. The representation omits its
// absent uri, and created_at keeps its milliseconds. The same text must read back to an equal
// manifest.
TEST(ManifestJsonWrite, FullManifestInMemberOrder) {
  Manifest manifest = hero();
  manifest.version = 18446744073709551615u;
  manifest.principals = Principal{{"ann"}, {}, {"pub", "pub"}};
  manifest.set_property("z", Value::string("last"));
  manifest.set_property("a", Value::unsigned_int(1));
  manifest.set_representation("img", Representation{"blake3:00", "png", std::nullopt, "draft"});
  manifest.add_reference("home", Value::string("tev://studio/location/home"));
  Provenance provenance;
  provenance.seed = "42";
  provenance.parameters = {{"b", "2"}, {"a", "1"}};
  provenance.created_at = *parse_timestamp("2025-03-01T12:00:00.250Z");
  manifest.provenance = provenance;
  manifest.metadata.insert_or_assign("default_branch", Value::string("main"));
  const std::string expected =
      R"({"id":"tev://studio/character/hero","name":"Hero","entity_type":"character",)"
      R"("version":18446744073709551615,"principals":{"owners":["ann"],"publishers":["pub","pub"]},)"
      R"("properties":{"a":1,"z":"last"},"representations":{"img":{"hash":"blake3:00","format":"png","tier":"draft"}},)"
      R"("references":{"home":"tev://studio/location/home"},)"
      R"("provenance":{"seed":"42","parameters":{"a":"1","b":"2"},"created_at":"2025-03-01T12:00:00.250Z"},)"
      R"("metadata":{"default_branch":"main"}})";
  EXPECT_EQ(json_of(manifest), expected);
  EXPECT_EQ(json::write(*manifest.to_json_value()), expected);
  auto back = Manifest::from_json(expected);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, manifest);
}

// Owners is written even when empty, whereas an empty provenance writes just {}.
TEST(ManifestJsonWrite, EmptyPartsKeepTheirRequiredMembers) {
  Manifest manifest = hero();
  manifest.principals = Principal{};
  manifest.provenance = Provenance{};
  std::string text = json_of(manifest);
  EXPECT_NE(text.find(R"("principals":{"owners":[]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("provenance":{})"), std::string::npos) << text;
}

// Floats take the append_double forms, and non-finite floats become null. A tagged value becomes a
// one-member object keyed by "!" plus the tag, so tag "!" gives "!!". Boolean and number keys are
// written as their text, e.g. 1e16 as "1e+16".
TEST(ManifestJsonWrite, FreeFormValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::floating(1e16), "1e+16"},
      {Value::floating(1e15), "1000000000000000.0"},
      {Value::floating(0.1), "0.1"},
      {Value::floating(1e-7), "1e-7"},
      {Value::floating(1.5e-7), "1.5e-7"},
      {Value::floating(1e-5), "0.00001"},
      {Value::floating(12.5), "12.5"},
      {Value::floating(1.0), "1.0"},
      {Value::floating(-0.0), "-0.0"},
      {Value::floating(nan), "null"},
      {Value::floating(-inf), "null"},
      {Value::integer(-9223372036854775807 - 1), "-9223372036854775808"},
      {Value::unsigned_int(18446744073709551615u), "18446744073709551615"},
      {Value::null(), "null"},
      {Value::boolean(false), "false"},
      {Value::string(std::string("\x01/\xc3\xa9\"\\\n\x7f", 8)), "\"\\u0001/\xc3\xa9\\\"\\\\\\n\x7f\""},
      {Value::sequence({Value::unsigned_int(1), Value::string("a")}), R"([1,"a"])"},
      {Value::tagged("color", Value::string("red")), R"({"!color":"red"})"},
      {Value::tagged("!", Value::null()), R"({"!!":null})"},
      {mapping({{Value::boolean(true), Value::unsigned_int(1)},
                {Value::unsigned_int(1), Value::unsigned_int(2)},
                {Value::integer(-1), Value::unsigned_int(3)},
                {Value::floating(1.5), Value::unsigned_int(4)},
                {Value::floating(1e16), Value::unsigned_int(5)},
                {Value::string("s"), Value::unsigned_int(6)}}),
       R"({"true":1,"1":2,"-1":3,"1.5":4,"1e+16":5,"s":6})"},
  };
  // property_json takes its value by copy, because it moves the value into the manifest.
  for (const auto& [value, expected] : cases) EXPECT_EQ(property_json(value), expected);
}

TEST(ManifestJsonWrite, KeysWithoutJsonTextFailTheWholeWrite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::floating(nan), "float key must be finite (got NaN or +/-inf)"},
      {Value::floating(-std::numeric_limits<double>::infinity()), "float key must be finite (got NaN or +/-inf)"},
      {Value::null(), "key must be a string"},
      {Value::sequence({}), "key must be a string"},
      {mapping({}), "key must be a string"},
      {Value::tagged("t", Value::null()), "key must be a string"},
  };
  for (const auto& [key, message] : cases) {
    Manifest manifest = hero();
    // The bad key sits in a mapping inside a sequence, so the check has to reach nested values.
    manifest.add_reference("r", Value::sequence({mapping({{Value::string("ok"), Value::null()}, {key, Value::null()}})}));
    auto text = manifest.to_json();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), (json::JsonError{message, 0, 0}));
    EXPECT_EQ(text.error().text(), message);
    auto tree = manifest.to_json_value();
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().kind(), TevErrorKind::ManifestValidation);
    EXPECT_EQ(tree.error().message(), "manifest validation error: " + message);
  }
}

// Written text keeps every entry, even two whose key text is "1". The tree keeps one member per
// key text: the later "c" replaces "a" and stays in the first "1"'s place, ahead of "x".
TEST(ManifestJsonWrite, TreeKeepsOneMemberForKeysWithTheSameText) {
  Manifest manifest = hero();
  manifest.set_property("m", mapping({{Value::unsigned_int(1), Value::string("a")},
                                      {Value::string("x"), Value::string("b")},
                                      {Value::string("1"), Value::string("c")}}));
  EXPECT_NE(json_of(manifest).find(R"({"m":{"1":"a","x":"b","1":"c"}})"), std::string::npos);
  json::Value tree = *manifest.to_json_value();
  EXPECT_EQ(json::write(tree["properties"]), R"({"m":{"1":"c","x":"b"}})");

  // Forty unsigned keys followed by the string "7": the tree still has 40 members and "7" holds
  // "seven", so replacement also holds with many members.
  yaml::Mapping wide;
  for (int i = 0; i < 40; ++i) wide.insert(Value::unsigned_int(i), Value::unsigned_int(i));
  wide.insert(Value::string("7"), Value::string("seven"));
  manifest.set_property("m", Value::mapping(std::move(wide)));
  json::Value wide_tree = *manifest.to_json_value();
  EXPECT_EQ(wide_tree["properties"]["m"].size(), 40u);
  EXPECT_EQ(wide_tree["properties"]["m"]["7"], "seven");
}

// In the tree an infinity becomes null, a negative stays number_integer, and unsigned values and
// the version stay number_unsigned.
TEST(ManifestJsonWrite, TreeKeepsNumberKindsAndNullsNonFiniteFloats) {
  Manifest manifest = hero();
  manifest.set_property("f", Value::floating(std::numeric_limits<double>::infinity()));
  manifest.set_property("n", Value::integer(-3));
  manifest.set_property("u", Value::unsigned_int(3));
  json::Value tree = *manifest.to_json_value();
  EXPECT_TRUE(tree["properties"]["f"].is_null());
  EXPECT_EQ(tree["properties"]["n"].type(), json::Value::value_t::number_integer);
  EXPECT_EQ(tree["properties"]["u"].type(), json::Value::value_t::number_unsigned);
  EXPECT_EQ(tree["version"].type(), json::Value::value_t::number_unsigned);
}

// Records the failure and returns an empty Manifest, so later comparisons fail plainly.
Manifest read(std::string_view text) {
  auto manifest = Manifest::from_json(text);
  EXPECT_TRUE(manifest.ok()) << text << ": " << manifest.error().text();
  return manifest.ok() ? *manifest : Manifest{};
}

// Only id, name and entity_type are required. A three-element array is accepted, while fewer
// elements fail, so the trailing positional members are optional. Null principals and provenance
// read as absent, and the unknown member "x" is skipped.
TEST(ManifestJsonRead, RequiredMembersOnlyTakeDefaults) {
  Manifest manifest = read(R"({"id":"a","name":"b","entity_type":"c"})");
  EXPECT_EQ(manifest.id, "a");
  EXPECT_EQ(manifest.entity_type.name(), "c");
  EXPECT_EQ(manifest.version, 0u);
  EXPECT_FALSE(manifest.principals.has_value());
  EXPECT_FALSE(manifest.provenance.has_value());
  EXPECT_EQ(json_of(manifest),
            R"({"id":"a","name":"b","entity_type":"c","version":0,"properties":{},"representations":{},"references":{}})");
  EXPECT_EQ(read(R"(["a","b","c"])"), manifest);
  EXPECT_EQ(read(R"(["a","b","c",0,null,{},{},{},null,{}])"), manifest);
  EXPECT_EQ(read(R"({"id":"a","name":"b","entity_type":"c","principals":null,"provenance":null,"x":{"y":[1]}})"),
            manifest);
}

// An empty object for principals or provenance makes it present. In positional form principals is
// [owners, maintainers], a representation is [hash, format, uri, tier], and provenance starts with
// model.
TEST(ManifestJsonRead, EmptyPartsArePresent) {
  Manifest manifest = read(R"({"id":"a","name":"b","entity_type":"c","principals":{},"provenance":{}})");
  ASSERT_TRUE(manifest.principals.has_value());
  ASSERT_TRUE(manifest.provenance.has_value());
  std::string text = json_of(manifest);
  EXPECT_NE(text.find(R"("principals":{"owners":[]})"), std::string::npos);
  EXPECT_NE(text.find(R"("provenance":{})"), std::string::npos);
  Manifest positional = read(R"(["a","b","c",1,[["o"],["m"]],{},{"r":["h","png",null,"draft"]},{},["model"]])");
  EXPECT_EQ(positional.principals->maintainers, std::vector<std::string>{"m"});
  EXPECT_EQ(positional.representations.at("r").tier, "draft");
  EXPECT_EQ(positional.provenance->model, "model");
}

// 1.0 stays a float and 18446744073709551616, one past the u64 maximum, becomes a float. -5 is an
// integer, -0 is a float negative zero and 7 is unsigned. The repeated "p" keeps "later", and the
// nested mapping keeps its text order with k2 before k1. {"!t":1} stays a plain mapping, not a
// tagged value. Written back, property keys come out sorted while the nested mapping keeps its
// order.
TEST(ManifestJsonRead, FreeFormValuesKeepNumberKindsAndTextOrder) {
  Manifest manifest = read(
      R"({"id":"a","name":"b","entity_type":"c","properties":{"z":1.0,"big":18446744073709551616,"neg":-5,)"
      R"("zero":-0,"u":7,"m":{"k2":null,"k1":[true,"s"]},"tag":{"!t":1},"p":"first","p":"later"}})");
  EXPECT_EQ(manifest.properties.at("z"), Value::floating(1.0));
  EXPECT_EQ(manifest.properties.at("big").kind(), Value::Kind::Float);
  EXPECT_EQ(manifest.properties.at("neg"), Value::integer(-5));
  EXPECT_TRUE(std::signbit(manifest.properties.at("zero").as_float()));
  EXPECT_EQ(manifest.properties.at("u"), Value::unsigned_int(7));
  EXPECT_EQ(manifest.properties.at("p"), Value::string("later"));
  const Value& m = manifest.properties.at("m");
  ASSERT_TRUE(m.is_mapping());
  EXPECT_EQ(m.as_mapping().entries()[0].first, Value::string("k2"));
  EXPECT_EQ(manifest.properties.at("tag").kind(), Value::Kind::Mapping);
  EXPECT_EQ(json_of(manifest),
            R"({"id":"a","name":"b","entity_type":"c","version":0,"properties":{"big":1.8446744073709552e+19,)"
            R"("m":{"k2":null,"k1":[true,"s"]},"neg":-5,"p":"later","tag":{"!t":1},"u":7,"z":1.0,"zero":-0.0},)"
            R"("representations":{},"references":{}})");
}

// A space separator and an offset are accepted and normalized to UTC, so 12:00+01:00 becomes
// 11:00Z. A ten-digit fraction is kept to nine digits.
TEST(ManifestJsonRead, CreatedAtByTheDateTimeRule) {
  auto created = [](std::string_view text) {
    return read(R"({"id":"a","name":"b","entity_type":"c","provenance":{"created_at":")" + std::string(text) +
                R"("}})");
  };
  EXPECT_NE(json_of(created("2025-03-01 12:00:00+01:00")).find(R"("created_at":"2025-03-01T11:00:00Z")"),
            std::string::npos);
  EXPECT_NE(json_of(created("2025-03-01T12:00:00.1234567891Z")).find(R"("2025-03-01T12:00:00.123456789Z")"),
            std::string::npos);
}

// An input text with the message, line and column that from_json must report for it.
struct ErrorCase {
  std::string text;
  std::string message;
  size_t line;
  size_t column;
};

TEST(ManifestJsonRead, ErrorsCarryMessageLineAndColumn) {
  const std::string head = R"({"id":"a","name":"b","entity_type":"c",)";  // 39 characters
  const std::vector<ErrorCase> cases = {
      {"", "EOF while parsing a value", 1, 0},
      {"null", "invalid type: null, expected struct Manifest", 1, 4},
      {"42", "invalid type: integer `42`, expected struct Manifest", 1, 2},
      {"[]", "invalid length 0, expected struct Manifest with 10 elements", 1, 2},
      {R"(["a","b"])", "invalid length 2, expected struct Manifest with 10 elements", 1, 9},
      {R"(["a","b","c",0,null,{},{},{},null,{},1])", "trailing characters", 1, 38},
      {R"({"name":"x"})", "missing field `id`", 1, 12},
      {R"({"id":"a","name":"b"})", "missing field `entity_type`", 1, 21},
      {R"({"id":null})", "invalid type: null, expected a string", 1, 10},
      {head + R"("principals":null,"principals":{}})", "duplicate field `principals`", 1, 69},
      {head + R"("version":-1})", "invalid value: integer `-1`, expected u64", 1, 51},
      {head + R"("version":1.0})", "invalid type: floating point `1.0`, expected u64", 1, 52},
      {head + R"("version":"1"})", "invalid type: string \"1\", expected u64", 1, 52},
      {head + R"("version":null})", "invalid type: null, expected u64", 1, 53},
      {head + R"("properties":null})", "invalid type: null, expected a map", 1, 56},
      {head + R"("properties":[]})", "invalid type: sequence, expected a map", 1, 52},
      {head + R"("metadata":{"m":{"k":1,"k":2}}})", "duplicate entry with key \"k\"", 1, 65},
      {head + R"("principals":5})", "invalid type: integer `5`, expected struct Principal", 1, 53},
      {head + R"("principals":{"owners":"x"}})", "invalid type: string \"x\", expected a sequence", 1, 65},
      {head + R"("principals":{"owners":[1]}})", "invalid type: integer `1`, expected a string", 1, 64},
      {head + R"("principals":{"owners":null}})", "invalid type: null, expected a sequence", 1, 66},
      {head + R"("representations":{"r":{"hash":"h"}}})", "missing field `format`", 1, 74},
      {head + R"("representations":{"r":{"format":"f"}}})", "missing field `hash`", 1, 76},
      {head + R"("representations":{"r":["h"]}})", "invalid length 1, expected struct Representation with 4 elements", 1, 67},
      {head + R"("representations":{"r":1}})", "invalid type: integer `1`, expected struct Representation", 1, 63},
      {head + R"("provenance":"p"})", "invalid type: string \"p\", expected struct Provenance", 1, 55},
      {head + R"("provenance":{"parameters":{"a":1}}})", "invalid type: integer `1`, expected a string", 1, 72},
      {head + R"("provenance":{"created_at":5}})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string", 1, 67},
      {head + R"("provenance":{"created_at":"2025-03-01T12:00:00"}})", "premature end of input", 1, 87},
      {head + R"("provenance":{"created_at":"2025-02-30T12:00:00Z"}})", "input is out of range", 1, 88},
      {head + R"("x":[1,}]})", "expected value", 1, 47},
      {head + R"("x":1} x)", "trailing characters", 1, 47},
      {"{\n  \"id\": \"a\",\n  \"name\": 7\n}", "invalid type: integer `7`, expected a string", 3, 11},
  };
  for (const auto& c : cases) {
    auto result = Manifest::from_json(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), (json::JsonError{c.message, c.line, c.column})) << c.text;
  }
  // text() appends " at line L column C" to the message.
  EXPECT_EQ(Manifest::from_json("").error().text(), "EOF while parsing a value at line 1 column 0");
}

// The manifest object and the properties map count toward the limit too. So 125 nested arrays
// under "p" are read, while with 126 the error falls at column 57 + 126, the last '['. Here 57 is
// the length of the text before the brackets.
TEST(ManifestJsonRead, DepthCountsTheManifestAndItsProperties) {
  auto with_nesting = [](size_t depth) {
    return R"({"id":"a","name":"b","entity_type":"c","properties":{"p":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  EXPECT_TRUE(Manifest::from_json(with_nesting(125)).ok());
  auto failed = Manifest::from_json(with_nesting(126));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "recursion limit exceeded");
  EXPECT_EQ(failed.error().column, 57u + 126u);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// YAML is read, written as JSON, read back and written as YAML again. It must give the golden
// bytes and B3SUMS hash, and writing the tree must equal to_json's text. values.yaml is kept out
// of the loop because its mixed mapping has null and sequence keys, which make to_json fail.
TEST(ManifestJsonRoundTrip, GoldenYamlThroughJsonGivesTheSameBytesAndHash) {
  const std::string dir = std::string(TEV_TEST_DATA_DIR) + "/manifest/";
  std::map<std::string, std::string> sums;
  std::istringstream listing(slurp(dir + "B3SUMS"));
  for (std::string hex, name; listing >> hex >> name;) sums[name] = "blake3:" + hex;
  for (const char* name : {"minimal.yaml", "empty_principals.yaml", "full.yaml"}) {
    const std::string yaml = slurp(dir + name);
    auto manifest = Manifest::from_yaml(yaml);
    ASSERT_TRUE(manifest.ok()) << name;
    auto json = manifest->to_json();
    ASSERT_TRUE(json.ok()) << name;
    auto back = Manifest::from_json(*json);
    ASSERT_TRUE(back.ok()) << name << ": " << back.error().text();
    EXPECT_EQ(*back->to_yaml(), yaml) << name;
    EXPECT_EQ(*back->content_hash(), sums.at(name)) << name;
    EXPECT_EQ(json::write(*back->to_json_value()), *json) << name;
  }
  auto values = Manifest::from_yaml(slurp(dir + "values.yaml"));
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values->to_json().error().text(), "key must be a string");
}

// An unknown member is skipped without counting toward the depth limit, even a million arrays
// deep, and reading goes on to the members after it.
TEST(ManifestJsonRead, UnknownMemberMayNestWithoutLimit) {
  std::string text = R"({"id":"a","unknown":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') +
                     R"(,"name":"b","entity_type":"c"})";
  EXPECT_EQ(read(text).name, "b");
}

}  // namespace
}  // namespace tev
