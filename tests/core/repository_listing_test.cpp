/*
 * Checks how Repository lists entity types and entities on disk. Each test builds a directory tree
 * under a temporary root, adds an empty repository.yaml so the root opens, and compares the
 * listing with the expected names. Table tests run each ListingCase in its own TempDir under
 * SCOPED_TRACE, so a failure names its case. Separate tests cover missing types, symbolic links
 * and a root removed after init.
 */
#include <gtest/gtest.h>

#include "core/repository.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// Builds a tree from entries relative to the root: a trailing "/" makes a directory,
// anything else an empty file (its parents created).
void build(const fs::path& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (entry.ends_with('/')) {
      fs::create_directories(root / entry);
    } else {
      // The parents are created first, so a nested entry such as "t/a.yaml" has its directory t
      // before the empty file is written.
      fs::create_directories((root / entry).parent_path());
      write_text(root / entry, "");
    }
  }
}

// Builds the tree under dir/r, adds the root manifest file and opens without a VCS backend;
// value() relies on the open succeeding, since only the tree is under test.
Repository open_tree(const TempDir& dir, const std::vector<std::string>& entries) {
  build(dir / "r", entries);
  write_text(dir / "r/repository.yaml", "");
  return std::move(Repository::open(dir / "r", nullptr).value());
}

// One table row: the entries given to build, and the names the listing must return in order.
struct ListingCase {
  const char* label;
  std::vector<std::string> tree;
  std::vector<std::string> expected;
};

TEST(RepositoryListing, EntitiesAreYamlStemsInByteOrder) {
  // Expected order is by bytes: 'B' (0x42) sorts before '_' (0x5F), which sorts before 'a' (0x61)
  // and 'b', and the stem with bytes above 0x7F comes last. Only the lower-case .yaml extension
  // counts, and a directory named sub.yaml counts as the entity sub. An invalid UTF-8 stem is
  // dropped rather than failing the call.
  const ListingCase cases[] = {
      {"marker only", {"t/.entity-type"}, {}},
      {"byte order", {"t/b.yaml", "t/a.yaml", "t/B.yaml", "t/\xc3\xa9.yaml", "t/_.yaml"}, {"B", "_", "a", "b", "\xc3\xa9"}},
      {"extension exact",
       {"t/a.YAML", "t/b.yml", "t/c.yaml.bak", "t/d.Yaml", "t/e.yaml", "t/.yaml", "t/noext", "t/f."},
       {"e"}},
      {"hidden and doubled dots", {"t/.hidden.yaml", "t/..yaml", "t/x.y.yaml"}, {".", ".hidden", "x.y"}},
      {"directories count", {"t/sub.yaml/", "t/sub/"}, {"sub"}},
      {"invalid UTF-8 stem skipped", {"t/\xff.yaml", "t/ok.yaml"}, {"ok"}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Repository repo = open_tree(dir, c.tree);
    TevResult<std::vector<std::string>> ids = repo.list_entities(EntityType("t"));
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.expected);
  }
}

TEST(RepositoryListing, EntitiesOfAMissingOrUnreadableType) {
  TempDir dir;
  // The tree holds one plain file, "plain", at the root. An absent type gives EntityTypeNotFound,
  // while a type name that is a file rather than a directory fails with Io.
  Repository repo = open_tree(dir, {"plain"});
  TevResult<std::vector<std::string>> missing = repo.list_entities(EntityType("scene"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), TevErrorKind::EntityTypeNotFound);
  EXPECT_EQ(missing.error().message(), "entity type not found: 'scene'");
  TevResult<std::vector<std::string>> file = repo.list_entities(EntityType("plain"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().kind(), TevErrorKind::Io);
}

TEST(RepositoryListing, EntityTypesAreQualifyingVisibleDirectories) {
  // A visible directory counts as a type when it holds a .entity-type marker or an entry ending in
  // lower-case .yaml, whether a file or a directory. Hidden directories and one named exactly
  // target are skipped, while targets is kept.
  const ListingCase cases[] = {
      {"marker only", {"scene/.entity-type"}, {"scene"}},
      {"yaml only", {"prop/x.yaml"}, {"prop"}},
      {"yaml directory only", {"prop/x.yaml/"}, {"prop"}},
      {"neither", {"empty/", "notes/readme.txt", "caps/A.YAML"}, {}},
      {"hidden and backend dirs", {".mird/.entity-type", ".cache/a.yaml", ".x/.entity-type"}, {}},
      {"target skipped", {"target/.entity-type", "targets/.entity-type"}, {"targets"}},
      {"plain files", {"file.yaml", "other"}, {}},
      {"byte order", {"b/.entity-type", "B/.entity-type", "a/.entity-type", "_/.entity-type"}, {"B", "_", "a", "b"}},
      {"invalid UTF-8 name", {"\xff/.entity-type", "ok/.entity-type"}, {"ok"}},
      // Only the extension decides; the stem need not be text.
      {"yaml with an invalid UTF-8 stem", {"odd/\xff.yaml"}, {"odd"}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Repository repo = open_tree(dir, c.tree);
    TevResult<std::vector<EntityType>> types = repo.list_entity_types();
    ASSERT_TRUE(types.ok()) << types.error();
    std::vector<std::string> names;
    for (const EntityType& type : *types) names.push_back(type.name());
    EXPECT_EQ(names, c.expected);
  }
}

TEST(RepositoryListing, EntityTypesFollowLinksAndSkipUnlistableDirectories) {
  TempDir dir;
  // The second entry climbs out of r, so elsewhere sits beside the root and is reached only
  // through the linked symlink; the dangling link must be skipped without failing the listing.
  Repository repo = open_tree(dir, {"real/.entity-type", "../elsewhere/.entity-type"});
  fs::create_directory_symlink(dir / "elsewhere", dir / "r/linked");
  fs::create_directory_symlink(dir / "nowhere", dir / "r/dangling");
  TevResult<std::vector<EntityType>> types = repo.list_entity_types();
  ASSERT_TRUE(types.ok()) << types.error();
  EXPECT_EQ(*types, (std::vector<EntityType>{EntityType("linked"), EntityType("real")}));
}

TEST(RepositoryListing, UnreadableRootIsAnIoError) {
  TempDir dir;
  // Removing the whole root after init makes the top-level listing itself fail, and that is
  // reported as Io rather than as an empty list.
  TevResult<Repository> repo = Repository::init(dir / "r", "r", nullptr);
  ASSERT_TRUE(repo.ok());
  fs::remove_all(dir / "r");
  TevResult<std::vector<EntityType>> types = repo->list_entity_types();
  ASSERT_FALSE(types.ok());
  EXPECT_EQ(types.error().kind(), TevErrorKind::Io);
}

}  // namespace
}  // namespace tev
