/*
 * Checks that get_engine configures storage from the environment once and keeps the outcome,
 * success or failure, for the rest of the process. Every case runs its check inside in_child under
 * EXPECT_EXIT. The check returns an empty string on success or the reason it failed, and that
 * decides the child's exit code. The failure cases go through expect_failure_text, which calls
 * get_engine three times and corrects the environment between calls. The concurrency case starts
 * eight first callers at once, then changes TEV_DIR.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "core/storage.h"
#include "tests/core/support/storage_support.h"

// get_engine configures once per process, so every case runs in a child process of its own.
namespace tev::storage {
namespace {

namespace fs = std::filesystem;
using storage_test::LogCapture;
using storage_test::TempDir;

// Unsets the storage variables so none inherited from the parent steer the child's configuration;
// each test then sets only what it needs.
void clear_storage_variables() {
  for (const char* name : {"TEV_STORAGE_BACKEND", "TEV_S3_BUCKET", "TEV_DIR", "AWS_ENDPOINT_URL",
                           "AWS_ENDPOINT_URL_S3"}) {
    unsetenv(name);
  }
}

// Exits 0 when `check` holds; otherwise says why on stderr and exits 1.
template <class Check>
[[noreturn]] void in_child(Check check) {
  clear_storage_variables();
  std::string why = check();
  if (!why.empty()) std::cerr << why << std::endl;
  // std::_Exit ends the child without running atexit handlers or static destructors, and
  // ExitedWithCode(0) in the parent reads 0 as a pass.
  std::_Exit(why.empty() ? 0 : 1);
}

std::string expect_failure_text(const std::string& expected) {
  // Call 0 sees the broken environment. Calls 1 and 2 run after it was set to a valid local
  // configuration and must still return the same Init message, which shows the first failure is
  // kept.
  for (int call = 0; call < 3; ++call) {
    auto engine = get_engine();
    if (engine.ok()) return "configuration succeeded";
    if (engine.error().kind() != StorageErrorKind::Init) return "not an Init error";
    if (engine.error().message() != expected) return "call " + std::to_string(call) + ": " + engine.error().message();
    // A corrected environment is not looked at again.
    setenv("TEV_STORAGE_BACKEND", "local", 1);
    setenv("TEV_S3_BUCKET", "fixed", 1);
  }
  return {};
}

TEST(StorageEngine, AnUnknownBackendFailsForGoodWithTheDoubledPrefix) {
  EXPECT_EXIT(in_child([] {
                setenv("TEV_STORAGE_BACKEND", "ftp", 1);
                return expect_failure_text(
                    "storage initialisation failed: storage initialisation failed: unknown storage backend 'ftp'; "
                    "expected 'local' or 's3'");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(StorageEngine, AMissingBucketIsStoredWithItsOwnText) {
  EXPECT_EXIT(in_child([] {
                setenv("TEV_STORAGE_BACKEND", "s3", 1);
                return expect_failure_text(
                    "storage initialisation failed: required environment variable `TEV_S3_BUCKET` is not set");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(StorageEngine, AnUnreadableGitignoreFailsEveryCall) {
  TempDir tmp;
  std::ofstream(tmp.path() / ".gitignore", std::ios::binary) << "\xc3\x28\n";
  EXPECT_EXIT(in_child([&] {
                setenv("TEV_DIR", tmp.path().c_str(), 1);
                return expect_failure_text(
                    "storage initialisation failed: I/O error: stream did not contain valid UTF-8");
              }),
              ::testing::ExitedWithCode(0), "");
}

// Passes only when all eight threads get the same non-null engine and a call after TEV_DIR changes
// returns it again with the first base directory. Exactly one lazy-initialisation message must be
// logged, and no 'other' directory may be created.
TEST(StorageEngine, ConcurrentFirstCallersShareOneConfiguration) {
  TempDir tmp;
  EXPECT_EXIT(in_child([&]() -> std::string {
                setenv("TEV_DIR", (tmp.path() / "base").c_str(), 1);
                LogCapture log;
                std::vector<const StorageEngine*> seen(8);
                std::vector<std::thread> callers;
                for (size_t i = 0; i < seen.size(); ++i) {
                  callers.emplace_back([&, i] {
                    auto engine = get_engine();
                    seen[i] = engine.ok() ? *engine : nullptr;
                  });
                }
                for (auto& caller : callers) caller.join();
                for (const auto* engine : seen) {
                  if (engine == nullptr || engine != seen[0]) return "callers saw different engines";
                }
                setenv("TEV_DIR", (tmp.path() / "other").c_str(), 1);
                if (*get_engine() != seen[0]) return "a later call configured again";
                if (seen[0]->base_dir() != tmp.path() / "base") return "wrong base directory";
                auto messages = log.messages();
                if (std::count(messages.begin(), messages.end(), "initialising storage engine (lazy)") != 1) {
                  return "configured more than once";
                }
                if (fs::exists(tmp.path() / "other")) return "the changed environment was read";
                return {};
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tev::storage
