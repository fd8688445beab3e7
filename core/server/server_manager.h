#ifndef TEV_CORE_SERVER_SERVER_MANAGER_H
#define TEV_CORE_SERVER_SERVER_MANAGER_H

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/chain_error.h"

namespace tev::server {

// Makes sure a local Mird server runs for one base directory: takes the PID lock and
// starts a server, or checks the health of the server whose live process holds the lock.
// The timings and the port are plain fields so callers (and tests) choose them.
struct ServerManager {
  std::filesystem::path base_dir;
  std::chrono::nanoseconds health_check_timeout = std::chrono::seconds(5);
  std::chrono::nanoseconds startup_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(1);
  uint64_t max_retries = 3;
  uint16_t port = 41339;

  std::filesystem::path lock_path() const { return base_dir / "mird" / "pid"; }

  // Blocks the calling thread until the server is healthy or the attempts are used up.
  ChainResult<void> ensure_running() const;

 private:
  ChainResult<void> start_internal(class ProcessLock& lock) const;
};

// The supervision step of backend configuration: with `tev_dir` as base and the default
// settings, only on a thread of the shared asynchronous runtime; the outcome is dropped.
void supervise_local_server(const std::filesystem::path& tev_dir);

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_SERVER_MANAGER_H
