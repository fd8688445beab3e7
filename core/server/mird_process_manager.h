#ifndef TEV_CORE_SERVER_MIRD_PROCESS_MANAGER_H
#define TEV_CORE_SERVER_MIRD_PROCESS_MANAGER_H

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/chain_error.h"

namespace tev::server {

// Starts the local server program "mirdserver" and asks it for its health over HTTP.
class MirdProcessManager {
 public:
  explicit MirdProcessManager(std::filesystem::path base_dir);

  const std::filesystem::path& log_path() const { return log_path_; }
  const std::filesystem::path& config_path() const { return config_path_; }

  // Starts "mirdserver --config <config dir>" detached (own session), standard input
  // from /dev/null, standard output and error to the truncated log, no other inherited
  // descriptors; returns its PID without waiting for it.
  ChainResult<uint32_t> start() const;

  // GET http://127.0.0.1:{port}/health_check within `timeout`: true for a 2xx answer,
  // false for any other answer or a failed request. Fails only when no HTTP client can
  // be built.
  static ChainResult<bool> health_check(uint16_t port, std::chrono::nanoseconds timeout);

  // Health checks every `interval` until one passes; fails once `deadline` has passed
  // before an attempt.
  static ChainResult<void> wait_for_healthy(uint16_t port, std::chrono::nanoseconds deadline,
                                            std::chrono::nanoseconds interval);

 private:
  std::filesystem::path base_dir_;
  std::filesystem::path log_path_;
  std::filesystem::path config_path_;
};

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_MIRD_PROCESS_MANAGER_H
