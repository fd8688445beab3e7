/*
 * Checks for_each_directory_name, which passes each entry name to a visitor until the visitor
 * returns false, and reports a directory it cannot open as an error carrying errno.
 */
#include "core/directory_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(DirectoryNames, EveryEntryButTheDotsInAnyOrder) {
  TempDir dir;
  // Hidden names, non-ASCII names, invalid UTF-8 bytes and a subdirectory are all listed, while .
  // and .. are not. The names are sorted before comparing because the listing order is not fixed.
  for (const char* name : {"a.yaml", ".hidden", "caf\xc3\xa9", "not utf-8 \xff"}) write_text(dir / name, "");
  fs::create_directory(dir / "sub");
  std::vector<std::string> names;
  ASSERT_TRUE(for_each_directory_name(dir.path(), [&](std::string_view name) {
                names.emplace_back(name);
                return true;
              }).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.yaml", "caf\xc3\xa9", "not utf-8 \xff", "sub"}));
}

TEST(DirectoryNames, TheWalkEndsWhenTheVisitSaysSo) {
  TempDir dir;
  for (int i = 0; i < 10; ++i) write_text(dir / ("f" + std::to_string(i)), "");
  int visited = 0;
  // The third call returns false, so the walk stops after exactly three visits.
  ASSERT_TRUE(for_each_directory_name(dir.path(), [&](std::string_view) { return ++visited < 3; }).ok());
  EXPECT_EQ(visited, 3);
}

TEST(DirectoryNames, ADirectoryThatCannotBeOpenedIsAnIoError) {
  TempDir dir;
  write_text(dir / "file", "");
  // A missing path gives ENOENT and a regular file gives ENOTDIR.
  for (const auto& [path, code] : {std::pair{dir / "missing", ENOENT}, std::pair{dir / "file", ENOTDIR}}) {
    auto listed = for_each_directory_name(path, [](std::string_view) { return true; });
    ASSERT_FALSE(listed.ok()) << path;
    EXPECT_EQ(listed.error().code, code) << path;
  }
}

}  // namespace
}  // namespace tev
