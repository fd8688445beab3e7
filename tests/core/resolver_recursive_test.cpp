/*
 * Tests recursive resolution: URIs found in a manifest's properties are resolved and their
 * properties folded into the returned manifest. The tests cover cycles, order of precedence, depth
 * limits and the fixed ceiling, error wrapping per level, nested fragments, top-level queries and
 * references into a second repository. Every test goes through resolve(), which forces recursive
 * on, and the properties() helper flattens the result for comparison.
 */
#include <gtest/gtest.h>

#include "core/resolver.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/resolver_world.h"

namespace tev {
namespace {

using testing::LogCapture;
using testing::make_manifest;
using testing::ResolverWorld;

yaml::Value text(const std::string& s) { return yaml::Value::string(s); }

class RecursiveTest : public ::testing::Test {
 protected:
  void SetUp() override { world.add_repository("cast"); }

  // The options are taken by value and recursive is forced on, so callers set only max_depth.
  TevResult<ResolveResult> resolve(const std::string& uri, ResolveOptions options = {}) {
    options.recursive = true;
    return world.resolver().resolve(uri, options);
  }

  // The properties of a manifest result as "key=value" lines of its string values.
  static std::map<std::string, std::string> properties(TevResult<ResolveResult>& result) {
    // Each call of properties also asserts that the result succeeded. A failed result then yields
    // an empty map.
    EXPECT_TRUE(result.ok()) << result.error();
    std::map<std::string, std::string> out;
    if (!result.ok() || result->manifest() == nullptr) return out;
    for (const auto& [key, value] : result->manifest()->properties) {
      // Non-string values show as "<non-string>", so they can still be compared as text.
      out[key] = value.is_string() ? value.as_string() : "<non-string>";
    }
    return out;
  }

  ResolverWorld world;
};

TEST_F(RecursiveTest, CycleIsResolvedSinglyAndTheReferrerWinsSharedKeys) {
  world.put(make_manifest("cast", "character", "a",
                          {{"link", "tev://cast/character/b"}, {"shared", "from a"}, {"only_a", "a"}}));
  world.put(make_manifest("cast", "character", "b",
                          {{"back", "tev://cast/character/a"}, {"shared", "from b"}, {"only_b", "b"}}));
  LogCapture log;
  auto result = resolve("cast/character/a");
  // b's properties join a's. For the shared key, a's own "from a" survives, and the cycle back to
  // a is logged instead of followed.
  EXPECT_EQ(properties(result), (std::map<std::string, std::string>{{"back", "tev://cast/character/a"},
                                                                     {"link", "tev://cast/character/b"},
                                                                     {"only_a", "a"},
                                                                     {"only_b", "b"},
                                                                     {"shared", "from a"}}));
  auto circular = log.first("detected circular reference, stopping recursion");
  ASSERT_TRUE(circular);
  EXPECT_EQ(circular->field("uri"), "tev://cast/character/a");
  EXPECT_EQ(result->manifest()->id, "tev://cast/character/a");
}

TEST_F(RecursiveTest, LaterUriWinsAndOnlyPropertiesChange) {
  Manifest top = make_manifest("cast", "scene", "top", {{"first", "tev://cast/character/b"}, {"mood", "own"}});
  // There are three reference values: "first" to b, "second" to a, and a spaced sequence entry to
  // b. Only two nested URIs are counted.
  top.add_reference("second", text("tev://cast/character/a"));
  top.add_reference("again", yaml::Value::sequence({text(" tev://cast/character/b ")}));
  top.set_representation("img", Representation{"blake3:x", "png", "x.png", std::nullopt});
  world.put(top);
  world.put(make_manifest("cast", "character", "a", {{"mood", "from a"}, {"a_only", "1"}}));
  world.put(make_manifest("cast", "character", "b", {{"mood", "from b"}}));
  LogCapture log;
  auto result = resolve("cast/scene/top");
  // b is resolved after a, so its "mood" replaces both top's own value and a's. a's unique key
  // still folds in.
  EXPECT_EQ(properties(result)["mood"], "from b");
  EXPECT_EQ(properties(result)["a_only"], "1");
  Manifest expected = top;
  expected.set_property("mood", text("from b"));
  expected.set_property("a_only", text("1"));
  // Compared with the whole manifest, only properties differ; the references and the
  // representation stay as top had them.
  EXPECT_EQ(*result->manifest(), expected);
  auto found = log.first("found nested URIs, resolving recursively");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->field("count"), "2");
  auto recursing = log.events();
  std::vector<std::string> order;
  for (const auto& event : recursing) {
    if (event.message == "recursively resolving URI") order.push_back(event.field("uri") + "@" + event.field("depth"));
  }
  // The top manifest is logged at depth 0, then a and b at depth 1 in that order.
  EXPECT_EQ(order, (std::vector<std::string>{"tev://cast/scene/top@0", "tev://cast/character/a@1",
                                             "tev://cast/character/b@1"}));
}

TEST_F(RecursiveTest, NoNestedUrisReturnsTheManifestUnchanged) {
  Manifest plain = make_manifest("cast", "character", "plain", {{"note", "tev://cast/character"}});
  world.put(plain);
  LogCapture log;
  auto result = resolve("cast/character/plain");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result->manifest(), plain);
  EXPECT_EQ(log.first("no nested URIs found, returning manifest")->field("uri"), "tev://cast/character/plain");
}

TEST_F(RecursiveTest, DepthLimit) {
  world.put(make_manifest("cast", "character", "a", {{"next", "tev://cast/character/b"}, {"level", "a"}}));
  world.put(make_manifest("cast", "character", "b", {{"next", "tev://cast/character/c"}, {"level", "b"}}));
  world.put(make_manifest("cast", "character", "c", {{"level", "c"}}));

  LogCapture log;
  // With max_depth 0 the limit is hit at the top manifest itself, so no nested URI is resolved.
  auto zero = resolve("cast/character/a", ResolveOptions{.max_depth = 0});
  EXPECT_EQ(properties(zero)["level"], "a");
  auto reached = log.first("reached maximum recursion depth");
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->field("depth"), "0");
  EXPECT_EQ(reached->field("max_depth"), "0");
  EXPECT_FALSE(log.contains("recursively resolving URI"));

  // At depth 1 b is resolved singly: its own properties fold in, its reference to c is not followed.
  auto one = resolve("cast/character/a", ResolveOptions{.max_depth = 1});
  EXPECT_EQ(properties(one)["level"], "b");
  EXPECT_EQ(properties(one)["next"], "tev://cast/character/c");
  // With the default depth, the chain a, b, c is followed to the end, so c's "level" wins.
  auto all = resolve("cast/character/a");
  EXPECT_EQ(properties(all)["level"], "c");
}

TEST_F(RecursiveTest, LongChainStopsAtTheDepthCeiling) {
  // The chain is 20 nodes longer than the ceiling. Even with a max_depth of SIZE_MAX, recursion
  // stops at node n followed by the ceiling value, so "deepest" equals the ceiling.
  const size_t length = kMaxRecursionDepth + 20;
  for (size_t i = 0; i < length; ++i) {
    std::map<std::string, std::string> props{{"deepest", std::to_string(i)}};
    if (i + 1 < length) props["next"] = "tev://cast/node/n" + std::to_string(i + 1);
    world.put(make_manifest("cast", "node", "n" + std::to_string(i), props));
  }
  auto result = resolve("cast/node/n0", ResolveOptions{.max_depth = SIZE_MAX});
  EXPECT_EQ(properties(result)["deepest"], std::to_string(kMaxRecursionDepth));
}

TEST_F(RecursiveTest, NestedFailuresAreWrappedOncePerLevel) {
  world.put(make_manifest("cast", "character", "a", {{"next", "tev://cast/character/b"}}));
  world.put(make_manifest("cast", "character", "b", {{"next", "tev://cast/character/ghost"}}));
  auto result = resolve("cast/character/a");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), TevErrorKind::Other);
  // Each level adds one "failed to resolve nested URI" prefix around the inner error, innermost
  // last, and the kind becomes Other.
  EXPECT_EQ(result.error().message(),
            "failed to resolve nested URI 'tev://cast/character/b' while resolving 'tev://cast/character/a': "
            "failed to resolve nested URI 'tev://cast/character/ghost' while resolving 'tev://cast/character/b': "
            "VCS error: no such file at that revision");
}

TEST_F(RecursiveTest, NestedFragmentIsAQueryWhoseResultIsDiscardedButWhoseFailureCounts) {
  world.put(make_manifest("cast", "character", "a", {{"hair", "tev://cast/character/b#properties.hair"}}));
  world.put(make_manifest("cast", "character", "b", {{"hair", "red"}}));
  auto result = resolve("cast/character/a");
  // The fragment query on b succeeds, but its value is not merged; the property keeps the URI
  // text.
  EXPECT_EQ(properties(result)["hair"], "tev://cast/character/b#properties.hair");

  world.put(make_manifest("cast", "character", "a", {{"hair", "tev://cast/character/b#properties.nope"}}));
  auto failed = resolve("cast/character/a");
  ASSERT_FALSE(failed.ok());
  // A query path missing on b fails the whole resolution, wrapped with the referrer like any
  // nested failure.
  EXPECT_EQ(failed.error().message(),
            "failed to resolve nested URI 'tev://cast/character/b#properties.nope' while resolving "
            "'tev://cast/character/a': query path not found: 'properties.nope' in manifest 'tev://cast/character/b'");
}

TEST_F(RecursiveTest, TopLevelQuerySkipsRecursion) {
  world.put(make_manifest("cast", "character", "a", {{"next", "tev://cast/character/ghost"}}));
  LogCapture log;
  // A top-level fragment returns the queried value without recursing, so the reference to the
  // missing "ghost" entity is never resolved.
  auto result = resolve("cast/character/a#properties.next");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(json::write(*result->value()), R"("tev://cast/character/ghost")");
  EXPECT_TRUE(log.contains("subtree query, skipping recursive resolution"));
}

TEST_F(RecursiveTest, NestedUriOfAnotherRepositoryOpensIt) {
  world.add_repository("props");
  // The nested URI uses another scheme and repository. Resolving it opens a second backend, one
  // for each repository.
  world.put(make_manifest("cast", "character", "a", {{"sword", "qel://props/item/sword"}}));
  world.put(make_manifest("props", "item", "sword", {{"edge", "sharp"}}));
  auto result = resolve("cast/character/a");
  EXPECT_EQ(properties(result)["edge"], "sharp");
  EXPECT_EQ(world.backends_made(), 2);
}

}  // namespace
}  // namespace tev
