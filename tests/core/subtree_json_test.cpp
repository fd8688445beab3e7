/*
 * Compares local_subtree_json and remote_subtree_json, which turn a parsed YAML value into JSON,
 * and checks the limits of yaml::read_json_value. The first table holds inputs that both
 * conversions write the same way. The second holds tags and non-string keys. There the local
 * conversion fails with a ManifestValidation error and a position. The remote one maps tags to
 * objects and refuses non-string keys with an Other error.
 */
#include "core/subtree_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/yaml_json_read.h"
#include "core/yaml_read.h"

namespace tev {
namespace {

yaml::Value value(const std::string& text) {
  auto read = yaml::read_value(text);
  EXPECT_TRUE(read.ok()) << text;
  return *read;
}

struct Case {
  const char* yaml;
  const char* local;   // JSON text, or "!" and the start of the error message
  const char* remote;
};

TEST(SubtreeJson, LocalAndRemoteConversionsAgreeOnPlainData) {
  // Quoted digits stay strings, .nan becomes null and the largest 64-bit unsigned value survives
  // exactly. Keys keep their written order, scalar keys become their text, and when 1 and '1'
  // meet, the later entry wins.
  const Case cases[] = {
      {"plain", R"("plain")", R"("plain")"},
      {"'123'", R"("123")", R"("123")"},
      {"-7", "-7", "-7"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"2.5", "2.5", "2.5"},
      {".nan", "null", "null"},
      {"null", "null", "null"},
      {"true", "true", "true"},
      {"[1, [a, {b: c}], '']", R"([1,["a",{"b":"c"}],""])", R"([1,["a",{"b":"c"}],""])"},
      {"{z: 1, a: 2, m: 3}", R"({"z":1,"a":2,"m":3})", R"({"z":1,"a":2,"m":3})"},
      {"{1: one, true: yes, 2.5: half, -3: neg}", R"({"1":"one","true":"yes","2.5":"half","-3":"neg"})",
       R"({"1":"one","true":"yes","2.5":"half","-3":"neg"})"},
      {"{1: int, '1': text}", R"({"1":"text"})", R"({"1":"text"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto local = local_subtree_json(value(c.yaml));
    ASSERT_TRUE(local.ok()) << local.error();
    EXPECT_EQ(json::write(*local), c.local);
    auto remote = remote_subtree_json(value(c.yaml));
    ASSERT_TRUE(remote.ok()) << remote.error();
    EXPECT_EQ(json::write(*remote), c.remote);
  }
}

TEST(SubtreeJson, TagsAndKeysWithoutJsonText) {
  struct Diff {
    const char* yaml;
    std::string local;  // JSON text, or the error message
    std::string remote;
  };
  // In the remote form a tag becomes an object whose one key is the tag. A null key becomes "null"
  // locally but is refused remotely.
  const Diff cases[] = {
      {"!colour red", "manifest validation error: invalid type: tagged value, expected any valid JSON value",
       R"({"!colour":"red"})"},
      {"{shade: !colour [red]}",
       "manifest validation error: shade: invalid type: tagged value, expected any valid JSON value at line 1 "
       "column 8",
       R"({"shade":{"!colour":["red"]}})"},
      {"{null: nothing}", R"({"null":"nothing"})", "key must be a string"},
      {"{[a]: list}", "manifest validation error: invalid type: sequence, expected a string key at line 1 column 3",
       "key must be a string"},
      {"{{a: b}: map}", "manifest validation error: invalid type: map, expected a string key at line 1 column 3",
       "key must be a string"},
  };
  for (const Diff& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto local = local_subtree_json(value(c.yaml));
    EXPECT_EQ(local.ok() ? json::write(*local) : local.error().message(), c.local);
    if (!local.ok()) {
      EXPECT_EQ(local.error().kind(), TevErrorKind::ManifestValidation);
    }
    auto remote = remote_subtree_json(value(c.yaml));
    EXPECT_EQ(remote.ok() ? json::write(*remote) : remote.error().message(), c.remote);
    if (!remote.ok()) {
      EXPECT_EQ(remote.error().kind(), TevErrorKind::Other);
    }
  }
}

TEST(ReadJsonValue, KeepsTheReaderLimits) {
  // Two hundred nested brackets exceed the reader's recursion limit.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto nested = yaml::read_json_value(deep);
  ASSERT_FALSE(nested.ok());
  EXPECT_NE(nested.error().message.find("recursion limit exceeded"), std::string::npos);

  // a lists ten scalars and each of b to k lists ten aliases of the letter before, so k alone
  // would expand to 10^11 scalars; the reader must stop at its repetition limit.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char name = 'b'; name <= 'k'; ++name) {
    bomb += std::string(1, name) + ": &" + name + " [*" + char(name - 1) + ", *" + char(name - 1) + ", *" +
            char(name - 1) + ", *" + char(name - 1) + ", *" + char(name - 1) + ", *" + char(name - 1) + ", *" +
            char(name - 1) + ", *" + char(name - 1) + ", *" + char(name - 1) + ", *" + char(name - 1) + "]\n";
  }
  auto expanded = yaml::read_json_value(bomb);
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error().message, "repetition limit exceeded");

  // Using an alias of a map as a key must fail, while aliases of a scalar expand into plain
  // copies.
  auto aliases = yaml::read_json_value("base: &b {k: v}\ncopy: *b\n*b : key-from-alias\n");
  ASSERT_FALSE(aliases.ok());
  auto small = yaml::read_json_value("base: &b v\ncopy: *b\n");
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(json::write(*small), R"({"base":"v","copy":"v"})");
}

}  // namespace
}  // namespace tev
