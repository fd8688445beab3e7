#ifndef TEV_TESTS_SUPPORT_PRESIGN_STANDIN_H
#define TEV_TESTS_SUPPORT_PRESIGN_STANDIN_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/core/support/scoped_env.h"

namespace tev::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The values of the header, name compared without regard to letter case.
  std::vector<std::string> header(std::string_view name) const;
};

// The presign endpoint stand-in (`tools_dir`/presign_http) as a child process; over TLS
// with `tls_dir`/selfsigned.crt and its key when that directory is given.
class PresignStandIn {
 public:
  explicit PresignStandIn(const std::filesystem::path& tools_dir,
                          const std::optional<std::filesystem::path>& tls_dir = std::nullopt);
  ~PresignStandIn();
  PresignStandIn(const PresignStandIn&) = delete;
  PresignStandIn& operator=(const PresignStandIn&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}", or https.
  std::string origin() const;

  // Replaces the script (see the stand-in's description) and forgets the requests so far.
  void reset(const std::string& script_json = "{}");
  std::vector<RecordedRequest> requests() const;

 private:
  TempDir dir_;
  bool tls_;
  pid_t pid_ = -1;
  int input_ = -1;
  uint16_t port_ = 0;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_PRESIGN_STANDIN_H
