/*
 * Tests root_last_component and root_parent, which give the name and parent directory of a root
 * given as text: trailing slashes and dot segments are ignored, '/' has neither, and roots such as
 * '.' or 'sub/..' resolve against the current directory.
 */
#include "core/root_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/core/support/temp_dir.h"

namespace tev {
namespace {

// An empty optional means the function is expected to return none.
struct RootCase {
  const char* root;
  std::optional<std::string> name;
  std::optional<std::string> parent;
};

TEST(RootPath, NamesAndParentsIgnoreTrailingSlashAndDots) {
  // A relative root directly below the current directory has the empty parent, not '.', while
  // '/proj/' has '/'.
  const RootCase cases[] = {
      {"proj", "proj", ""},
      {"proj/", "proj", ""},
      {"proj//", "proj", ""},
      {"proj/.", "proj", ""},
      {"./proj", "proj", ""},
      {"a/b/proj/", "proj", "a/b"},
      {"a/./b/proj", "proj", "a/b"},
      {"/srv/proj", "proj", "/srv"},
      {"/proj/", "proj", "/"},
      {"/", std::nullopt, std::nullopt},
      {"//", std::nullopt, std::nullopt},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(root_last_component(c.root), c.name);
    std::optional<std::filesystem::path> parent = root_parent(c.root);
    ASSERT_EQ(parent.has_value(), c.parent.has_value());
    if (parent) EXPECT_EQ(parent->string(), *c.parent);
  }
}

// A root that names no directory of its own resolves against the current directory, so
// its parent is never the working tree itself.
TEST(RootPath, DotRootsResolveAgainstTheCurrentDirectory) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "tree/sub");
  std::filesystem::path saved = std::filesystem::current_path();
  // The current directory is process-wide; only EXPECT checks come before it is set back, so a
  // failed check does not skip restoring it.
  std::filesystem::current_path(dir / "tree");
  const std::string tree_name = "tree";
  // Computed after the change of directory, so it is the absolute directory holding tree.
  const std::string above = std::filesystem::current_path().parent_path().string();
  for (const char* root : {".", "./", "sub/..", "sub/../."}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(root_last_component(root), tree_name);
    EXPECT_EQ(root_parent(root), std::filesystem::path(above));
  }
  // '..' names the directory that holds tree.
  EXPECT_EQ(root_last_component(".."), std::filesystem::path(above).filename().string());
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace tev
