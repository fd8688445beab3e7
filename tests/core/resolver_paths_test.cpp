/*
 * Pins the resolver's static text helpers to exact results, each through a table of inputs: how a
 * typed reference is normalised and parsed, how TEV_RESOLVE_SOURCE is read, how ResolveOptions
 * prints itself, which YAML strings count as resource URIs, and how representation URIs and paths
 * become repository paths. Nothing here touches a repository or a tool; every case compares one
 * input with its exact output or error text.
 */
#include <gtest/gtest.h>

#include "core/resolver.h"
#include "core/yaml_read.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::ScopedEnv;

TEST(ResolverNormalizeUri, TableOfTexts) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {"r/t/i", "tev://r/t/i"},
      {"///r/t/i", "tev://r/t/i"},
      {"/r/t/i", "tev://r/t/i"},
      {"tev://r/t/i", "tev://r/t/i"},
      {"  tev://r/t/i", "  tev://r/t/i"},
      {"tev://r/t/i \n", "tev://r/t/i \n"},
      {"qel://r/t/i", "qel://r/t/i"},
      {"QEL://r/t/i", "tev://QEL://r/t/i"},
      {"TEV://r/t/i", "tev://TEV://r/t/i"},
      {" /a/b/c", "tev:// /a/b/c"},
      {"tev:", "tev://tev:"},
      {"", "tev://"},
      {"\u00a0tev://r/t/i", "\u00a0tev://r/t/i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Resolver::normalize_uri(c.text), c.normalized);
  }
}

TEST(ResolverNormalizeUri, LeadingSlashesAndBlanksParseLikeThePlainText) {
  auto plain = TevUri::from_str(Resolver::normalize_uri("r/t/i"));
  ASSERT_TRUE(plain.ok());
  for (const char* text : {"///r/t/i", "  tev://r/t/i", "qel://r/t/i"}) {
    auto parsed = TevUri::from_str(Resolver::normalize_uri(text));
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, *plain) << text;
  }
  // The blank before the slash becomes the repository name, and everything after the type, slash
  // included, stays in the entity id.
  auto blank_slash = TevUri::from_str(Resolver::normalize_uri(" /a/b/c"));
  ASSERT_TRUE(blank_slash.ok());
  EXPECT_EQ(blank_slash->repository, " ");
  EXPECT_EQ(blank_slash->entity_type.name(), "a");
  EXPECT_EQ(blank_slash->entity_id, "b/c");
}

// Only the exact lowercase words select a source; unset, empty, differently cased, padded or
// non-UTF-8 values all fall back to Auto.
TEST(ResolveSourceFromEnv, OnlyExactWordsSelect) {
  struct Case {
    std::optional<const char*> value;
    ResolveSource source;
  };
  const Case cases[] = {
      {std::nullopt, ResolveSource::Auto}, {"auto", ResolveSource::Auto},   {"remote", ResolveSource::Remote},
      {"local", ResolveSource::Local},     {"Local", ResolveSource::Auto},  {"REMOTE", ResolveSource::Auto},
      {" local", ResolveSource::Auto},     {"local ", ResolveSource::Auto}, {"", ResolveSource::Auto},
      {"\xff", ResolveSource::Auto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // A fresh ScopedEnv per case restores the variable at the end of each iteration.
    ScopedEnv env;
    if (c.value) {
      env.set("TEV_RESOLVE_SOURCE", *c.value);
    } else {
      env.unset("TEV_RESOLVE_SOURCE");
    }
    EXPECT_EQ(source_from_env(), c.source);
    // create reads the same variable, even for a base directory that does not exist.
    EXPECT_EQ(Resolver::create("/nowhere").default_source, c.source);
  }
}

TEST(ResolveOptionsDebugText, ListsEveryFieldInOrder) {
  // Unset fields print as None, set ones as Some(...) with strings quoted and their inner quotes
  // escaped.
  EXPECT_EQ(ResolveOptions{}.debug_text(),
            "ResolveOptions { source: None, branch: None, commit: None, path: None, recursive: None, "
            "max_depth: None, provenance: None, include_blobs: None }");
  ResolveOptions options;
  options.source = ResolveSource::Local;
  options.branch = "feat\"x";
  options.max_depth = 3;
  options.provenance = false;
  options.include_blobs = true;
  EXPECT_EQ(options.debug_text(),
            "ResolveOptions { source: Some(Local), branch: Some(\"feat\\\"x\"), commit: None, path: None, "
            "recursive: None, max_depth: Some(3), provenance: Some(false), include_blobs: Some(true) }");
  // A depth limit alone does not ask for recursion; the envelope is wanted here with provenance
  // false and include_blobs true.
  EXPECT_FALSE(options.wants_recursion());
  EXPECT_TRUE(options.wants_envelope());
}

std::vector<std::string> extracted(const std::string& yaml_text) {
  auto value = yaml::read_value(yaml_text);
  EXPECT_TRUE(value.ok()) << yaml_text;
  // The seed entry shows that extraction appends to the vector and never clears it.
  std::vector<std::string> out{"earlier"};
  Resolver::extract_uris_from_yaml_value(*value, out);
  return out;
}

TEST(ExtractUris, FindsResourceUrisAmongStrings) {
  struct Case {
    const char* yaml;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"'  tev://cast/character/hero  '", {"tev://cast/character/hero"}},
      {"qel://cast/character/hero#look.hair", {"tev://cast/character/hero#look.hair"}},
      {"tev://cast/character", {}},
      {"tev://cast/character/a/b/c", {"tev://cast/character/a/b/c"}},
      {"TEV://cast/character/hero", {}},
      {"cast/character/hero", {}},
      {"{tev://cast/character/hero: plain}", {}},
      {"!ref tev://cast/character/hero", {}},
      {"[tev://r/t/b, {k: tev://r/t/a}, [tev://r/t/b], 5, null]",
       {"tev://r/t/b", "tev://r/t/a", "tev://r/t/b"}},
      {"{z: tev://r/t/z, a: tev://r/t/a}", {"tev://r/t/z", "tev://r/t/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    std::vector<std::string> expected{"earlier"};
    expected.insert(expected.end(), c.found.begin(), c.found.end());
    EXPECT_EQ(extracted(c.yaml), expected);
  }
}

TEST(RepresentationPath, TableOfUris) {
  struct Case {
    const char* type;
    const char* id;
    const char* uri;
    std::optional<std::string> path;
  };
  // Type and id, the id's slashes included, prefix the URI once "." segments and doubled or
  // trailing slashes are dropped; an empty URI names the entity's own folder. Any "://" in the
  // URI, even after "..", gives no path at all, so the external check runs before the safety
  // check.
  const Case cases[] = {
      {"character", "hero", "refs/./front.png", "character/hero/refs/front.png"},
      {"character", "hero", "front.png", "character/hero/front.png"},
      {"character", "hero", "./a//b/", "character/hero/a/b"},
      {"character", "hero", "", "character/hero"},
      {"character", "hero", "./.", "character/hero"},
      {"character", "team/hero", "x.png", "character/team/hero/x.png"},
      {"world", "cast", "map.png", "world/cast/map.png"},
      {"character", "hero", "https://cdn.example/x.png", std::nullopt},
      {"character", "hero", "refs/s3://bucket", std::nullopt},
      {"character", "hero", "../../x://y", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = Resolver::resolve_representation_path(TevUri::make("r", EntityType(c.type), c.id), c.uri);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, c.path);
  }
}

TEST(RepresentationPath, RefusesPathsThatCouldLeaveTheEntity) {
  struct Case {
    const char* uri;
    const char* message;
  };
  // Any ".." segment is refused, even "a/.." which ends inside the entity, and a leading slash,
  // single or double, is refused as absolute; both errors are InvalidQueryPath.
  const Case cases[] = {
      {"../x.png", "invalid query path: 'unsafe representation URI for provenance lookup: ../x.png'"},
      {"a/../x.png", "invalid query path: 'unsafe representation URI for provenance lookup: a/../x.png'"},
      {"a/..", "invalid query path: 'unsafe representation URI for provenance lookup: a/..'"},
      {"/abs/x.png", "invalid query path: 'representation URI must be relative for provenance lookup: /abs/x.png'"},
      {"//x.png", "invalid query path: 'representation URI must be relative for provenance lookup: //x.png'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = Resolver::resolve_representation_path(TevUri::make("r", EntityType("character"), "hero"), c.uri);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().kind(), TevErrorKind::InvalidQueryPath);
    EXPECT_EQ(path.error().message(), c.message);
  }
}

TEST(PathToMirdPath, KeepsPlainNamesOnly) {
  // "." and empty segments are dropped and ".." removes the name before it, so "/a/./b/../c/"
  // gives "a/b/c"; a byte that is not valid UTF-8 comes back as the Unicode replacement
  // character's UTF-8 bytes.
  EXPECT_EQ(Resolver::path_to_mird_path("/a/./b/../c/"), "a/b/c");
  EXPECT_EQ(Resolver::path_to_mird_path("a//b"), "a/b");
  EXPECT_EQ(Resolver::path_to_mird_path("/"), "");
  EXPECT_EQ(Resolver::path_to_mird_path(""), "");
  EXPECT_EQ(Resolver::path_to_mird_path("x/\xff.png"), "x/\xef\xbf\xbd.png");
}

}  // namespace
}  // namespace tev
