/*
 * Checks ManifestQuery::query, which walks a parsed YAML manifest along a dotted path and returns
 * a copy of the value found, and checks available_keys. Mapping segments match text keys only,
 * sequence segments are parsed as indexes, and every failure names the whole path and the manifest
 * id. A miss inside a mapping also logs one debug event listing that mapping's text keys.
 */
#include "core/query.h"

#include <gtest/gtest.h>

#include "core/yaml_read.h"
#include "tests/core/support/log_capture.h"

namespace tev {
namespace {

using testing::LogCapture;

const char kManifestId[] = "tev://r/character/hero";

// The properties mapping mixes a quoted "0" key, an integer 1 key and a nested name, so queries
// can tell text keys from other keys.
yaml::Value tree() {
  auto value = yaml::read_value(R"(
id: tev://r/character/hero
name: Hero
properties:
  appearance:
    eyes: green
  tags: [brave, tall, kind]
  "0": zero-key
  1: one-key
  name: {first: Ada}
representations:
  portrait:
    hash: blake3:abc
)");
  if (!value) ADD_FAILURE() << value.error().message;
  return *value;
}

yaml::Value read(const std::string& text) { return *yaml::read_value(text); }

struct Found {
  const char* path;
  const char* expected_yaml;
};

TEST(ManifestQuery, SelectsByDottedPath) {
  // Indexes accept a leading + and leading zeros, so +0 and 00 both pick the first tag;
  // properties.0 finds the quoted text key "0".
  const Found cases[] = {
      {"properties.appearance.eyes", "green"},
      {"representations.portrait.hash", "blake3:abc"},
      {"properties.tags.0", "brave"},
      {"properties.tags.+0", "brave"},
      {"properties.tags.00", "brave"},
      {"properties.tags.2", "kind"},
      {"properties.0", "zero-key"},
      {"properties.appearance", "{eyes: green}"},
      {"name", "Hero"},
  };
  yaml::Value root = tree();
  for (const Found& c : cases) {
    SCOPED_TRACE(c.path);
    auto selected = ManifestQuery::query(root, c.path, kManifestId);
    ASSERT_TRUE(selected.ok()) << selected.error();
    EXPECT_EQ(*selected, read(c.expected_yaml));
  }
}

TEST(ManifestQuery, ReportsTheWholePathWhenNothingIsThere) {
  // Negative, out-of-range, malformed and overflowing indexes, the integer key 1, and any step
  // into a scalar all end as not found rather than as invalid paths.
  const char* cases[] = {
      "properties.tags.-1",   "properties.tags.3",  "properties.tags.+",   "properties.tags.1x",
      "properties.tags.-",    "properties.tags.18446744073709551616",     "properties.1",
      "properties.name.first.x", "name.first",     "missing",             "properties.tags.0.deeper",
  };
  yaml::Value root = tree();
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    auto selected = ManifestQuery::query(root, path, kManifestId);
    ASSERT_FALSE(selected.ok());
    EXPECT_EQ(selected.error().kind(), TevErrorKind::QueryPathNotFound);
    EXPECT_EQ(selected.error().message(),
              "query path not found: '" + std::string(path) + "' in manifest 'tev://r/character/hero'");
  }
}

TEST(ManifestQuery, RefusesEmptyPathsAndSegmentsWhereTheWalkMeetsThem) {
  struct Case {
    const char* path;
    const char* message;
  };
  // Positions count segments from zero, so properties. has its empty segment at position 1.
  const Case cases[] = {
      {"", "invalid query path: 'query path cannot be empty'"},
      {".", "invalid query path: 'empty segment at position 0 in path '.''"},
      {"properties.", "invalid query path: 'empty segment at position 1 in path 'properties.''"},
      {"properties..eyes", "invalid query path: 'empty segment at position 1 in path 'properties..eyes''"},
      {".properties", "invalid query path: 'empty segment at position 0 in path '.properties''"},
      // A missing key ends the walk before the empty segment is reached.
      {"nothing..x", "query path not found: 'nothing..x' in manifest 'tev://r/character/hero'"},
  };
  yaml::Value root = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto selected = ManifestQuery::query(root, c.path, kManifestId);
    ASSERT_FALSE(selected.ok());
    EXPECT_EQ(selected.error().message(), c.message);
  }
}

TEST(ManifestQuery, ReturnsAnIndependentCopy) {
  yaml::Value root = tree();
  auto selected = ManifestQuery::query(root, "properties", kManifestId);
  ASSERT_TRUE(selected.ok());
  // Replacing the appearance key in the returned copy leaves the tree it came from unchanged.
  selected->as_mapping().insert_or_assign(yaml::Value::string("appearance"), yaml::Value::null());
  EXPECT_EQ(*ManifestQuery::query(root, "properties.appearance.eyes", kManifestId), yaml::Value::string("green"));
}

TEST(ManifestQuery, LogsTheMissingSegmentWithTheTextKeysAround) {
  // There are keys of four kinds: an integer, plain text, tagged text and text with an escaped
  // quote. Only the last three appear in available_keys.
  yaml::Value root = read("properties: {1: a, name: b, !t kind: c, \"q\\\"k\": d}");
  LogCapture log;
  ASSERT_FALSE(ManifestQuery::query(root, "properties.colour.x", kManifestId).ok());
  ASSERT_EQ(log.events().size(), 1u);
  const testing::CapturedEvent event = log.events()[0];
  EXPECT_EQ(event.level, log::Level::Debug);
  EXPECT_EQ(event.target, "tev_core::query");
  EXPECT_EQ(event.message, "query segment not found in mapping");
  EXPECT_EQ(event.field("manifest_id"), kManifestId);
  EXPECT_EQ(event.field("path"), "properties.colour.x");
  EXPECT_EQ(event.field("segment"), "colour");
  EXPECT_EQ(event.field("traversed"), "properties");
  // Keys are listed in mapping order, each in double quotes, with inner quotes escaped.
  EXPECT_EQ(event.field("available_keys"), R"(["name", "kind", "q\"k"])");

  ASSERT_FALSE(ManifestQuery::query(root, "nope", kManifestId).ok());
  // A miss at the root records an empty traversed path.
  EXPECT_EQ(log.events().back().field("traversed"), "");
  EXPECT_EQ(log.events().back().field("available_keys"), R"(["properties"])");
}

TEST(ManifestQuery, NoEventForOtherMisses) {
  LogCapture log;
  // An out-of-range index and a step into a scalar miss without logging anything.
  ASSERT_FALSE(ManifestQuery::query(tree(), "properties.tags.9", kManifestId).ok());
  ASSERT_FALSE(ManifestQuery::query(tree(), "name.first", kManifestId).ok());
  EXPECT_TRUE(log.events().empty());
}

TEST(AvailableKeys, TextKeysInMappingOrderThroughTags) {
  // Integer and sequence keys are skipped; tags on text keys are looked through, so the tagged "5"
  // is kept as text.
  yaml::Value mapping = read(R"({3: x, name: y, !t kind: z, [a]: w, !u "5": v})");
  EXPECT_EQ(available_keys(mapping.as_mapping()), (std::vector<std::string>{"name", "kind", "5"}));
}

}  // namespace
}  // namespace tev
