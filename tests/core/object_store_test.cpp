/*
 * Tests the two ways to build an object-store Location. from_text always succeeds by dropping
 * empty segments and percent-encoding what a segment cannot hold as it stands. from_absolute_path
 * refuses such input with a message instead.
 */
#include "core/object_store.h"

#include <gtest/gtest.h>

namespace tev::objstore {
namespace {

TEST(Location, FromTextSplitsAtSlashesAndNeverFails) {
  const std::pair<std::string, std::string> cases[] = {
      {".tev-assets/abc.png", ".tev-assets/abc.png"},
      {".tev-assets/abc.a/b", ".tev-assets/abc.a/b"},
      {"/a//b/", "a/b"},
      {".tev-assets/abc./..", ".tev-assets/abc./%2E%2E"},
      {"a/./b", "a/%2E/b"},
      {"a/b\tc\x7f", "a/b%09c%7F"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Location::from_text(input).text(), expected);
  }
}

TEST(Location, FromAbsolutePathKeepsItsSegments) {
  auto location = Location::from_absolute_path("/home/u/.tev/.tev-assets/abc...");
  ASSERT_TRUE(location.ok()) << location.error();
  EXPECT_EQ(location->text(), "home/u/.tev/.tev-assets/abc...");
  // Repeated and trailing slashes collapse here as well.
  EXPECT_EQ(Location::from_absolute_path("//a//b/")->text(), "a/b");
}

TEST(Location, FromAbsolutePathRefusesWhatIsNoLocation) {
  const std::pair<std::string, std::string> cases[] = {
      {"relative/x.png", "path is not absolute"},
      {"", "path is not absolute"},
      {"/", "path names the root directory"},
      {"/a/../b", "path segment '..' is not allowed"},
      {"/a/./b", "path segment '.' is not allowed"},
      {"/a/b\nc", "path segment 'b\nc' contains a control character"},
      {"/a/\xff", "path segment '\xEF\xBF\xBD' is not valid UTF-8"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    auto location = Location::from_absolute_path(input);
    ASSERT_FALSE(location.ok());
    EXPECT_EQ(location.error(), expected);
  }
}

}  // namespace
}  // namespace tev::objstore
