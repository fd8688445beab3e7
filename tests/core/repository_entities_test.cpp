/*
 * Checks Repository's entity operations against a fake version-control backend whose shared state
 * records each call, scripts failures and can run a hook at commit time. The tests fix the order
 * in which a repository validates, writes files and calls the backend. A refused commit message,
 * author, id or path stops the work before any file changes or backend call, while backend
 * failures after the write leave the file on disk. Forwarded branch, remote and history operations
 * reach the backend unchanged, and a repository built without a backend returns unversioned
 * revisions or NoVcsBackend errors.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/repository.h"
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

// The entity type shared by most tests; its directory is character/ under the repository root.
const EntityType kCharacter("character");

// A repository "harbor" initialised in a temp dir. The fake forgets the initialisation:
// its calls are cleared and revisions count again from "rev0".
class RepositoryEntities : public ::testing::Test {
 protected:
  void SetUp() override { repo_.emplace(init(FakeVcsBackend::make(state_))); }

  // Resets the fake after init so the calls and revision names the tests check start from the
  // entity operations, making the first commit in a test rev1.
  Repository init(std::unique_ptr<VcsBackend> backend) {
    TevResult<Repository> repo = Repository::init(dir_ / "harbor", "harbor", std::move(backend));
    EXPECT_TRUE(repo.ok());
    state_->calls.clear();
    state_->revisions = 0;
    state_->head = "rev0";
    return std::move(repo).value();
  }
  Repository& repo() { return *repo_; }
  fs::path root() const { return dir_ / "harbor"; }

  TempDir dir_;
  // Shared with every backend the fake makes, so the test keeps reading and scripting it after the
  // backend has moved into the repository.
  std::shared_ptr<FakeVcsState> state_ = std::make_shared<FakeVcsState>();
  // Optional because the repository only exists once SetUp has run init.
  std::optional<Repository> repo_;
};

TEST_F(RepositoryEntities, CreateWritesVersionOneAndCommitsTheTree) {
  std::string at_commit;
  // Reads the manifest when the backend commits, to show it was written before the commit.
  state_->on_commit = [&](const fs::path& r) { at_commit = read_text(r / "character/bramble.yaml"); };
  LogCapture log;
  auto created = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(created.ok()) << created.error();
  const auto& [manifest, revision] = *created;
  EXPECT_EQ(revision, "rev1");
  EXPECT_EQ(manifest.id, "tev://harbor/character/bramble");
  EXPECT_EQ(manifest.name, "Bramble");
  EXPECT_EQ(manifest.version, 1u);
  EXPECT_EQ(*Manifest::from_file(root() / "character/bramble.yaml"), manifest);
  // An empty marker file is created in the type directory.
  EXPECT_EQ(read_text(root() / "character/.entity-type"), "");
  EXPECT_EQ(at_commit, read_text(root() / "character/bramble.yaml"));

  // Creating performs a commit without reading the head first. Its arguments are the message,
  // built from the type, name and id, and the author.
  ASSERT_EQ(state_->operations(), std::vector<std::string>{"commit"});
  EXPECT_EQ(state_->calls[0].args, (std::vector<std::string>{"Create character 'Bramble' (bramble)", "ada"}));
  // The log messages come in this order: the marker, the write, then the created event.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"created entity type directory with marker", "writing manifest",
                                                      "created entity"}));
  EXPECT_EQ(log.first("created entity")->field("manifest_id"), manifest.id);
  EXPECT_EQ(log.first("created entity")->field("commit_hash"), "rev1");
}

TEST_F(RepositoryEntities, CreateRefusesAnExistingEntityWithIdThenType) {
  ASSERT_TRUE(repo().create_entity(kCharacter, "bramble", "Bramble", "ada").ok());
  const std::string before = read_text(root() / "character/bramble.yaml");
  state_->calls.clear();
  // The same id and type is refused whatever the name or author, before anything is written or the
  // backend is called.
  auto again = repo().create_entity(kCharacter, "bramble", "Other", "bob");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind(), TevErrorKind::Other);
  EXPECT_EQ(again.error().message(), "entity 'bramble' of type 'character' already exists");
  EXPECT_EQ(read_text(root() / "character/bramble.yaml"), before);
  EXPECT_TRUE(state_->calls.empty());
}

TEST_F(RepositoryEntities, CreateValidatesAndALaterCommitRaisesTheVersion) {
  auto invalid = repo().create_entity(kCharacter, "not valid", "X", "ada");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().kind(), TevErrorKind::ManifestValidation);
  // Validation rejects the id with a space, yet the type directory and its marker already exist by
  // then.
  EXPECT_FALSE(fs::exists(root() / "character/not valid.yaml"));
  EXPECT_TRUE(fs::exists(root() / "character/.entity-type"));

  auto created = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(created.ok());
  Manifest manifest = created->first;
  // Committing the just-created manifest raises its version from 1 to 2, both in memory and on
  // disk.
  ASSERT_TRUE(repo().commit_manifest(manifest, "edit", "ada", {}).ok());
  EXPECT_EQ(manifest.version, 2u);
  EXPECT_EQ(Manifest::from_file(root() / "character/bramble.yaml")->version, 2u);
}

TEST_F(RepositoryEntities, CreateCommitFailureLeavesTheFileUncommitted) {
  state_->failures.emplace("commit", TevError::vcs("offline"));
  auto created = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "VCS error: offline");
  // The file written before the failed commit stays on disk at version 1.
  EXPECT_EQ(Manifest::from_file(root() / "character/bramble.yaml")->version, 1u);
}

TEST_F(RepositoryEntities, CommitReadsTheHeadFirstAndMakesItTheParent) {
  auto created = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(created.ok());
  Manifest manifest = created->first;
  manifest.set_property("mood", yaml::Value::string("calm"));
  std::string at_commit;
  state_->on_commit = [&](const fs::path& r) { at_commit = read_text(r / "character/bramble.yaml"); };
  state_->calls.clear();
  LogCapture log;

  // The change list comes back unchanged in the returned Commit.
  std::vector<Change> changes{Change::set("properties.mood", std::nullopt, "calm")};
  TevResult<Commit> commit = repo().commit_manifest(manifest, "calm down", "ada", changes);
  ASSERT_TRUE(commit.ok()) << commit.error();
  // head_hash is read before the commit, and the head, rev1 from the creation, becomes the
  // commit's parent.
  EXPECT_EQ(state_->operations(), (std::vector<std::string>{"head_hash", "commit"}));
  EXPECT_EQ(state_->calls[1].args, (std::vector<std::string>{"calm down", "ada"}));
  EXPECT_EQ(commit->parent, "rev1");
  EXPECT_EQ(commit->author, "ada");
  EXPECT_EQ(commit->message, "calm down");
  EXPECT_EQ(commit->changes, changes);
  // The Commit records the manifest's content hash and an id that verify_id accepts.
  EXPECT_EQ(commit->manifest_hash, *manifest.content_hash());
  EXPECT_TRUE(commit->verify_id());
  EXPECT_EQ(manifest.version, 2u);
  // The file seen at commit time is the manifest's YAML after the version was raised to 2.
  EXPECT_EQ(at_commit, *manifest.to_yaml());

  std::optional<testing::CapturedEvent> committed = log.first("manifest committed");
  ASSERT_TRUE(committed);
  // The log carries the new version, the Commit id and the backend's revision, rev2.
  EXPECT_EQ(committed->field("version"), "2");
  EXPECT_EQ(committed->field("tev_commit_id"), commit->id);
  EXPECT_EQ(committed->field("vcs_hash"), "rev2");
}

TEST_F(RepositoryEntities, InvalidManifestIsNotWrittenAndKeepsItsVersion) {
  // An empty type and an id with a space make a manifest that fails validation.
  Manifest manifest = Manifest::create("harbor", EntityType(""), "bad id", "Bad");
  manifest.version = 4;
  TevResult<Commit> commit = repo().commit_manifest(manifest, "m", "a", {});
  ASSERT_FALSE(commit.ok());
  EXPECT_EQ(commit.error().kind(), TevErrorKind::ManifestValidation);
  const std::string& text = commit.error().payload().at(0);
  // The first payload entry holds the validation text, which here contains a "; " separator.
  EXPECT_NE(text.find("; "), std::string::npos) << text;
  EXPECT_EQ(manifest.version, 4u);
  // Validation fails before the version is raised and before any backend call.
  EXPECT_TRUE(state_->calls.empty());
}

TEST_F(RepositoryEntities, FailedBackendStepsLeaveTheRaisedVersionWritten) {
  // Whichever backend step fails, the file already exists at version 1, so it is written before
  // head_hash is read, and the in-memory version matches it.
  for (const char* failing : {"head_hash", "commit"}) {
    SCOPED_TRACE(failing);
    Manifest manifest = Manifest::create("harbor", kCharacter, "bramble", "Bramble");
    // Failures are cleared each round so that only the named step fails.
    state_->failures.clear();
    state_->failures.emplace(failing, TevError::vcs(std::string(failing) + " failed"));
    state_->calls.clear();
    TevResult<Commit> commit = repo().commit_manifest(manifest, "m", "a", {});
    ASSERT_FALSE(commit.ok());
    EXPECT_EQ(commit.error().message(), "VCS error: " + std::string(failing) + " failed");
    EXPECT_EQ(manifest.version, 1u);
    EXPECT_EQ(Manifest::from_file(root() / "character/bramble.yaml")->version, 1u);
  }
}

// The backend is asked about a commit's message and author before anything changes: a
// refusal leaves every file as it was and reaches no other operation.
TEST_F(RepositoryEntities, ARefusedMessageOrAuthorChangesNothing) {
  ASSERT_TRUE(repo().create_entity(kCharacter, "bramble", "Bramble", "ada").ok());
  const std::string before = read_text(root() / "character/bramble.yaml");
  state_->calls.clear();
  // From here on every check_commit fails, and all three operations below meet it.
  state_->failures.emplace("check_commit", TevError::vcs("refused"));

  Manifest manifest = *repo().read_manifest(kCharacter, "bramble");
  TevResult<Commit> commit = repo().commit_manifest(manifest, "--amend", "ada", {});
  ASSERT_FALSE(commit.ok());
  EXPECT_EQ(commit.error().message(), "VCS error: refused");
  EXPECT_EQ(manifest.version, 1u);
  auto created = repo().create_entity(EntityType("prop"), "lamp", "Lamp", "-x");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "VCS error: refused");
  auto deleted = repo().delete_entity(kCharacter, "bramble", "-x");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message(), "VCS error: refused");

  EXPECT_EQ(read_text(root() / "character/bramble.yaml"), before);
  EXPECT_FALSE(fs::exists(root() / "prop"));
  EXPECT_TRUE(state_->calls.empty());
}

TEST_F(RepositoryEntities, DeleteRemovesTheFileAndKeepsTheTypeDirectory) {
  ASSERT_TRUE(repo().create_entity(kCharacter, "bramble", "Bramble", "ada").ok());
  state_->calls.clear();
  LogCapture log;
  TevResult<std::string> revision = repo().delete_entity(kCharacter, "bramble", "bob");
  ASSERT_TRUE(revision.ok()) << revision.error();
  // Deleting commits as rev2, after the creation's rev1. The message names the type and the id,
  // not the display name.
  EXPECT_EQ(*revision, "rev2");
  EXPECT_EQ(state_->calls.at(0).args, (std::vector<std::string>{"Delete character 'bramble'", "bob"}));
  EXPECT_FALSE(fs::exists(root() / "character/bramble.yaml"));
  EXPECT_TRUE(fs::exists(root() / "character/.entity-type"));
  EXPECT_EQ(log.first("deleted entity")->field("entity_id"), "bramble");

  TevResult<std::string> missing = repo().delete_entity(kCharacter, "bramble", "bob");
  ASSERT_FALSE(missing.ok());
  // A second delete fails with the full path of the missing file.
  EXPECT_EQ(missing.error().message(), "manifest not found: " + (root() / "character/bramble.yaml").string());

  auto again = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(again.ok());
  // A recreated entity starts again at version 1.
  EXPECT_EQ(again->first.version, 1u);
}

TEST_F(RepositoryEntities, WithoutBackendEverythingIsUnversioned) {
  TempDir other;
  // A null backend gives a repository that still creates, commits and deletes files, reporting
  // unversioned as the revision and no parent.
  TevResult<Repository> plain = Repository::init(other / "r", "r", nullptr);
  ASSERT_TRUE(plain.ok());
  auto created = plain->create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->second, "unversioned");
  Manifest manifest = created->first;
  LogCapture log;
  TevResult<Commit> commit = plain->commit_manifest(manifest, "m", "a", {});
  ASSERT_TRUE(commit.ok());
  EXPECT_EQ(commit->parent, std::nullopt);
  EXPECT_EQ(log.first("manifest committed")->field("vcs_hash"), "unversioned");
  EXPECT_EQ(*plain->delete_entity(kCharacter, "bramble", "a"), "unversioned");
}

TEST_F(RepositoryEntities, WriteManifestFollowsTheIdAlone) {
  Manifest foreign = Manifest::create("elsewhere", EntityType("location"), "quay", "Quay");
  // The type field disagrees with the id and the repository name is not harbor; only the id's type
  // and entity segments choose the path.
  foreign.entity_type = EntityType("prop");
  TevResult<fs::path> path = repo().write_manifest(foreign);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, root() / "location/quay.yaml");
  EXPECT_EQ(*Manifest::from_file(*path), foreign);

  // An empty entity id writes repository.yaml at the root, yet the world marker directory is still
  // created.
  Manifest world = Manifest::create("elsewhere", EntityType("world"), "", "World");
  EXPECT_EQ(*repo().write_manifest(world), root() / "repository.yaml");
  EXPECT_TRUE(fs::exists(root() / "world/.entity-type"));

  Manifest bad = foreign;
  // An id with too few segments is an invalid URI.
  bad.id = "tev://only/two";
  ASSERT_FALSE(repo().write_manifest(bad).ok());
  EXPECT_EQ(repo().write_manifest(bad).error().kind(), TevErrorKind::InvalidUri);
}

// Every way of naming a path outside the root is refused before anything is written.
TEST_F(RepositoryEntities, TraversalIsRefusedEverywhere) {
  auto snapshot = [&] {
    std::vector<std::string> entries;
    // Lists every path under the temp dir, sorted, so the whole tree can be compared before and
    // after.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const auto before = snapshot();
  // Dot segments are refused even when the result would stay inside the root, as ./x shows.
  for (const char* id : {"tev://harbor/character/../../escape", "tev://harbor/../escape", "tev://harbor/character/a/../../../b",
                         "tev://harbor/character/./x"}) {
    SCOPED_TRACE(id);
    Manifest manifest = Manifest::create("harbor", kCharacter, "x", "X");
    manifest.id = id;
    TevResult<fs::path> written = repo().write_manifest(manifest);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind(), TevErrorKind::InvalidUri);
  }
  // Ids with parent segments or an absolute path are refused by every operation that takes one.
  for (const char* id : {"../escape", "/tmp/abs", "a/../../b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(repo().create_entity(kCharacter, id, "X", "a").error().kind(), TevErrorKind::InvalidUri);
    EXPECT_EQ(repo().read_manifest(kCharacter, id).error().kind(), TevErrorKind::InvalidUri);
    EXPECT_EQ(repo().delete_entity(kCharacter, id, "a").error().kind(), TevErrorKind::InvalidUri);
    EXPECT_EQ(repo().read_manifest_at_ref(kCharacter, id, "rev0").error().kind(), TevErrorKind::InvalidUri);
    EXPECT_EQ(repo().history(kCharacter, id, 5).error().kind(), TevErrorKind::InvalidUri);
  }
  // Type names are checked in the same way.
  for (const char* type : {"..", "../x", "/tmp"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(repo().create_entity(EntityType(type), "x", "X", "a").error().kind(), TevErrorKind::InvalidUri);
    EXPECT_EQ(repo().list_entities(EntityType(type)).error().kind(), TevErrorKind::InvalidUri);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(state_->calls.empty());
}

TEST_F(RepositoryEntities, ReadManifestOfAMissingEntityIsAnIoError) {
  TevResult<Manifest> missing = repo().read_manifest(kCharacter, "nobody");
  ASSERT_FALSE(missing.ok());
  // A missing file is an Io error here, unlike delete_entity, which reports manifest not found.
  EXPECT_EQ(missing.error().kind(), TevErrorKind::Io);
  ASSERT_TRUE(repo().create_entity(kCharacter, "bramble", "Bramble", "ada").ok());
  LogCapture log;
  EXPECT_EQ(repo().read_manifest(kCharacter, "bramble")->name, "Bramble");
  // The debug event carries the absolute path that was read.
  EXPECT_EQ(log.first("reading manifest")->field("path"), (root() / "character/bramble.yaml").string());
}

TEST_F(RepositoryEntities, ReadManifestAtRefParsesTheBackendsText) {
  auto created = repo().create_entity(kCharacter, "bramble", "Bramble", "ada");
  ASSERT_TRUE(created.ok());
  // The fake serves file text keyed by relative path and ref.
  state_->files["character/bramble.yaml@rev1"] = *created->first.to_yaml();
  state_->files["character/broken.yaml@rev1"] = "id: [";
  state_->calls.clear();

  TevResult<Manifest> read = repo().read_manifest_at_ref(kCharacter, "bramble", "rev1");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, created->first);
  // The backend is asked with the path relative to the root and the ref as given.
  EXPECT_EQ(state_->calls.at(0).args, (std::vector<std::string>{"character/bramble.yaml", "rev1"}));

  TevResult<Manifest> broken = repo().read_manifest_at_ref(kCharacter, "broken", "rev1");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), TevErrorKind::ManifestParse);
  // Text from the backend has no file path, and the parse error names its source as <string>.
  EXPECT_EQ(broken.error().payload().at(0), "<string>");

  TevResult<Manifest> absent = repo().read_manifest_at_ref(kCharacter, "ghost", "rev1");
  ASSERT_FALSE(absent.ok());
  // A file the fake does not know comes back as the backend's error.
  EXPECT_EQ(absent.error().message(), "VCS error: no such file at that revision");
}

TEST_F(RepositoryEntities, ForwardsReachTheBackendUnchanged) {
  // The limit is passed to the backend as text, and one entry comes back.
  state_->history = {{"r2", std::nullopt, "a", "m2", "t2"}, {"r1", std::nullopt, "a", "m1", "t1"}};
  LogCapture log;
  EXPECT_EQ(repo().history(kCharacter, "bramble", 1)->size(), 1u);
  EXPECT_EQ(*repo().head_hash(), "rev0");
  EXPECT_EQ(*repo().revert_commit("r1", "carol"), "rev1");
  EXPECT_TRUE(repo().create_branch("feature").ok());
  EXPECT_TRUE(repo().switch_branch("feature").ok());
  EXPECT_EQ(*repo().list_branches(), (std::vector<std::string>{"main", "feature"}));
  EXPECT_TRUE(repo().add_remote("origin", "mird://h/r").ok());
  EXPECT_EQ(*repo().list_remotes(), (std::vector<RemoteEntry>{{"origin", "mird://h/r"}}));
  EXPECT_TRUE(repo().remove_remote("origin").ok());
  EXPECT_TRUE(repo().push(std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(repo().push("origin", "main").ok());
  EXPECT_TRUE(repo().pull(std::nullopt, std::nullopt).ok());

  using Args = std::vector<std::string>;
  // A missing remote or branch reaches the fake as <absent>, and every call also carries the
  // repository root.
  const std::vector<std::pair<std::string, Args>> expected = {
      {"log", {"character/bramble.yaml", "1"}},
      {"head_hash", {}},
      {"revert", {"r1"}},
      {"create_branch", {"feature"}},
      {"switch_branch", {"feature"}},
      {"list_branches", {}},
      {"add_remote", {"origin", "mird://h/r"}},
      {"list_remotes", {}},
      {"remove_remote", {"origin"}},
      {"push", {"<absent>", "<absent>"}},
      {"push", {"origin", "main"}},
      {"pull", {"<absent>", "<absent>"}},
  };
  ASSERT_EQ(state_->calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(state_->calls[i].operation, expected[i].first);
    EXPECT_EQ(state_->calls[i].args, expected[i].second);
    EXPECT_EQ(state_->calls[i].root, root().string());
  }
  // A revert is logged with the reverted commit, the new revision and the author.
  std::optional<testing::CapturedEvent> reverted = log.first("commit reverted");
  ASSERT_TRUE(reverted);
  EXPECT_EQ(reverted->field("commit"), "r1");
  EXPECT_EQ(reverted->field("revert"), "rev1");
  EXPECT_EQ(reverted->field("author"), "carol");
}

TEST_F(RepositoryEntities, BackendErrorsOfForwardsComeBackUnchanged) {
  // A failing push or revert returns the backend's own error, and a failed revert logs nothing.
  state_->failures.emplace("push", TevError::vcs("rejected"));
  state_->failures.emplace("revert", TevError::ref_not_found("r9"));
  EXPECT_EQ(repo().push("origin", std::nullopt).error().message(), "VCS error: rejected");
  LogCapture log;
  EXPECT_EQ(repo().revert_commit("r9", "a").error().kind(), TevErrorKind::RefNotFound);
  EXPECT_FALSE(log.first("commit reverted"));
}

TEST(RepositoryNoBackend, EveryVersionControlOperationNamesWhatItCannotDo) {
  TempDir dir;
  TevResult<Repository> made = Repository::init(dir / "r", "r", nullptr);
  ASSERT_TRUE(made.ok());
  const Repository& repo = *made;
  // Asserts the NoVcsBackend kind and returns the first payload entry, which names the refused
  // action.
  auto kind_and_text = [](auto&& result) {
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), TevErrorKind::NoVcsBackend);
    return result.error().payload().at(0);
  };
  // Each result is checked while the table is built; the pairs then compare the named action with
  // the expected words.
  const std::pair<std::string, std::string> cases[] = {
      {kind_and_text(repo.add_remote("o", "u")), "add remote"},
      {kind_and_text(repo.list_remotes()), "list remotes"},
      {kind_and_text(repo.remove_remote("o")), "remove remote"},
      {kind_and_text(repo.create_branch("b")), "create branch"},
      {kind_and_text(repo.switch_branch("b")), "switch branch"},
      {kind_and_text(repo.list_branches()), "list branches"},
      {kind_and_text(repo.push(std::nullopt, std::nullopt)), "push"},
      {kind_and_text(repo.pull(std::nullopt, std::nullopt)), "pull"},
      {kind_and_text(repo.head_hash()), "read HEAD hash"},
      {kind_and_text(repo.history(kCharacter, "x", 3)), "view history"},
      {kind_and_text(repo.revert_commit("c", "a")), "revert commit"},
      {kind_and_text(repo.read_manifest_at_ref(kCharacter, "x", "c")), "read manifest at ref"},
  };
  for (const auto& [got, words] : cases) EXPECT_EQ(got, words);
  // The message starts with the action in the form "cannot <action>: no version-control backend".
  EXPECT_TRUE(repo.head_hash().error().message().starts_with("cannot read HEAD hash: no version-control backend"));
}

}  // namespace
}  // namespace tev
