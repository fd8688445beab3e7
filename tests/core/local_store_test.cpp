/*
 * Tests LocalStore against real files in a temporary directory. put writes an object and creates
 * its parent directories. head reports the object's size, or not-found. Failed writes must leave
 * nothing behind. Each test builds absolute Locations with `at` and then inspects the disk
 * directly through read_file and names_in.
 */
#include "core/local_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "tests/core/support/storage_support.h"

namespace tev::objstore {
namespace {

namespace fs = std::filesystem;

// Unwraps Location::from_absolute_path. Every path given here is built from the temporary
// directory's own path.
Location at(const fs::path& path) { return Location::from_absolute_path(path).value(); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted, so comparisons do not depend on the order in which the directory is iterated.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Views the characters as bytes without copying them. The span is valid only while the text's
// storage lives.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(LocalStore, PutCreatesDirectoriesAndHeadReportsTheSize) {
  storage_test::TempDir dir;
  LocalStore store;
  Location location = at(dir.path() / "assets" / "deep" / "x.bin");
  auto missing = store.head(location);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_not_found());

  ASSERT_TRUE(store.put(location, bytes("payload")).ok());
  EXPECT_EQ(read_file(dir.path() / "assets" / "deep" / "x.bin"), "payload");
  auto meta = store.head(location);
  ASSERT_TRUE(meta.ok()) << meta.error().text;
  EXPECT_EQ(meta->size, 7u);
  // The directory holds only x.bin, so no temporary file is left beside the object.
  EXPECT_EQ(names_in(dir.path() / "assets" / "deep"), std::vector<std::string>{"x.bin"});
}

TEST(LocalStore, PutReplacesAndWritesEmptyObjects) {
  storage_test::TempDir dir;
  LocalStore store;
  Location location = at(dir.path() / "x");
  ASSERT_TRUE(store.put(location, bytes("a longer first content")).ok());
  // The empty second put must truncate the longer first content rather than leave its tail.
  ASSERT_TRUE(store.put(location, bytes("")).ok());
  EXPECT_EQ(read_file(dir.path() / "x"), "");
  EXPECT_EQ(store.head(location)->size, 0u);
}

TEST(LocalStore, ADirectoryIsNoObject) {
  storage_test::TempDir dir;
  fs::create_directory(dir.path() / "d");
  LocalStore store;
  // head on a directory reports not-found. put onto the same path fails with some other error and
  // leaves the directory as the only entry.
  auto meta = LocalStore().head(at(dir.path() / "d"));
  ASSERT_FALSE(meta.ok());
  EXPECT_TRUE(meta.error().is_not_found());
  auto put = store.put(at(dir.path() / "d"), bytes("x"));
  ASSERT_FALSE(put.ok());
  EXPECT_FALSE(put.error().is_not_found());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d"});
}

TEST(LocalStore, AFileInPlaceOfADirectoryFailsClearly) {
  storage_test::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  auto put = LocalStore().put(at(dir.path() / "file" / "x.png"), bytes("data"));
  ASSERT_FALSE(put.ok());
  // The put must fail while making the parent, since "file" is a regular file. head on the same
  // path reports plain not-found.
  EXPECT_NE(put.error().text.find("failed to create directory"), std::string::npos) << put.error().text;
  auto head = LocalStore().head(at(dir.path() / "file" / "x.png"));
  ASSERT_FALSE(head.ok());
  EXPECT_TRUE(head.error().is_not_found());
}

// Exits 0 when a put beyond the file-size limit (standing in for a full disk) fails
// and leaves neither a truncated object nor a temporary file behind.
[[noreturn]] void put_beyond_file_size_limit(const fs::path& dir) {
  // Ignoring SIGXFSZ makes a write past the 4096-byte limit fail with an error instead of killing
  // the process. The 1 MiB put can then report "File too large".
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string data(1 << 20, 'x');
  auto put = LocalStore().put(at(dir / "big.bin"), bytes(data));
  bool clean = !put.ok() && put.error().text.find("File too large") != std::string::npos && fs::is_empty(dir);
  // _Exit ends the child at once, skipping destructors and atexit handlers.
  std::_Exit(clean ? 0 : 1);
}

TEST(LocalStore, AFailedWriteLeavesNothing) {
  storage_test::TempDir dir;
  // EXPECT_EXIT runs the function in a child process, so the lowered file-size limit never reaches
  // the other tests.
  EXPECT_EXIT(put_beyond_file_size_limit(dir.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tev::objstore
