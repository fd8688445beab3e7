/*
 * Tests creating and opening a Repository, along with its path and configuration helpers. Init
 * tests pass a FakeVcsBackend whose shared FakeVcsState records each call, fails chosen operations
 * and notes when the backend is destroyed. LogCapture collects the log events raised while it
 * lives. Open tests check how the name comes from the root path, path tests check that manifest
 * locations stay inside the root, and ResolveConfig tests write repository.yaml by hand and check
 * the returned branch and whether the file was rewritten.
 */
#include "core/repository.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/core/support/fake_vcs.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::FakeVcsBackend;
using testing::FakeVcsState;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Log target that every captured init event must carry.
const char kTarget[] = "tev_core::repository";

TEST(RepositoryInit, WritesTheRootManifestThenInitialisesAndCommits) {
  TempDir dir;
  auto state = std::make_shared<FakeVcsState>();
  std::string at_commit;
  // Reads the manifest at the moment of commit, so the later comparison proves repository.yaml was
  // fully written before the backend committed.
  state->on_commit = [&](const fs::path& root) { at_commit = read_text(root / "repository.yaml"); };
  LogCapture log;

  TevResult<Repository> repo = Repository::init(dir / "moon/harbor", "moonharbor", FakeVcsBackend::make(state));
  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_EQ(repo->name(), "moonharbor");
  EXPECT_EQ(repo->root(), dir / "moon/harbor");

  // Exactly two backend calls, init then commit; the commit arguments are a message built from the
  // given name and the string tev-init.
  ASSERT_EQ(state->calls.size(), 2u);
  EXPECT_EQ(state->calls[0].operation, "init");
  EXPECT_EQ(state->calls[0].root, (dir / "moon/harbor").string());
  EXPECT_EQ(state->calls[1].operation, "commit");
  EXPECT_EQ(state->calls[1].args, (std::vector<std::string>{"Initialize moonharbor repository", "tev-init"}));
  EXPECT_EQ(at_commit, read_text(dir / "moon/harbor/repository.yaml"));

  TevResult<Manifest> root = Manifest::from_file(dir / "moon/harbor/repository.yaml");
  ASSERT_TRUE(root.ok()) << root.error();
  Manifest expected = Manifest::create("moonharbor", EntityType("world"), "moonharbor", "moonharbor Repository");
  yaml::Mapping tev;
  tev.insert(yaml::Value::string("default_branch"), yaml::Value::string("main"));
  expected.metadata.emplace("tev", yaml::Value::mapping(tev));
  EXPECT_EQ(*root, expected);
  EXPECT_EQ(root->id, "tev://moonharbor/world/moonharbor");
  // Only the manifest is written; no directory is created for the world type.
  EXPECT_FALSE(fs::exists(dir / "moon/harbor/world"));

  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"initializing TEV repository", "TEV repository initialized successfully"}));
  // Every captured event carries the root path and the given repository name as fields.
  for (const testing::CapturedEvent& r : log.events()) {
    EXPECT_EQ(r.target, kTarget);
    EXPECT_EQ(r.field("path"), (dir / "moon/harbor").string());
    EXPECT_EQ(r.field("repository"), "moonharbor");
  }
}

TEST(RepositoryInit, WithoutBackendWritesOnlyTheRootManifest) {
  TempDir dir;
  // With a null backend the repository keeps no VCS, and the root holds repository.yaml alone.
  TevResult<Repository> repo = Repository::init_optional(dir / "r", "r", nullptr);
  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_EQ(repo->vcs(), nullptr);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir / "r")) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"repository.yaml"});
}

TEST(RepositoryInit, SecondInitFailsAndLeavesTheFirstUntouched) {
  TempDir dir;
  ASSERT_TRUE(Repository::init(dir / "r", "r", nullptr).ok());
  const std::string before = read_text(dir / "r/repository.yaml");
  auto state = std::make_shared<FakeVcsState>();
  // A second init with a different name must fail before touching anything. The file keeps its
  // bytes and the backend gets no call, yet the backend handed in is still destroyed.
  TevResult<Repository> again = Repository::init(dir / "r", "other", FakeVcsBackend::make(state));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind(), TevErrorKind::RepositoryExists);
  EXPECT_EQ(again.error().message(), "repository already exists at '" + (dir / "r").string() + "'");
  EXPECT_EQ(read_text(dir / "r/repository.yaml"), before);
  EXPECT_TRUE(state->calls.empty());
  EXPECT_TRUE(state->destroyed);
}

TEST(RepositoryInit, BackendFailuresComeBackUnchangedAfterTheManifestIsWritten) {
  // Each pass fails one backend operation. The error comes back with its message unchanged, and
  // because the manifest was already written, the root stays an openable repository.
  for (const char* failing : {"init", "commit"}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    auto state = std::make_shared<FakeVcsState>();
    state->failures.emplace(failing, TevError::vcs("tool says no"));
    TevResult<Repository> repo = Repository::init(dir / "r", "r", FakeVcsBackend::make(state));
    ASSERT_FALSE(repo.ok());
    EXPECT_EQ(repo.error().message(), "VCS error: tool says no");
    EXPECT_TRUE(state->destroyed);
    EXPECT_TRUE(Manifest::from_file(dir / "r/repository.yaml").ok());
    EXPECT_TRUE(Repository::open(dir / "r", nullptr).ok());
  }
}

TEST(RepositoryInit, UnwritableRootIsAnIoError) {
  TempDir dir;
  // A regular file where a parent directory is needed makes creating the root fail, which is
  // reported as an Io error.
  write_text(dir / "file", "x");
  TevResult<Repository> repo = Repository::init(dir / "file/r", "r", nullptr);
  ASSERT_FALSE(repo.ok());
  EXPECT_EQ(repo.error().kind(), TevErrorKind::Io);
}

struct OpenCase {
  const char* label;
  std::string init_root;  // relative to the temp dir; empty: nothing initialised
  std::string open_root;
  std::string name;      // expected name, or the expected error text
  bool ok;
};

TEST(RepositoryOpen, NamesTheRepositoryAfterTheRootsLastComponent) {
  // Error text for a missing tree. It names only the last component, so absent and absent/ give
  // the same message.
  const std::string missing =
      "operation requires a local TEV working tree for 'absent'; use 'tev pull absent' first";
  const OpenCase cases[] = {
      {"plain", "harbor", "harbor", "harbor", true},
      {"trailing slash", "harbor/", "harbor/", "harbor", true},
      {"dot component", "harbor", "harbor/.", "harbor", true},
      {"nested", "a/b/harbor", "a/b/harbor/", "harbor", true},
      {"missing", "", "absent", missing, false},
      {"missing with slash", "", "absent/", missing, false},
  };
  // Each row gets a fresh temp dir. Init uses the name given, yet open must report the root's last
  // component, ignoring a trailing slash or a final dot.
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (!c.init_root.empty()) {
      ASSERT_TRUE(Repository::init(dir / c.init_root, "given", nullptr).ok());
    }
    auto state = std::make_shared<FakeVcsState>();
    TevResult<Repository> repo = Repository::open(dir / c.open_root, FakeVcsBackend::make(state));
    // Opening never calls the backend, whether or not the tree exists. On failure the backend
    // passed in is destroyed; on success it is kept as vcs().
    EXPECT_TRUE(state->calls.empty());
    if (c.ok) {
      ASSERT_TRUE(repo.ok()) << repo.error();
      EXPECT_EQ(repo->name(), c.name);
      // The root is compared with the path exactly as passed, trailing slash or dot included.
      EXPECT_EQ(repo->root(), dir / c.open_root);
      EXPECT_NE(repo->vcs(), nullptr);
    } else {
      ASSERT_FALSE(repo.ok());
      EXPECT_EQ(repo.error().kind(), TevErrorKind::LocalTreeRequired);
      EXPECT_EQ(repo.error().message(), c.name);
      EXPECT_TRUE(state->destroyed);
    }
  }
}

// "." names no directory of its own: the repository is "unknown", a missing tree is
// "repository", and nothing is written next to or above it.
TEST(RepositoryOpen, DotRootHasNoName) {
  TempDir dir;
  ASSERT_TRUE(Repository::init(dir / "harbor", "given", nullptr).ok());
  // The working directory is changed to reach the relative roots, then restored before any
  // assertion, so an ASSERT returning early cannot leave it changed for later tests.
  fs::path saved = fs::current_path();
  fs::current_path(dir / "harbor");
  TevResult<Repository> repo = Repository::open(".", nullptr);
  TevResult<Repository> initialised = Repository::init(".", "again", nullptr);
  // Going up and back in makes harbor the last real component, so only the final dot is dropped.
  TevResult<Repository> dotted = Repository::open("../harbor/.", nullptr);
  fs::current_path(dir.path());
  TevResult<Repository> missing = Repository::open(".", nullptr);
  fs::current_path(saved);

  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_EQ(repo->name(), "unknown");
  EXPECT_EQ(repo->root(), ".");
  ASSERT_FALSE(initialised.ok());
  EXPECT_EQ(initialised.error().message(), "repository already exists at '.'");
  ASSERT_TRUE(dotted.ok());
  EXPECT_EQ(dotted->name(), "harbor");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().payload(), std::vector<std::string>{"repository"});
}

// An empty root is the current directory, which exists: nothing has to be created.
TEST(RepositoryInit, EmptyRootIsTheCurrentDirectory) {
  TempDir dir;
  fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  TevResult<Repository> repo = Repository::init("", "here", nullptr);
  fs::current_path(saved);

  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_EQ(repo->root(), "");
  EXPECT_EQ(Manifest::from_file(dir / "repository.yaml")->id, "tev://here/world/here");
}

TEST(RepositoryOpen, KeepsTheGivenNameOnlyAtInit) {
  TempDir dir;
  // Init names the repository and its manifest id after the given name moon; open on the same
  // directory names it harbor, and that is also the log field.
  TevResult<Repository> repo = Repository::init(dir / "harbor", "moon", nullptr);
  ASSERT_TRUE(repo.ok());
  EXPECT_EQ(repo->name(), "moon");
  EXPECT_EQ(Manifest::from_file(dir / "harbor/repository.yaml")->id, "tev://moon/world/moon");
  LogCapture log;
  TevResult<Repository> opened = Repository::open(dir / "harbor", nullptr);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->name(), "harbor");
  ASSERT_TRUE(log.first("opened TEV repository"));
  EXPECT_EQ(log.first("opened TEV repository")->field("repository"), "harbor");
}

TEST(RepositoryOpen, DoesNotReadTheRootManifest) {
  TempDir dir;
  fs::create_directories(dir / "r");
  // The file is not valid YAML, yet open succeeds: open needs the file, not its contents.
  write_text(dir / "r/repository.yaml", "[not, a, manifest");
  EXPECT_TRUE(Repository::open(dir / "r", nullptr).ok());
}

TEST(RepositoryPaths, ManifestPathsStayInsideTheRoot) {
  TempDir dir;
  TevResult<Repository> repo = Repository::init(dir / "r", "r", nullptr);
  ASSERT_TRUE(repo.ok());
  // An entity maps to <root>/<type>/<id>.yaml, and a slash in the id makes a nested path. The
  // world type maps to the root manifest whatever the id.
  EXPECT_EQ(*repo->manifest_path(EntityType("character"), "bramble"), dir / "r/character/bramble.yaml");
  EXPECT_EQ(*repo->manifest_path(EntityType("character"), "cast/bramble"), dir / "r/character/cast/bramble.yaml");
  EXPECT_EQ(*repo->manifest_path(EntityType("world"), "anything"), dir / "r/repository.yaml");

  // These are refused as InvalidUri: ids or types that are empty, a lone dot, absolute, or climb
  // above their directory, and a type holding a slash even when the id is plain.
  const std::pair<const char*, const char*> refused[] = {
      {"character", ".."},      {"character", "../escape"}, {"character", "/etc/passwd"},
      {"character", "a/../../b"}, {"character", "."},       {"character", ""},
      {"..", "x"},              {"/abs", "x"},             {"a/b", "x"},
      {"", "x"},
  };
  for (const auto& [type, id] : refused) {
    SCOPED_TRACE(std::string(type) + " " + id);
    TevResult<fs::path> path = repo->manifest_path(EntityType(type), id);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().kind(), TevErrorKind::InvalidUri);
  }
  // The explicit length keeps the NUL byte; built from a plain C string, the id would stop at a
  // and test nothing.
  TevResult<fs::path> nul = repo->manifest_path(EntityType("character"), std::string("a\0b", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind(), TevErrorKind::InvalidUri);
}

TEST(RepositoryPaths, EnsureEntityTypeDirCreatesMarkerOnlyWithTheDirectory) {
  TempDir dir;
  LogCapture log;
  // Creating the directory also writes an empty .entity-type marker and logs one event with the
  // type and the directory path.
  ASSERT_TRUE(Repository::ensure_entity_type_dir(dir.path(), EntityType("prop")).ok());
  EXPECT_TRUE(fs::is_directory(dir / "prop"));
  EXPECT_EQ(read_text(dir / "prop/.entity-type"), "");
  std::optional<testing::CapturedEvent> created = log.first("created entity type directory with marker");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->field("entity_type"), "prop");
  EXPECT_EQ(created->field("path"), (dir / "prop").string());

  // An existing directory is left as it is, and no marker is added.
  fs::create_directories(dir / "scene");
  ASSERT_TRUE(Repository::ensure_entity_type_dir(dir.path(), EntityType("scene")).ok());
  EXPECT_FALSE(fs::exists(dir / "scene/.entity-type"));

  // The type is checked before anything is made, so afterwards neither a marker beside r nor r
  // itself exists.
  TevResult<void> escaped = Repository::ensure_entity_type_dir(dir / "r", EntityType(".."));
  ASSERT_FALSE(escaped.ok());
  EXPECT_EQ(escaped.error().kind(), TevErrorKind::InvalidUri);
  EXPECT_FALSE(fs::exists(dir / ".entity-type"));
  EXPECT_FALSE(fs::exists(dir / "r"));
}

// A complete manifest header with version 7, so a rewrite can be checked for keeping the version.
const char kHeader[] = "id: tev://r/world/r\nname: r Repository\nentity_type: world\nversion: 7\n";

TEST(ResolveConfig, MissingRootManifestGivesTheDefault) {
  TempDir dir;
  ASSERT_TRUE(Repository::init(dir / "r", "r", nullptr).ok());
  TevResult<Repository> repo = Repository::open(dir / "r", nullptr);
  // The manifest is removed after open, so the config is read from an opened repository that has
  // no root manifest.
  fs::remove(dir / "r/repository.yaml");
  LogCapture log;
  EXPECT_EQ(repo->read_resolve_config(), ResolveConfig{});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"no repository.yaml or repository.yaml found, using default ResolveConfig"});
}

struct ConfigCase {
  const char* label;
  std::string text;
  std::optional<std::string> branch;
  const char* event;  // the one event expected, or none at all
  // Whether repository.yaml is expected to change; when false, its bytes must stay the same.
  bool rewritten;
};

TEST(ResolveConfig, ReadsOrAddsTheDefaultBranch) {
  // A string default_branch is read straight from the YAML, tags and spaces included, even when
  // the rest is not a valid manifest. A missing or non-string branch in a full manifest is
  // replaced by main and written back. When the file cannot be read as a manifest, as YAML or as
  // UTF-8, the result has no branch and the file is left alone.
  const ConfigCase cases[] = {
      {"string branch", std::string(kHeader) + "metadata:\n  tev:\n    default_branch: develop\n", "develop", nullptr,
       false},
      {"tagged branch", std::string(kHeader) + "metadata:\n  tev: !cfg\n    default_branch: !b ' x '\n", " x ",
       nullptr, false},
      {"string branch in a broken manifest", "metadata:\n  tev:\n    default_branch: dev\n", "dev", nullptr, false},
      {"no metadata", kHeader, "main", "tev metadata not found, auto-creating with default_branch = 'main'", true},
      {"number branch", std::string(kHeader) + "metadata:\n  tev:\n    default_branch: 12\n", "main",
       "tev metadata not found, auto-creating with default_branch = 'main'", true},
      {"no string branch, not a manifest", "metadata:\n  tev: {}\n", std::nullopt,
       "failed to read manifest, using default ResolveConfig", false},
      {"not YAML", "metadata: [\n", std::nullopt, "failed to parse config, using default ResolveConfig", false},
      {"not UTF-8", std::string(kHeader) + "# \xff\n", std::nullopt,
       "failed to read config, using default ResolveConfig", false},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    fs::create_directories(dir / "r");
    write_text(dir / "r/repository.yaml", c.text);
    TevResult<Repository> repo = Repository::open(dir / "r", nullptr);
    ASSERT_TRUE(repo.ok());
    LogCapture log;
    // The log is captured only around this call, so events from open are not counted; a case with
    // no expected event must raise none at all.
    EXPECT_EQ(repo->read_resolve_config().default_branch, c.branch);
    if (c.event) {
      ASSERT_TRUE(log.first(c.event));
      EXPECT_EQ(log.first(c.event)->field("path"), (dir / "r/repository.yaml").string());
    } else {
      EXPECT_TRUE(log.events().empty());
    }
    if (!c.rewritten) {
      EXPECT_EQ(read_text(dir / "r/repository.yaml"), c.text);
      continue;
    }
    // After a rewrite, the version from kHeader must survive. A second read then finds main and
    // leaves the file byte for byte as the first rewrite wrote it.
    TevResult<Manifest> after = Manifest::from_file(dir / "r/repository.yaml");
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after->version, 7u);
    const std::string written = read_text(dir / "r/repository.yaml");
    EXPECT_EQ(repo->read_resolve_config().default_branch, "main");
    EXPECT_EQ(read_text(dir / "r/repository.yaml"), written);
  }
}

// Adding the default branch keeps every other key under "tev" and the rest of the
// manifest, and leaves no temporary file behind.
TEST(ResolveConfig, AddingTheBranchKeepsOtherMetadata) {
  TempDir dir;
  fs::create_directories(dir / "r");
  // Here default_branch is a sequence, so it gets replaced. The neighbouring key remote, the owner
  // metadata and the properties must come through unchanged.
  write_text(dir / "r/repository.yaml", std::string(kHeader) +
                                            "properties:\n  era: bronze\n"
                                            "metadata:\n  owner: ops\n  tev:\n    remote: origin\n"
                                            "    default_branch: [x]\n");
  TevResult<Repository> repo = Repository::open(dir / "r", nullptr);
  EXPECT_EQ(repo->read_resolve_config().default_branch, "main");
  TevResult<Manifest> after = Manifest::from_file(dir / "r/repository.yaml");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->properties.at("era"), yaml::Value::string("bronze"));
  EXPECT_EQ(after->metadata.at("owner"), yaml::Value::string("ops"));
  yaml::Mapping tev;
  tev.insert(yaml::Value::string("remote"), yaml::Value::string("origin"));
  tev.insert(yaml::Value::string("default_branch"), yaml::Value::string("main"));
  EXPECT_EQ(after->metadata.at("tev"), yaml::Value::mapping(tev));
  // Listing the directory shows that no temporary file is left beside the manifest.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir / "r")) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"repository.yaml"});
}

// A write that fails (here: no file may grow) leaves the old file and the default.
TEST(ResolveConfig, FailedWriteGivesTheDefault) {
  TempDir dir;
  fs::create_directories(dir / "r");
  write_text(dir / "r/repository.yaml", kHeader);
  TevResult<Repository> repo = Repository::open(dir / "r", nullptr);
  LogCapture log;
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With the file-size limit at zero, growing any file fails. SIGXFSZ is ignored so the write
  // returns an error instead of the signal ending the process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  // Only this call runs under the limit; the limit and the handler are restored right after,
  // before any assertion can return early.
  ResolveConfig config = repo->read_resolve_config();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  // The failed write gives a result with no branch and logs why. It leaves the old file byte for
  // byte, with no temporary file beside it.
  EXPECT_EQ(config.default_branch, std::nullopt);
  EXPECT_TRUE(log.first("failed to write tev metadata, using default ResolveConfig"));
  EXPECT_EQ(read_text(dir / "r/repository.yaml"), kHeader);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir / "r")) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"repository.yaml"});
}

}  // namespace
}  // namespace tev
