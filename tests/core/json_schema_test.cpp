/*
 * Tests SchemaValidator. compile takes a parsed schema and returns either a validator or an error
 * string. validate returns SchemaError entries, and each one's line() reads "<instance path>:
 * <message>", where the root path is empty. The cases cover the meaning of each supported keyword,
 * the order of errors, escaping in JSON Pointer paths, $ref resolution inside the schema document,
 * refusals at compile time, and a pattern that must run in linear time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_schema.h"

namespace tev::json {
namespace {

// Compiles schema and returns the line of each error from validate, in the order the validator
// produced them.
std::vector<std::string> lines(const char* schema, const char* instance) {
  auto validator = SchemaValidator::compile(Value::parse(schema));
  EXPECT_TRUE(validator.ok()) << (validator.ok() ? "" : validator.error());
  std::vector<std::string> out;
  for (const SchemaError& e : validator->validate(Value::parse(instance))) out.push_back(e.line());
  return out;
}

using Lines = std::vector<std::string>;

struct Case {
  const char* schema;
  const char* instance;
  Lines expected;
};

TEST(SchemaValidator, KeywordTable) {
  // minimum compares exactly across the three number kinds: 9007199254740992.0 is below
  // 9007199254740993 even though no double holds the latter. type "integer" accepts 3.0 but not
  // true. Keywords that do not apply to the instance's kind produce no error.
  const Case cases[] = {
      // type: one name, several names, integer semantics, booleans are not numbers
      {R"({"type":"string"})", R"("x")", {}},
      {R"({"type":"string"})", R"(12)", {R"(: 12 is not of type "string")"}},
      {R"({"type":"string"})", R"({"a":[1,"b"]})", {R"(: {"a":[1,"b"]} is not of type "string")"}},
      {R"({"type":["string","null"]})", R"(null)", {}},
      {R"({"type":["string","null"]})", R"(false)", {R"(: false is not of type "string", "null")"}},
      {R"({"type":"integer"})", R"(3.0)", {}},
      {R"({"type":"integer"})", R"(3.5)", {R"(: 3.5 is not of type "integer")"}},
      {R"({"type":"integer"})", R"(true)", {R"(: true is not of type "integer")"}},
      {R"({"type":"number"})", R"(18446744073709551615)", {}},
      {R"({"type":"object"})", R"([])", {R"(: [] is not of type "object")"}},
      // required: each missing member, in list order; names as JSON strings
      {R"({"required":["b","a","c"]})", R"({"a":1})", {R"(: "b" is a required property)", R"(: "c" is a required property)"}},
      {R"({"required":["a\"q"]})", R"({})", {R"(: "a\"q" is a required property)"}},
      {R"({"required":["a"]})", R"([1])", {}},
      // minimum across the three number kinds
      {R"({"minimum":0})", R"(0)", {}},
      {R"({"minimum":0})", R"(-1)", {R"(: -1 is less than the minimum of 0)"}},
      {R"({"minimum":0})", R"(-0.5)", {R"(: -0.5 is less than the minimum of 0)"}},
      {R"({"minimum":0})", R"(18446744073709551615)", {}},
      {R"({"minimum":18446744073709551615})", R"(18446744073709551614)",
       {R"(: 18446744073709551614 is less than the minimum of 18446744073709551615)"}},
      {R"({"minimum":-9223372036854775808})", R"(-9223372036854775808)", {}},
      {R"({"minimum":1.5})", R"(1)", {R"(: 1 is less than the minimum of 1.5)"}},
      {R"({"minimum":9007199254740993})", R"(9007199254740992.0)",
       {R"(: 9007199254740992.0 is less than the minimum of 9007199254740993)"}},
      {R"({"minimum":0})", R"("-1")", {}},
      // minLength counts code points, not bytes
      {R"({"minLength":1})", R"("")", {R"(: "" is shorter than 1 character)"}},
      {R"({"minLength":2})", R"("é")", {R"(: "é" is shorter than 2 characters)"}},
      {R"({"minLength":2})", R"("éé")", {}},
      {R"({"minLength":0})", R"("")", {}},
      // pattern: a search, "$" only at the very end
      {R"({"pattern":"b+"})", R"("abba")", {}},
      {R"({"pattern":"^a$"})", R"("a\n")", {R"(: "a\n" does not match "^a$")"}},
      {R"({"pattern":"^a$"})", R"(7)", {}},
      // enum: JSON equality
      {R"({"enum":["x",1,{"a":1,"b":[2]}]})", R"(1.0)", {}},
      {R"({"enum":["x",1,{"a":1,"b":[2]}]})", R"({"b":[2],"a":1})", {}},
      {R"({"enum":["x",1]})", R"(true)", {R"(: true is not one of ["x",1])"}},
      {R"({"enum":[1]})", R"("1")", {R"(: "1" is not one of [1])"}},
      // all errors of one keyword before the next, in the schema object's order
      {R"({"pattern":"^a","minLength":3,"enum":["abc"]})", R"("b")",
       {R"(: "b" does not match "^a")", R"(: "b" is shorter than 3 characters)", R"(: "b" is not one of ["abc"])"}},
      {R"({"enum":["abc"],"minLength":3,"pattern":"^a"})", R"("b")",
       {R"(: "b" is not one of ["abc"])", R"(: "b" is shorter than 3 characters)", R"(: "b" does not match "^a")"}},
  };
  // The schema and the instance are both streamed so a mismatch names its row.
  for (const Case& c : cases) EXPECT_EQ(lines(c.schema, c.instance), c.expected) << c.schema << " / " << c.instance;
}

// Errors follow the schema's keyword order: properties in the order the schema lists them (z
// before a), then items in index order. Next come additionalProperties for members not named in
// properties, in instance order, and required last. "/" in a member name appears as "~1" in the
// path.
TEST(SchemaValidator, PathsAndOrder) {
  const char* schema = R"({
    "type": "object",
    "properties": {"z": {"type": "string"}, "a": {"type": "string"}, "list": {"items": {"type": "integer"}}},
    "additionalProperties": {"$ref": "#/definitions/Leaf"},
    "required": ["missing"],
    "definitions": {"Leaf": {"type": "object", "required": ["hash"]}}
  })";
  const char* instance = R"({"a": 1, "list": [1, "two", 3, "four"], "q/r": {}, "z": 2, "t~u": {"hash": 1}, "m": 5})";
  EXPECT_EQ(lines(schema, instance), (Lines{
                                         R"(/z: 2 is not of type "string")",
                                         R"(/a: 1 is not of type "string")",
                                         R"(/list/1: "two" is not of type "integer")",
                                         R"(/list/3: "four" is not of type "integer")",
                                         R"(/q~1r: "hash" is a required property)",
                                         R"(/m: 5 is not of type "object")",
                                         R"(: "missing" is a required property)",
                                     }));
}

// Four $ref forms resolve to the same document: a local pointer, the absolute $id plus a fragment,
// a pointer whose ~1 and ~0 are decoded to the key "x/y~z", and a pointer into properties rather
// than definitions.
TEST(SchemaValidator, ReferencesResolveInsideTheDocument) {
  const char* schema = R"({"$id": "tev://schema/t.json",
    "properties": {
      "a": {"$ref": "#/definitions/S"},
      "b": {"$ref": "tev://schema/t.json#/definitions/S"},
      "c": {"$ref": "#/definitions/x~1y~0z"},
      "d": {"$ref": "#/properties/a"}},
    "definitions": {"S": {"type": "string"}, "x/y~z": {"enum": [1]}}})";
  EXPECT_EQ(lines(schema, R"({"a": 1, "b": 2, "c": 3, "d": 4})"),
            (Lines{R"(/a: 1 is not of type "string")", R"(/b: 2 is not of type "string")",
                   R"(/c: 3 is not one of [1])", R"(/d: 4 is not of type "string")"}));
}

// A $ref that leads back to T through properties and items is allowed, because each step descends
// into the instance. The path builds up to /kids/1/kids/0.
TEST(SchemaValidator, RecursiveSchemaFollowsTheInstance) {
  const char* schema = R"({"$ref": "#/definitions/T",
    "definitions": {"T": {"type": "object", "properties": {"kids": {"items": {"$ref": "#/definitions/T"}}}}}})";
  EXPECT_EQ(lines(schema, R"({"kids": [{}, {"kids": [7]}]})"), (Lines{R"(/kids/1/kids/0: 7 is not of type "object")"}));
}

// Annotations, "format" and unknown keywords assert nothing, even one holding a schema-like
// object, and unused definitions are never applied. true works as a schema under
// additionalProperties and items.
TEST(SchemaValidator, AnnotationsAndUnknownKeywordsAssertNothing) {
  const char* schema = R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "title": "t", "description": "d",
    "format": "date-time", "$comment": "c", "x-vendor": {"type": "string"}, "definitions": {"Unused": {"type": "null"}}})";
  EXPECT_EQ(lines(schema, R"("not a date")"), Lines{});
  EXPECT_EQ(lines(R"({"additionalProperties": true, "items": true})", R"({"a": [1]})"), Lines{});
}

TEST(SchemaValidator, CompilationRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})", "only draft 2020-12"},
      {R"({"anyOf": [{"type": "string"}]})", R"("anyOf" at "#" is not supported)"},
      {R"({"properties": {"a": {"maxLength": 3}}})", R"("maxLength" at "#/properties/a" is not supported)"},
      {R"({"type": "text"})", "type names"},
      {R"({"type": ["string", "string"]})", "distinct type names"},
      {R"({"required": ["a", "a"]})", "distinct strings"},
      {R"j({"pattern": "(?=a)"})j", "regular expression"},
      {R"({"pattern": 1})", "must be a string"},
      {R"({"minLength": -1})", "non-negative integer"},
      {R"({"minimum": "0"})", "must be a number"},
      {R"({"enum": "a"})", "must be an array"},
      {R"({"additionalProperties": false})", "does not support"},
      {R"({"properties": {"a": 1}})", R"(the schema at "#/properties/a")"},
      {R"({"$ref": "#/definitions/Missing"})", "points to nothing"},
      {R"({"$ref": "https://example.invalid/other.json#/x"})", "never retrieved"},
      {R"({"$ref": "#anchor"})", "JSON Pointer"},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"$ref": "#/definitions/A"}}})",
       "cycle"},
      {R"({"$ref": "#"})", "cycle"},
      {R"({"definitions": {"Bad": {"type": 5}}})", R"("type" at "#/definitions/Bad")"},
  };
  // Only a fragment of each compile error is matched, so the rest of the wording can change
  // without breaking the test.
  for (const auto& [schema, fragment] : cases) {
    auto validator = SchemaValidator::compile(Value::parse(schema));
    ASSERT_FALSE(validator.ok()) << schema;
    EXPECT_NE(validator.error().find(fragment), std::string::npos) << schema << " -> " << validator.error();
  }
}

// On 2^20 'a' characters followed by '!', ^(a+)+$ needs exponential time in a backtracking
// matcher. Here it must finish and give exactly one error, at the root path.
TEST(SchemaValidator, LongInputsMatchInLinearTime) {
  auto validator = SchemaValidator::compile(Value::parse(R"({"pattern": "^(a+)+$"})"));
  ASSERT_TRUE(validator.ok());
  std::string text(1 << 20, 'a');
  text += '!';
  auto errors = validator->validate(Value(text));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].instance_path, "");
}

}  // namespace
}  // namespace tev::json
