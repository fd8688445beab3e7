#include "core/private_temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// The private directory goes with what it holds, but never follows a link out of it.
TEST(PrivateTempDir, GoesWithItsContentAndLeavesWhatLinksPointAt) {
  TempDir outside;
  write_text(outside / "kept", "kept");
  fs::path made;
  {
    auto dir = PrivateTempDir::create("test");
    ASSERT_TRUE(dir.ok());
    made = dir->path();
    fs::create_directories(made / "a/b/c");
    write_text(made / "content", "x");
    write_text(made / "a/b/c/deep", "x");
    fs::create_directory_symlink(outside.path(), made / "a/link");
    fs::create_symlink(outside / "kept", made / "file-link");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(testing::read_text(outside / "kept"), "kept");
}

}  // namespace
}  // namespace tev
