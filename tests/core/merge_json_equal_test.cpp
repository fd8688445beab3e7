/*
 * Checks that json_equal compares JSON values by structure and gives the same answer whichever
 * side comes first. Integers and floats never match each other, even at equal magnitude, but
 * signed and unsigned integers match by value. Object members match in any order, while arrays
 * match only position by position. It also pins the text forms: a Conflict prints its path, type
 * name and three values, and a MergeResult prints as a one-member object keyed "Merged" or
 * "Conflicts".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/merge/conflict.h"
#include "core/merge/json_equal.h"
#include "core/merge/merge_result.h"
#include "tests/core/support/merge_support.h"

namespace tev::merge {
namespace {

using testing::j;
using testing::json_text;
using testing::w;

TEST(JsonEqualTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Zero matches negative zero, but -1 does not match 18446744073709551615, even though both have
  // the same 64 bits. A key that is missing or renamed also breaks equality, even when the values
  // line up.
  const Case cases[] = {
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"0.0", "-0.0", true},
      {"-1", "-1", true},
      {"-1", "18446744073709551615", false},
      {"1", "\"1\"", false},
      {"null", "null", true},
      {"null", "false", false},
      {"true", "true", true},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1]", "[1, 1]", false},
      {"{}", "[]", false},
      {R"({"k": 1, "j": 2})", R"({"j": 2, "k": 1})", true},
      {R"({"k": 1, "j": 2})", R"({"j": 2, "k": 1.0})", false},
      {R"({"k": 1})", R"({"k": 1, "j": 2})", false},
      {R"({"k": 1, "j": 2})", R"({"k": 1, "i": 2})", false},
      {R"({"a": {"x": [1, {"y": null}]}})", R"({"a": {"x": [1, {"y": null}]}})", true},
  };
  // Each case runs in both directions, so the table also asserts that json_equal is symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(json_equal(j(c.a), j(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_equal(j(c.b), j(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonEqualTest, IntegersCompareByValueWhateverTheirStorage) {
  EXPECT_TRUE(json_equal(Value(int64_t{5}), Value(uint64_t{5})));
  // A signed -1 must not be read as its unsigned bit pattern, UINT64_MAX.
  EXPECT_FALSE(json_equal(Value(int64_t{-1}), Value(UINT64_MAX)));
}

TEST(JsonEqualTest, WideObjectsInAnyOrder) {
  Value a = Value::object();
  Value b = Value::object();
  // Object a gains its keys k0 to k999 in ascending order and b gains them in descending order,
  // with the same values, so equality cannot depend on insertion order.
  for (int i = 0; i < 1000; ++i) {
    a[Text("k" + std::to_string(i))] = i;
    b[Text("k" + std::to_string(999 - i))] = 999 - i;
  }
  EXPECT_TRUE(json_equal(a, b));
  // Turning one integer into the float 500.0 among a thousand members must be enough to break
  // equality.
  b["k500"] = 500.0;
  EXPECT_FALSE(json_equal(a, b));
}

TEST(ConflictTest, JsonForm) {
  Conflict conflict = Conflict::value_mismatch("root.a", j("1"), j("2"), j("3"));
  EXPECT_EQ(json_text(conflict),
            R"({"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3})");
  // A default-constructed Value prints as null for the base.
  Conflict structural = Conflict::structural("root.", Value(), j("[]"), j("{}"));
  EXPECT_EQ(json_text(structural),
            R"({"path":"root.","conflict_type":"structural_conflict","base":null,"current":[],"proposed":{}})");
  EXPECT_EQ(conflict_type_name(ConflictType::TypeMismatch), "type_mismatch");
  EXPECT_EQ(conflict_type_name(ConflictType::IdentityMutation), "identity_mutation");
}

TEST(MergeResultTest, JsonForms) {
  EXPECT_EQ(json_text(MergeResult::merged(j(R"({"b": 1, "a": "\u00e9"})"))), "{\"Merged\":{\"b\":1,\"a\":\"\xC3\xA9\"}}");
  const MergeResult kept = MergeResult::merged(j("[1]"));
  EXPECT_EQ(json_text(kept), R"({"Merged":[1]})");
  // document() hands back the merged value itself, which writes as "[1]".
  EXPECT_EQ(w(kept.document()), "[1]");
  Conflicts list;
  list.push_back(Conflict::value_mismatch("root.x", j("1"), j("2"), j("3")));
  list.push_back(Conflict::structural("root.y", j("1"), j("2"), j("3")));
  EXPECT_EQ(json_text(MergeResult::conflicts(std::move(list))),
            R"({"Conflicts":[{"path":"root.x","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},)"
            R"({"path":"root.y","conflict_type":"structural_conflict","base":1,"current":2,"proposed":3}]})");
}

}  // namespace
}  // namespace tev::merge
