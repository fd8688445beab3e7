/*
 * Checks Reader::yaml_value, which reads JSON text directly into yaml::Value, against the tree
 * reader run with Duplicates::Refuse. Both must accept and reject the same inputs, with equal
 * errors. When accepted, the YAML value written back with yaml::append_json must match write of
 * the tree. The file also checks that number kinds survive and that objects become string-keyed
 * mappings in text order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_read.h"
#include "core/yaml_json.h"
#include "core/yaml_value.h"

namespace tev::json {
namespace {

Result<yaml::Value, JsonError> read_yaml(std::string_view text) {
  return read_document(text, [](Reader& reader) { return reader.yaml_value(); });
}

// Refuse is used so that the duplicate-key inputs must be rejected by both readers for the two
// verdicts to agree.
Result<Value, JsonError> read_tree(std::string_view text) {
  return read_document(text, [](Reader& reader) { return reader.value(Duplicates::Refuse); });
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Reading into YAML values must agree with the JSON tree reader in every verdict: the same
// content, or the same message at the same line and column.
TEST(JsonReadYaml, AgreesWithTheTreeReader) {
  // Left unclosed on purpose: the cases below finish it with either a repeated key (k39) or a new
  // one (k40).
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The cases mix valid values, syntax errors, number edge cases, duplicate keys and the depth
  // limit on both sides.
  const std::string cases[] = {
      "null", "true", "false", "0", "-0", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1.0", "1e400", "-1e-400", R"("a\u00e9\ud83d\ude00\n")", "[]", "{}",
      R"({"b":[1,{"c":null}],"a":"x"})", R"( { "a" : [ 1 , 2 ] } )", wide + "\"k39\":1}", wide + "\"k40\":1}",
      R"({"a":{"k":1,"k" :2}})", R"({"a":1,"a":2})", R"({"a":1,)", R"([1,])", R"({"a" 1})", "[1 2]", "{1:2}",
      "tru", "nul", "-", "01", "1.", "\"\\x\"", "\"a", "[", "{\"a\":", "", "]", "\"\x01\"", "\"\xff\"",
      nested(127), nested(128), "{\"a\":" + nested(126) + "}", "{\"a\":" + nested(127) + "}",
  };
  for (const std::string& text : cases) {
    auto yaml = read_yaml(text);
    auto tree = read_tree(text);
    ASSERT_EQ(yaml.ok(), tree.ok()) << text;
    if (!tree.ok()) {
      EXPECT_EQ(yaml.error(), tree.error()) << text;
      continue;
    }
    std::string yaml_text;
    ASSERT_TRUE(yaml::append_json(yaml_text, *yaml).ok()) << text;
    EXPECT_EQ(yaml_text, write(*tree)) << text;
  }
}

// Unsigned, signed and float kinds map to unsigned_int, integer and floating, and -0 stays a
// float.
TEST(JsonReadYaml, NumbersKeepTheirKinds) {
  EXPECT_EQ(*read_yaml("[1,-1,1.0,-0]"),
            yaml::Value::sequence({yaml::Value::unsigned_int(1), yaml::Value::integer(-1), yaml::Value::floating(1.0),
                                   yaml::Value::floating(-0.0)}));
}

// Key order follows the text, not sorting, and a nested object whose key starts with "!" still
// becomes a plain mapping.
TEST(JsonReadYaml, ObjectsBecomeMappingsWithStringKeysInTextOrder) {
  auto value = read_yaml(R"({"b":1,"a":{"!t":true}})");
  ASSERT_TRUE(value.ok());
  const yaml::Mapping& mapping = value->as_mapping();
  ASSERT_EQ(mapping.size(), 2u);
  EXPECT_EQ(mapping.entries()[0].first, yaml::Value::string("b"));
  EXPECT_EQ(mapping.entries()[1].first, yaml::Value::string("a"));
  EXPECT_TRUE(mapping.entries()[1].second.is_mapping());
}

}  // namespace
}  // namespace tev::json
