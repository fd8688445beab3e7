/*
 * Exercises StorageEngine::ingest_media on a local backend rooted in a temporary TEV_DIR. Each
 * asset is stored in .tev-assets under the hex digest of its bytes, then a dot and the format as
 * given. The call returns the ContentHash text, such as "blake3:" followed by the hex. The tests
 * follow the log that LogCapture collects: a start event, then either an existing-object skip, a
 * HEAD miss followed by a PUT, or a failure event. Formats that would leave the store are refused
 * with InvalidPath, and metadata or write failures come back as ObjectStore errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/content.h"
#include "core/runtime.h"
#include "core/storage.h"
#include "tests/core/support/storage_support.h"

namespace tev::storage {
namespace {

namespace fs = std::filesystem;
using storage_test::LogCapture;
using storage_test::TempDir;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Views the text's bytes without copying, so the string must outlive the span.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string hex_of(std::string_view data) {
  return std::string(ContentHash::from_bytes(data).hex_digest());
}

class LocalIngest : public ::testing::Test {
 protected:
  void SetUp() override {
    // from_env with a FixedEnvironment builds a fresh engine for each test from only the given
    // variables, unlike the once-per-process get_engine.
    auto created = StorageEngine::from_env(env::FixedEnvironment({{"TEV_DIR", tmp_.path().string()}}));
    ASSERT_TRUE(created.ok()) << created.error();
    engine_ = std::move(created).value();
  }
  fs::path assets() const { return tmp_.path() / ".tev-assets"; }

  TempDir tmp_;
  std::unique_ptr<StorageEngine> engine_;
};

TEST_F(LocalIngest, StoresUnderTheContentHashWithTheFormatVerbatim) {
  const std::string data = "\x89PNG\r\n\x1a\n some image bytes";
  const std::string hex = hex_of(data);
  // The format is appended after a dot unchanged. An empty one leaves a trailing dot, and "a/b"
  // yields a directory named the hex plus ".a" holding the file "b". "../x" stays inside because
  // its ".." only ends the longer name "hex...".
  const std::pair<std::string, std::string> cases[] = {
      {"png", hex + ".png"},   {"", hex + "."},          {"a/b", hex + ".a/b"},
      {"../x", hex + ".../x"}, {".png", hex + "..png"},  {"PNG", hex + ".PNG"},
  };
  for (const auto& [format, file] : cases) {
    SCOPED_TRACE(format);
    auto identity = engine_->ingest_media(bytes(data), format);
    ASSERT_TRUE(identity.ok()) << identity.error();
    EXPECT_EQ(*identity, ContentHash::from_bytes(data).text());
    EXPECT_EQ(read_file(assets() / file), data);
  }
  // Nothing escaped the assets directory, and no temporary file stayed.
  size_t files = 0;
  // Six distinct names give six files; the .gitignore in the temporary directory is not counted.
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
    if (entry.is_regular_file() && entry.path().filename() != ".gitignore") {
      ++files;
      EXPECT_EQ(entry.path().string().rfind(assets().string() + "/", 0), 0u) << entry.path();
      EXPECT_EQ(entry.path().filename().string().rfind(".tev-tmp", 0), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(files, std::size(cases));
}

TEST_F(LocalIngest, TheSecondIngestionWritesNothing) {
  const std::string data = "sound";
  fs::path file = assets() / (hex_of(data) + ".wav");
  ASSERT_TRUE(engine_->ingest_media(bytes(data), "wav").ok());
  struct stat first;
  ASSERT_EQ(stat(file.c_str(), &first), 0);

  LogCapture log;
  auto again = engine_->ingest_media(bytes(data), "wav");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "blake3:" + hex_of(data));
  struct stat second;
  ASSERT_EQ(stat(file.c_str(), &second), 0);
  // The same inode shows the first file was neither rewritten nor replaced.
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"ingesting media asset", "asset already exists, skipping write"}));
  auto skipped = log.find("asset already exists, skipping write");
  EXPECT_EQ(skipped.fields["size"], "5");
  // The size is that of "sound", and the logged path is the absolute path without its leading
  // slash.
  EXPECT_EQ(skipped.fields["path"], file.string().substr(1));
}

TEST_F(LocalIngest, EmptyDataIsAnEmptyObject) {
  LogCapture log;
  auto identity = engine_->ingest_media({}, "bin");
  ASSERT_TRUE(identity.ok());
  EXPECT_EQ(*identity, "blake3:af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(fs::file_size(assets() / "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262.bin"), 0u);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"ingesting media asset",
                                                      "asset not found via HEAD, proceeding with PUT",
                                                      "media asset ingested successfully"}));
  auto started = log.find("ingesting media asset");
  EXPECT_EQ(started.fields, (std::map<std::string, std::string>{
                                {"hash", *identity}, {"format", "bin"}, {"size", "0"}}));
}

// Only existence decides a skip: the five-byte file already at the target stays, and the logged
// size 5 is that file's, not the 14 bytes passed in.
TEST_F(LocalIngest, AnObjectAlreadyInPlaceIsKept) {
  const std::string data = "the full asset";
  fs::path file = assets() / (hex_of(data) + ".glb");
  std::ofstream(file, std::ios::binary) << "trunc";
  LogCapture log;
  auto identity = engine_->ingest_media(bytes(data), "glb");
  ASSERT_TRUE(identity.ok());
  EXPECT_EQ(*identity, ContentHash::from_bytes(data).text());
  EXPECT_EQ(read_file(file), "trunc");
  EXPECT_EQ(log.find("asset already exists, skipping write").fields["size"], "5");
}

TEST_F(LocalIngest, FormatsThatLeaveTheStoreAreRefusedBeforeAnyIo) {
  // Once joined to the name, each of these formats holds a whole "." or ".." component. The log
  // ends at the path conversion, and the assets directory stays empty.
  for (const char* format : {"a/../b", "/..", "x/./y", "a/../../../../etc/passwd"}) {
    SCOPED_TRACE(format);
    LogCapture log;
    auto identity = engine_->ingest_media(bytes("data"), format);
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error().kind(), StorageErrorKind::InvalidPath);
    EXPECT_EQ(identity.error().message().rfind("invalid storage path: cannot convert '", 0), 0u);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"ingesting media asset",
                                                        "failed to convert local filesystem path to store path"}));
  }
  EXPECT_TRUE(fs::is_empty(assets()));
}

TEST_F(LocalIngest, AMetadataFailureEndsTheCallWithoutAWrite) {
  const std::string data = "looped";
  fs::path file = assets() / (hex_of(data) + ".png");
  fs::create_symlink(file, file);  // stat fails with ELOOP: neither found nor missing
  LogCapture log;
  auto identity = engine_->ingest_media(bytes(data), "png");
  ASSERT_FALSE(identity.ok());
  EXPECT_EQ(identity.error().kind(), StorageErrorKind::ObjectStore);
  EXPECT_EQ(identity.error().message(),
            "object store error: failed to read metadata of '" + file.string() +
                "': Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(log.find("HEAD request failed before PUT").fields["error"],
            identity.error().value());
  EXPECT_TRUE(fs::is_symlink(file));
  // find yields an empty message when no such event was logged, so this checks that no PUT was
  // attempted.
  EXPECT_EQ(log.find("asset not found via HEAD, proceeding with PUT").message, "");
}

TEST_F(LocalIngest, AFailedPutIsReported) {
  const std::string data = "blocked";
  // A regular file named the hex plus ".a" sits where the format "a/b" needs a directory, so the
  // write fails while creating it.
  std::ofstream(assets() / (hex_of(data) + ".a")) << "a file where a directory is needed";
  LogCapture log;
  auto identity = engine_->ingest_media(bytes(data), "a/b");
  ASSERT_FALSE(identity.ok());
  EXPECT_EQ(identity.error().kind(), StorageErrorKind::ObjectStore);
  EXPECT_NE(identity.error().message().find("failed to create directory"), std::string::npos);
  auto event = log.find("PUT failed during media ingestion");
  EXPECT_EQ(event.level, log::Level::Error);
  EXPECT_EQ(event.fields["hash"], "blake3:" + hex_of(data));
}

TEST_F(LocalIngest, ConcurrentIngestionsOnTheSharedRuntime) {
  auto runtime = runtime::shared();
  ASSERT_TRUE(runtime.ok());
  std::vector<std::thread> callers;
  std::vector<std::string> identities(16);
  for (size_t i = 0; i < identities.size(); ++i) {
    callers.emplace_back([&, i] {
      // Sixteen callers ingest four distinct assets through the shared runtime. Every caller must
      // get its asset's identity, and exactly four files must remain, with no duplicates or
      // temporary files.
      std::string data = "asset " + std::to_string(i % 4);  // four distinct assets, each ingested four times
      auto identity = (*runtime)->run([&] { return engine_->ingest_media(bytes(data), "bin"); });
      identities[i] = identity.ok() ? *identity : identity.error().message();
    });
  }
  for (auto& caller : callers) caller.join();
  for (size_t i = 0; i < identities.size(); ++i) {
    std::string data = "asset " + std::to_string(i % 4);
    EXPECT_EQ(identities[i], ContentHash::from_bytes(data).text());
    EXPECT_EQ(read_file(assets() / (hex_of(data) + ".bin")), data);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(assets()), fs::directory_iterator()), 4);
}

}  // namespace
}  // namespace tev::storage
