// The writers that build a module function's result fill a ResultText as they fill a
// std::string: the same bytes, whether the text stays on the heap or takes a mapping.
#include "core/result_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_write.h"
#include "core/manifest.h"
#include "core/merge/diff.h"
#include "core/merge/merge_engine.h"
#include "core/merge/value_text.h"
#include "core/number_text.h"
#include "core/text.h"
#include "core/yaml_json.h"
#include "core/yaml_write.h"
#include "tests/core/support/merge_support.h"

namespace tev {
namespace {

// Runs one writer into both texts and expects the same bytes.
template <class Write>
void expect_same_text(Write write) {
  // Each text starts empty, so the comparison covers only what the writer appends.
  std::string plain;
  ResultText result;
  // The writer runs once per text, so it must be a generic lambda that accepts both output types,
  // and any assertions inside it are checked twice.
  write(plain);
  write(result);
  // Comparing as string_view checks both bytes and length, so embedded NUL bytes count too.
  EXPECT_EQ(std::string_view(result), std::string_view(plain));
}

// Large enough that both texts outgrow the size from which a ResultText block is mapped.
Manifest large_manifest() {
  // The name and title carry bytes above ASCII, so the manifest's own fields go through the same
  // escaping as the properties.
  Manifest manifest =
      Manifest::create("studio", EntityType("character"), "h\xC3\xA9ro", "H\xC3\xA9ro \xF0\x9F\x98\x80");
  // 8000 properties of several dozen bytes each make both renderings larger than
  // result_text::kMappedFromBytes, as the ManifestJsonAndYaml test requires.
  for (int i = 0; i < 8000; ++i) {
    std::string key = "p" + std::to_string(i);
    // Escapes, two- and four-byte characters, and the YAML writer's own stand-in text.
    std::string value = "value \"" + key + "\"\n\t\xCE\xBB \xF0\x9F\x8E\xB2 \xCD\xB8\xCD\xB9";
    manifest.set_property(key, yaml::Value::string(value));
  }
  // A small float and a negative integer put number formatting into the same output.
  manifest.set_property("float", yaml::Value::floating(1.5e-7));
  manifest.set_property("negative", yaml::Value::integer(-42));
  return manifest;
}

TEST(ResultTextWriters, JsonValuesWithEscapesNumbersAndUnicode) {
  // The literal covers every short escape, control characters, a surrogate pair, the extremes of
  // uint64 and int64, negative zero and the smallest subnormal double.
  json::Value value = json::Value::parse(
      R"({"a\"b":"x\\y\b\f\n\r\t\u0001\u001f","é":"\ud83d\ude00","n":[0,-1,18446744073709551615,)"
      R"(-9223372036854775808,0.1,1e16,1.5e-7,-0.0,5e-324],"t":true,"f":false,"z":null,"o":{}})");
  // NaN and infinity have no JSON literal, so they are set after parsing; the test requires only
  // that both texts agree on them.
  value["nan"] = std::nan("");
  value["inf"] = -std::numeric_limits<double>::infinity();
  expect_same_text([&](auto& out) { json::append(out, value); });
  expect_same_text([&](auto& out) {
    // The low-level appenders are called one after another into one text, so each is compared
    // directly and not only through json::append.
    json::append_member_name(out, "\x7f\xc3\xa9", true);
    json::append_member_name(out, "q\"", false);
    // The explicit length of 6 keeps the leading NUL byte, where a view built from the literal
    // alone would stop.
    json::append_string(out, std::string_view("\0\x1f\xf0\x9f\x98\x80", 6));
    json::append_integer(out, uint64_t{18446744073709551615u});
    // The minimum int64 is written as -9223372036854775807 - 1 because the literal
    // 9223372036854775808 does not fit in int64.
    json::append_integer(out, int64_t{-9223372036854775807 - 1});
    json::append_double(out, 123456789012345.6);
    json::append_double(out, std::nan(""));
    append_shortest(out, 1e300, ExponentSign::NegativeOnly);
    append_positional(out, 1e20);
    append_positional(out, -0.0);
    // Code points 0x61, 0x3BB, 0x20AC and 0x1F600 take one, two, three and four UTF-8 bytes, one
    // for each encoding length.
    text::append_utf8(out, U'a');
    text::append_utf8(out, 0x3BB);
    text::append_utf8(out, 0x20AC);
    text::append_utf8(out, 0x1F600);
  });
}

TEST(ResultTextWriters, ManifestJsonAndYaml) {
  Manifest manifest = large_manifest();
  manifest.principals = Principal{{"ann"}, {"bob"}, {}};
  manifest.set_representation("mesh", Representation{"blake3:00", "glb", "s3://b/k", std::nullopt});
  manifest.provenance = Provenance{"m", std::nullopt, "7", {}, std::nullopt, std::nullopt};
  manifest.provenance->parameters.insert_or_assign("temperature", "0.5");
  // ASSERT_TRUE inside the lambda returns only from the lambda, so on failure expect_same_text
  // still compares whatever was written.
  expect_same_text([&](auto& out) { ASSERT_TRUE(manifest.append_json(out).ok()); });
  expect_same_text([&](auto& out) { ASSERT_TRUE(manifest.append_yaml(out).ok()); });

  ResultText json;
  ASSERT_TRUE(manifest.append_json(json).ok());
  // The size check makes sure this text crossed the mapping threshold, so the mapped form is what
  // gets compared with to_json.
  EXPECT_GT(json.size(), result_text::kMappedFromBytes);
  EXPECT_EQ(std::string_view(json), *manifest.to_json());
  ResultText yaml;
  ASSERT_TRUE(manifest.append_yaml(yaml).ok());
  EXPECT_GT(yaml.size(), result_text::kMappedFromBytes);
  EXPECT_EQ(std::string_view(yaml), *manifest.to_yaml());
}

// A key with no JSON text leaves the text as it was, and a YAML value written alone is
// the same document either way.
TEST(ResultTextWriters, YamlValues) {
  yaml::Mapping bad;
  bad.insert(yaml::Value::string("k"), yaml::Value::boolean(true));
  bad.insert(yaml::Value::floating(std::nan("")), yaml::Value::null());
  yaml::Value bad_value = yaml::Value::mapping(std::move(bad));
  expect_same_text([&](auto& out) {
    // The prefix is written first so the comparison also covers what a failing append leaves of
    // earlier text.
    out += "kept";
    EXPECT_FALSE(yaml::append_json(out, bad_value).ok());
  });
  yaml::Value tagged = yaml::Value::tagged("t", yaml::Value::string("\xF0\x9F\x98\x80 yes"));
  expect_same_text([&](auto& out) { ASSERT_TRUE(yaml::append_json(out, tagged).ok()); });
  // yaml::write takes the value first and the output second, unlike the append functions.
  expect_same_text([&](auto& out) { ASSERT_TRUE(yaml::write(tagged, out).ok()); });
}

TEST(ResultTextWriters, MergeAndDiffOutcomes) {
  using merge::testing::j;
  using merge::testing::schema;
  merge::Value base = j(R"({"a": 1, "b": "x", "c": [1, {"d": "é"}]})");
  // current sets a to 2 while proposed sets it to 3, so both sides change a differently; the
  // assertion below requires that this merge does not succeed.
  merge::Value current = j(R"({"a": 2, "b": "y", "c": [1, {"d": "é"}]})");
  merge::Value proposed = j(R"({"a": 3, "b": "y", "c": [2], "e": 1.5})");
  merge::MergeEngine engine(schema({}));
  merge::MergeResult conflicts = engine.merge(base, current, proposed);
  ASSERT_FALSE(conflicts.is_merged());
  expect_same_text([&](auto& out) { conflicts.append_json(out); });
  // Passing base as current leaves only proposed's changes, and the merge succeeds, so the merged
  // form is written too.
  merge::MergeResult merged = engine.merge(base, base, proposed);
  ASSERT_TRUE(merged.is_merged());
  expect_same_text([&](auto& out) { merged.append_json(out); });
  // The diff compares base with proposed directly, with no third value.
  merge::diff::DiffResult changes = merge::diff::diff(base, proposed, schema({}));
  expect_same_text([&](auto& out) { changes.append_json(out); });
  expect_same_text([&](auto& out) {
    // Two values go into one output in turn, an object and then a plain string, so appending after
    // earlier text is compared as well.
    merge::append_value_text(out, base);
    merge::append_value_text(out, j(R"("plain")"));
  });
}

}  // namespace
}  // namespace tev
