/*
 * Tests the local Resolver against a ResolverWorld of temporary repositories with a fake
 * version-control backend that records its calls. SelectionTable drives the four selection rules
 * and the unversioned working-tree read through one table, comparing the manifest name returned,
 * the backend calls and the resolver's log events. Other tests pin the order of steps (URI
 * validation before opening, opening before selector checks), errors passed through unchanged,
 * subtree queries, provenance envelopes, Auto and Remote sources bypassing local repositories, and
 * which directories are listed as repositories.
 */
#include "core/resolver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/yaml_read.h"
#include "tests/core/support/grpc_standin.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/resolver_world.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::make_manifest;
using testing::read_text;
using testing::ResolverWorld;
using testing::write_text;

// "operation arg arg" for every backend call, in order.
std::vector<std::string> call_lines(const testing::FakeVcsState& state) {
  std::vector<std::string> out;
  for (const auto& call : state.calls) {
    std::string line = call.operation;
    for (const auto& arg : call.args) line += " " + arg;
    out.push_back(line);
  }
  return out;
}

// Keeps only events logged under the resolver's target, so logging from other components cannot
// disturb the event comparisons.
std::vector<std::string> resolver_messages(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& event : log.events()) {
    if (event.target == "tev_core::resolver") out.push_back(event.message);
  }
  return out;
}

// Each stored revision carries its own name, so the name alone shows which one was read; errors
// become "error: " plus the message.
std::string manifest_name(TevResult<ResolveResult>& result) {
  if (!result.ok()) return "error: " + result.error().message();
  Manifest* manifest = result->manifest();
  return manifest ? manifest->name : "not a manifest";
}

// DefaultMain adds the repository with settings whose default branch the cases show as main; None
// adds it without settings, leaving only the resolver's own default.
enum class Settings { DefaultMain, None };

// versioned picks a resolver with a backend; calls and events are the exact backend calls and
// resolver messages expected; outcome is the manifest name or the error text.
struct RuleCase {
  const char* name;
  bool versioned;
  Settings settings;
  std::optional<std::string> resolver_default;
  std::optional<std::string> commit;
  std::optional<std::string> branch;
  std::string uri;
  std::vector<std::string> calls;
  std::vector<std::string> events;
  std::string outcome;
};

TEST(ResolverRules, SelectionTable) {
  const std::string rule1 = "resolve: rule 1 \u2014 commit provided";
  const std::string rule2 = "resolve: rule 2 \u2014 branch provided";
  const std::string rule3 = "resolve: rule 3 \u2014 using default_branch";
  const std::string rule4 = "resolve: rule 4 \u2014 no branch, no commit, no default_branch";
  const std::string unversioned = "resolve: unversioned \u2014 reading current filesystem state";
  const std::string full = "resolved TEV URI (full manifest)";
  const std::string entry = "resolving TEV URI";
  // Appended to each "without backend" error below, after the selector that could not be used.
  const std::string no_backend =
      ": no version-control backend is configured. Configure one with 'tev configure' to use branch/commit "
      "selectors.";
  const RuleCase cases[] = {
      {"commit", true, Settings::DefaultMain, {}, "c1", {}, "cast/character/hero",
       {"read_file_at_ref character/hero.yaml c1"}, {entry, rule1, full}, "at c1"},
      {"commit wins over branch", true, Settings::DefaultMain, {}, "c1", "dev", "cast/character/hero",
       {"read_file_at_ref character/hero.yaml c1"}, {entry, rule1, full}, "at c1"},
      {"branch over default", true, Settings::DefaultMain, {}, {}, "dev", "cast/character/hero",
       {"resolve_branch_head dev", "read_file_at_ref character/hero.yaml rev0"}, {entry, rule2, full}, "at head"},
      {"repository default branch", true, Settings::DefaultMain, "release", {}, {}, "cast/character/hero",
       {"resolve_branch_head main", "read_file_at_ref character/hero.yaml rev0"}, {entry, rule3, full}, "at head"},
      {"resolver default branch", true, Settings::None, "release", {}, {}, "cast/character/hero",
       {"resolve_branch_head release", "read_file_at_ref character/hero.yaml rev0"}, {entry, rule3, full},
       "at head"},
      {"nothing selects", true, Settings::None, {}, {}, {}, "cast/character/hero", {}, {entry, rule4},
       "error: no branch or commit specified and no default_branch configured. "},
      {"working tree", false, Settings::None, {}, {}, {}, "cast/character/hero", {}, {entry, unversioned, full},
       "in the working tree"},
      {"commit without backend", false, Settings::None, {}, "c1", {}, "cast/character/hero#properties.x", {},
       {entry, rule1},
       "error: unable to resolve resource 'tev://cast/character/hero#properties.x': cannot resolve at commit 'c1'" +
           no_backend},
      {"branch without backend", false, Settings::None, {}, {}, "dev", "cast/character/hero", {}, {entry, rule2},
       "error: unable to resolve resource 'tev://cast/character/hero': cannot resolve at branch 'dev'" +
           no_backend},
      {"default branch without backend", false, Settings::DefaultMain, {}, {}, {}, "qel://cast/character/hero", {},
       {entry, rule3},
       "error: unable to resolve resource 'tev://cast/character/hero': cannot resolve at default branch 'main'" +
           no_backend},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResolverWorld world;
    if (c.settings == Settings::DefaultMain) {
      world.add_repository("cast");
    } else {
      world.add_repository_without_settings("cast");
    }
    // Stored at a ref that no row expects to be read.
    world.put_at(make_manifest("cast", "character", "hero"), "unused");
    Manifest at_head = make_manifest("cast", "character", "hero");
    at_head.name = "at head";
    world.put_at(at_head, "rev0");
    Manifest at_c1 = at_head;
    at_c1.name = "at c1";
    world.put_at(at_c1, "c1");
    Manifest in_tree = at_head;
    in_tree.name = "in the working tree";
    // Distinct names for commit, head and working tree make manifest_name reveal which source was
    // read.
    world.put_in_working_tree(in_tree);

    Resolver resolver = world.resolver(c.versioned);
    resolver.default_branch = c.resolver_default;
    ResolveOptions options;
    options.commit = c.commit;
    options.branch = c.branch;
    LogCapture log;
    auto result = resolver.resolve(c.uri, options);
    // The only fragment row must fail for lack of a backend; a success would be a subtree value,
    // so it is failed here with a clearer message.
    if (c.uri.find('#') != std::string::npos && result.ok()) {
      FAIL() << "a fragment must not give a manifest";
    }
    EXPECT_EQ(manifest_name(result), c.outcome);
    EXPECT_EQ(call_lines(world.vcs()), c.calls);
    std::vector<std::string> events = resolver_messages(log);
    // The normalization event is logged for some inputs and not others, so a leading one is
    // dropped before comparing.
    if (!events.empty() && events.front() == "normalized TEV URI") events.erase(events.begin());
    EXPECT_EQ(events, c.events);
  }
}

TEST(ResolverRules, EventsCarryTheirFields) {
  ResolverWorld world;
  world.add_repository("cast");
  world.put(make_manifest("cast", "character", "hero"));
  ResolveOptions options;
  options.branch = "dev";
  LogCapture log;
  ASSERT_TRUE(world.resolver().resolve("///cast/character/hero", options).ok());
  auto normalized = log.first("normalized TEV URI");
  ASSERT_TRUE(normalized);
  EXPECT_EQ(normalized->field("original_uri"), "///cast/character/hero");
  EXPECT_EQ(normalized->field("normalized_uri"), "tev://cast/character/hero");
  auto entry = log.first("resolving TEV URI");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->level, log::Level::Debug);
  EXPECT_EQ(entry->field("uri"), "tev://cast/character/hero");
  EXPECT_EQ(entry->field("options"), options.debug_text());
  EXPECT_EQ(log.first("resolve: rule 2 \u2014 branch provided")->field("branch"), "dev");
  auto done = log.first("resolved TEV URI (full manifest)");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->level, log::Level::Info);
}

TEST(ResolverRules, OpeningHappensBeforeAnySelectorIsLookedAt) {
  ResolverWorld world;
  // A repository file is written as a plain world manifest, then read through an unversioned
  // resolver with a commit.
  write_text(world.base() / "cast/repository.yaml", *make_manifest("cast", "world", "cast").to_yaml());
  auto result = world.resolver(false).resolve("cast/character/hero", ResolveOptions{.commit = "c1"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), TevErrorKind::Unresolvable);
  // The commit is refused as Unresolvable, yet the file now holds default_branch: main, so opening
  // the repository, with its effect on this file, ran before the selector was checked.
  EXPECT_NE(read_text(world.base() / "cast/repository.yaml").find("default_branch: main"), std::string::npos);
}

TEST(ResolverRules, ErrorsOfRepositoryAndBackendPassUnchanged) {
  ResolverWorld world;
  world.add_repository("cast");
  // A repository missing locally gets a message asking for a pull rather than a plain not-found.
  auto missing_repo = world.resolver().resolve("nowhere/character/hero", {});
  ASSERT_FALSE(missing_repo.ok());
  EXPECT_EQ(missing_repo.error().message(),
            "operation requires a local TEV working tree for 'nowhere'; use 'tev pull nowhere' first");

  // The injected failure of the branch-head lookup comes back with only the VCS prefix added; it
  // is cleared so later resolves reach the fake again.
  world.vcs().failures.emplace("resolve_branch_head", TevError::vcs("no commits found on branch 'main'"));
  auto no_head = world.resolver().resolve("cast/character/hero", {});
  ASSERT_FALSE(no_head.ok());
  EXPECT_EQ(no_head.error().message(), "VCS error: no commits found on branch 'main'");
  world.vcs().failures.clear();

  // ghost was never stored, and the fake's missing-file error passes through.
  auto missing_entity = world.resolver().resolve("cast/character/ghost", {});
  ASSERT_FALSE(missing_entity.ok());
  EXPECT_EQ(missing_entity.error().message(), "VCS error: no such file at that revision");

  // Two segments are refused, with the count found stated.
  auto bad_uri = world.resolver().resolve("cast/character", {});
  ASSERT_FALSE(bad_uri.ok());
  EXPECT_EQ(bad_uri.error().message(),
            "invalid TEV URI 'tev://cast/character': expected at least 3 path segments "
            "(repository/entity_type/entity_id), got 2");
}

TEST(ResolverRules, EveryOpenConfiguresItsOwnBackend) {
  ResolverWorld world;
  world.add_repository("cast");
  Resolver resolver = world.resolver();
  ASSERT_TRUE(resolver.open_repo("cast").ok());
  ASSERT_TRUE(resolver.open_repo("cast").ok());
  // Two opens make two backends, so no backend is kept between opens.
  EXPECT_EQ(world.backends_made(), 2);
}

TEST(ResolverSafety, TraversalAttemptsAreRefusedBeforeTheDiskIsTouched) {
  ResolverWorld world;
  world.add_repository("cast");
  write_text(world.base() / "cast/secret.yaml", *make_manifest("cast", "character", "secret").to_yaml());
  // Each case puts . or .. in the repository, entity type or id segment, including a relative form
  // without a scheme.
  const char* cases[] = {
      "tev://../t/i",
      "tev://./character/hero",
      "tev://cast/character/../secret",
      "tev://cast/character/a/../../secret",
      "tev://cast/../character/x",
      "tev://cast/./secret",
      "../x/y",
  };
  // Runs with and without a backend; the commit selector would make a versioned resolver call the
  // backend if validation came later.
  for (bool versioned : {true, false}) {
    for (const char* uri : cases) {
      SCOPED_TRACE(uri);
      world.vcs().calls.clear();
      // An unchanged modification time shows the repository was never opened, since opening
      // changed this file in the test above.
      auto before = fs::last_write_time(world.base() / "cast/repository.yaml");
      auto result = world.resolver(versioned).resolve(uri, ResolveOptions{.commit = "c1"});
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), TevErrorKind::InvalidUri) << result.error();
      EXPECT_TRUE(world.vcs().calls.empty());
      EXPECT_EQ(fs::last_write_time(world.base() / "cast/repository.yaml"), before);
    }
  }
  // The message lists every rejected component form, though only .. is exercised here.
  auto dot_dot = world.resolver().resolve("tev://../t/i", {});
  EXPECT_EQ(dot_dot.error().message(),
            "invalid TEV URI 'tev://../t/i': path components must not be empty, '.', '..' or contain NUL");
  // open_repo applies the same check to a bare name, and no backend was made during the whole
  // test.
  auto opened = world.resolver().open_repo("..");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind(), TevErrorKind::InvalidUri);
  EXPECT_EQ(world.backends_made(), 0);
}

class ResolverQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // hero carries properties chosen for their JSON edge cases: a nested map with a list, a map
    // keyed by an integer, a boolean, null and a float, a tagged scalar, and an unsigned integer.
    world.add_repository("cast");
    Manifest hero = make_manifest("cast", "character", "hero", {{"title", "Captain"}});
    hero.set_property("look", *yaml::read_value("{hair: red, eyes: [green, grey]}"));
    hero.set_property("numbers", *yaml::read_value("{1: one, true: yes, null: nothing, 2.5: half}"));
    hero.set_property("tagged", *yaml::read_value("!colour red"));
    hero.set_property("count", yaml::Value::unsigned_int(3));
    world.put(hero);
  }

  TevResult<ResolveResult> resolve(const std::string& uri, ResolveOptions options = {}) {
    return world.resolver().resolve(uri, options);
  }

  ResolverWorld world;
};

TEST_F(ResolverQueryTest, PathOptionWinsOverFragmentAndGivesJsonValues) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
    std::string json;
  };
  // With both a fragment and a path option, the option applies. Non-string keys are written as
  // their text, so null becomes "null" here, while the envelope serializer below refuses it.
  // version is a top-level field reached without the properties prefix.
  const Case cases[] = {
      {"cast/character/hero#properties.look.hair", std::nullopt, R"("red")"},
      {"cast/character/hero#properties.look.hair", "properties.look.eyes", R"(["green","grey"])"},
      {"cast/character/hero", "properties.count", "3"},
      {"cast/character/hero", "properties.look", R"({"hair":"red","eyes":["green","grey"]})"},
      {"cast/character/hero", "properties.numbers", R"({"1":"one","true":"yes","null":"nothing","2.5":"half"})"},
      {"cast/character/hero", "version", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.path.value_or("<none>"));
    LogCapture log;
    auto result = resolve(c.uri, ResolveOptions{.path = c.path});
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_NE(result->value(), nullptr);
    EXPECT_EQ(json::write(*result->value()), c.json);
    // The applied path is logged when applying and again when finishing; without an option it is
    // the fragment's path.
    auto applied = log.first("applying subtree query");
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->field("query_path"), c.path.value_or("properties.look.hair"));
    EXPECT_EQ(log.first("resolved TEV URI with query")->field("query_path"), applied->field("query_path"));
  }
}

TEST_F(ResolverQueryTest, QueryFailures) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
    std::string message;
  };
  // An empty path is rejected up front, a missing key names the manifest, and a tagged value has
  // no JSON form.
  const Case cases[] = {
      {"cast/character/hero", "", "invalid query path: 'query path cannot be empty'"},
      {"cast/character/hero", "properties.nope",
       "query path not found: 'properties.nope' in manifest 'tev://cast/character/hero'"},
      {"cast/character/hero#properties.tagged", std::nullopt,
       "manifest validation error: invalid type: tagged value, expected any valid JSON value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto result = resolve(c.uri, ResolveOptions{.path = c.path});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST_F(ResolverQueryTest, QueryAlwaysUsesThePathGiven) {
  // query() uses its path argument and ignores the fragment; an empty argument is an error, not a
  // fallback to the fragment.
  auto value = world.resolver().query("cast/character/hero#properties.title", "properties.look.hair");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(json::write(*value), R"("red")");
  auto empty = world.resolver().query("cast/character/hero#properties.title", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "invalid query path: 'query path cannot be empty'");
}

TEST_F(ResolverQueryTest, EnvelopeRequests) {
  // Envelopes wrap whole manifests only, so provenance with a fragment is refused and names the
  // query path.
  auto with_fragment = resolve("cast/character/hero#properties.title", ResolveOptions{.provenance = true});
  ASSERT_FALSE(with_fragment.ok());
  EXPECT_EQ(with_fragment.error().message(),
            "provenance envelopes are only supported for full manifest resolution, not subtree query "
            "'properties.title'");

  // Metadata is keyed by file and revision. Its prompt address entry points at a stored blob,
  // which include_blobs loads under the name prompt.
  world.tables().metadata["character/hero.yaml@rev0"] = {{"tev.provenance.prompt.address", "q"}};
  world.tables().blobs["q"] = "draw";
  auto blobs = resolve("cast/character/hero", ResolveOptions{.include_blobs = true});
  ASSERT_TRUE(blobs.ok()) << blobs.error();
  ASSERT_NE(blobs->envelope(), nullptr);
  EXPECT_EQ(blobs->envelope()->provenance.revision, "rev0");
  EXPECT_EQ(blobs->envelope()->provenance.files[0].blobs.at("prompt").content, "draw");
  EXPECT_EQ(blobs->envelope()->manifest->name, "hero");

  // Provenance without include_blobs lists the file with no blob contents.
  auto provenance_only = resolve("cast/character/hero", ResolveOptions{.commit = "rev0", .provenance = true});
  ASSERT_TRUE(provenance_only.ok()) << provenance_only.error();
  EXPECT_TRUE(provenance_only->envelope()->provenance.files[0].blobs.empty());

  LogCapture log;
  // recursive together with provenance yields an envelope without the recursive resolution step
  // being logged.
  auto recursive = resolve("cast/character/hero", ResolveOptions{.recursive = true, .provenance = true});
  ASSERT_TRUE(recursive.ok()) << recursive.error();
  EXPECT_NE(recursive->envelope(), nullptr);
  EXPECT_FALSE(log.contains("recursively resolving URI"));
  EXPECT_TRUE(log.contains("resolved TEV URI with provenance"));

  auto envelope_json = world.resolver().resolve("cast/character/hero", ResolveOptions{.provenance = true});
  ASSERT_TRUE(envelope_json.ok());
  // The null key among the properties has no JSON form.
  auto value = envelope_json->envelope()->to_json_value();
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message(), "failed to serialize provenance envelope: key must be a string");
}

TEST(ResolverProvenance, WorkingTreeReadHasNoRevisionForAnEnvelope) {
  ResolverWorld world;
  world.add_repository_without_settings("cast");
  world.put_in_working_tree(make_manifest("cast", "character", "hero"));
  // A working-tree read has no revision to record, so an unversioned provenance request fails with
  // the backend-configuration error.
  auto result = world.resolver(false).resolve("cast/character/hero", ResolveOptions{.provenance = true});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "cannot provenance: no version-control backend is configured. Filesystem state is preserved, but "
            "history/sync is unavailable. Configure one with 'tev configure'.");
}

TEST(ResolverRemoteRoute, AutoAndRemoteNeverTouchLocalRepositories) {
  ResolverWorld world;
  testing::GrpcStandin server(testing::StandinData{{}, testing::ContentStore()});
  testing::ScopedEnv env;
  env.set("TEV_MIRD_URL_BASE", server.endpoint());
  world.add_repository("cast");
  world.put(make_manifest("cast", "character", "hero"));
  struct Case {
    ResolveSource resolver_source;
    std::optional<ResolveSource> option;
  };
  // Auto and Remote set on the resolver, and Remote or Auto given per call over a Local resolver,
  // must all go remote.
  const Case cases[] = {{ResolveSource::Auto, std::nullopt},
                        {ResolveSource::Remote, std::nullopt},
                        {ResolveSource::Local, ResolveSource::Remote},
                        {ResolveSource::Local, ResolveSource::Auto}};
  for (const Case& c : cases) {
    auto result = world.resolver(true, c.resolver_source).resolve("cast/character/hero", {.source = c.option});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "ref not found: 'RepositoryGet: repository 'cast' not found'");
    auto envelope = world.resolver(true, c.resolver_source)
                        .resolve("cast/character/hero", {.source = c.option, .include_blobs = true});
    ASSERT_FALSE(envelope.ok());
    EXPECT_EQ(envelope.error().message(), "remote provenance is not supported yet");
  }
  // No local backend was created by any case.
  EXPECT_EQ(world.backends_made(), 0);
  // The per-call Local option overrides a Remote resolver and finds the local hero.
  auto local = world.resolver(true, ResolveSource::Remote).resolve("cast/character/hero", {.source = ResolveSource::Local});
  EXPECT_TRUE(local.ok());
}

TEST(ResolverListing, LocalTable) {
  ResolverWorld world;
  // Listed: directories holding an entry named repository.yaml, even when that entry is itself a
  // directory or the directory is a symlink. Left out: a directory without it, the root's own
  // file, a dangling symlink, a plain file, and a name that is not valid UTF-8. The result is in
  // byte order, so .hidden precedes A and A precedes b.
  for (const char* name : {"b", "A", ".hidden"}) write_text(world.base() / name / "repository.yaml", "x");
  fs::create_directories(world.base() / "c");
  write_text(world.base() / "repository.yaml", "x");
  fs::create_directories(world.base() / "dir-manifest/repository.yaml");
  fs::create_directories(world.base() / "dangling");
  fs::create_symlink(world.base() / "missing", world.base() / "dangling/repository.yaml");
  fs::create_directory_symlink(world.base() / "b", world.base() / "link-to-b");
  write_text(world.base() / "file-not-dir", "x");
  write_text(world.base() / "not-utf8-\xff" / "repository.yaml", "x");

  auto names = world.resolver(false, ResolveSource::Local).list_repositories();
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "A", "b", "dir-manifest", "link-to-b"}));
}

TEST(ResolverListing, MissingOrEmptyRoot) {
  ResolverWorld world;
  // Built directly on a root that does not exist, with no backend.
  Resolver resolver(world.base() / "missing", ResolveSource::Local, nullptr);
  auto names = resolver.list_repositories();
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error().kind(), TevErrorKind::Io);
  // A missing root is an Io error carrying the system's text, not an empty list.
  EXPECT_EQ(names.error().message(), "I/O error: No such file or directory (os error 2)");

  // The world's base holds no repositories yet, so the list is empty but successful.
  auto empty = world.resolver(false, ResolveSource::Local).list_repositories();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

}

}  // namespace
}  // namespace tev
