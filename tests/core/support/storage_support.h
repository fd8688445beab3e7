#ifndef TEV_TESTS_SUPPORT_STORAGE_SUPPORT_H
#define TEV_TESTS_SUPPORT_STORAGE_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/scoped_env.h"

namespace tev::storage_test {

using testing::TempDir;

struct S3Object {
  bool exists = false;
  uint64_t size = 0;
  std::string sha256;
};

// A moto S3 server on a loopback port with signatures checked, run by the stand-in
// tests/tools/moto_s3.py under Python 3.11 (TEV_MOTO_PYTHON overrides the interpreter).
// It stops when this object goes away.
class MotoS3 {
 public:
  // Null with `why_not` filled when moto cannot be used on this machine.
  static std::unique_ptr<MotoS3> start(const std::string& tools_dir, std::string* why_not);
  ~MotoS3();

  const std::string& endpoint() const { return endpoint_; }
  const std::string& bucket() const { return bucket_; }
  const std::string& access_key() const { return access_key_; }
  const std::string& secret_key() const { return secret_key_; }
  // Temporary credentials of an assumed role, valid only with their token.
  const std::string& session_access_key() const { return session_access_key_; }
  const std::string& session_secret_key() const { return session_secret_key_; }
  const std::string& session_token() const { return session_token_; }

  // Reads through boto3, independently of the code under test.
  S3Object get(const std::string& key);
  void put(const std::string& key, const std::string& bytes);
  std::vector<std::string> keys();

 private:
  MotoS3() = default;
  std::string request(const std::string& line);

  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;
  std::string endpoint_, bucket_, access_key_, secret_key_;
  std::string session_access_key_, session_secret_key_, session_token_;
};

struct LoggedEvent {
  tev::log::Level level;
  std::string message;
  std::map<std::string, std::string> fields;
};

// Records the events of the tev_core::storage target while it exists.
class LogCapture {
 public:
  std::vector<LoggedEvent> events() const;
  std::vector<std::string> messages() const;
  // The first event with `message`; a default event (empty message) when there is none.
  LoggedEvent find(const std::string& message) const;

 private:
  testing::LogCapture all_;
};

// CI=true in the environment: tests that need moto must run there, not skip.
bool in_ci();

}  // namespace tev::storage_test

// Starts moto into `var`; without moto the test fails in CI and is skipped elsewhere.
#define TEV_REQUIRE_MOTO(var)                                                       \
  std::string var##_why_not;                                                        \
  auto var = ::tev::storage_test::MotoS3::start(TEV_TEST_TOOLS_DIR, &var##_why_not);                    \
  if (!var) {                                                                       \
    if (::tev::storage_test::in_ci()) FAIL() << "moto is required in CI: " << var##_why_not; \
    GTEST_SKIP() << "moto S3 server unavailable, S3 test skipped: " << var##_why_not; \
  }

#endif  // TEV_TESTS_SUPPORT_STORAGE_SUPPORT_H
