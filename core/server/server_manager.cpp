/*
 * Makes sure one local Mird server is running. ensure_running() takes the PID lock; when it wins,
 * start_internal() spawns the server, records its PID and waits for health with retries, and when
 * another process holds the lock it only probes health without restarting anything.
 * supervise_local_server() does this only for calls on the shared runtime and discards the result.
 */
#include "core/server/server_manager.h"

#include <string>
#include <thread>

#include "core/log.h"
#include "core/server/mird_process_manager.h"
#include "core/server/process_lock.h"
#include "core/runtime.h"

namespace tev::server {
namespace {

constexpr std::string_view kTarget = "tev_core::server::manager";

}  // namespace

ChainResult<void> ServerManager::ensure_running() const {
  TEV_LOG(Info, kTarget, "Ensuring Mird server is running");
  // If start_internal fails before write_daemon_pid clears held_, this object's destructor removes
  // the placeholder lock.
  ProcessLock lock(lock_path());
  TEV_ASSIGN_OR_RETURN(const bool acquired, lock.try_acquire());
  if (acquired) return start_internal(lock);

  std::string daemon_pid = "unknown";
  // A missing file, a read error or a parse error all leave the PID shown as "unknown".
  if (auto pid = lock.read_daemon_pid(); pid && *pid) daemon_pid = std::to_string(**pid);
  TEV_LOG(Info, kTarget, "Server lock already held, verifying daemon health", {"daemon_pid", daemon_pid});
  // The existing holder is only probed; an unhealthy one is reported, never replaced.
  TEV_ASSIGN_OR_RETURN(const bool healthy, MirdProcessManager::health_check(port, health_check_timeout));
  if (healthy) {
    TEV_LOG(Info, kTarget, "Existing daemon is healthy and running", {"daemon_pid", daemon_pid});
    return {};
  }
  const std::string lock_file = lock.path().string();
  TEV_LOG(Warn, kTarget,
          "Server lock held but daemon health check failed \u2014 the daemon may have crashed. Remove the lock file "
          "at '" + lock_file + "' and retry.",
          {"daemon_pid", daemon_pid});
  return fail(ChainError::plain("Mird server (PID " + daemon_pid +
                                ") is not responding. It may have crashed. Try: tev doctor, or manually remove '" +
                                lock_file + "'."));
}

ChainResult<void> ServerManager::start_internal(ProcessLock& lock) const {
  const MirdProcessManager process(base_dir);
  auto started = process.start();
  if (!started) return fail(ChainError::wrap("Failed to start Mird server process", std::move(started).error()));
  auto recorded = lock.write_daemon_pid(*started);
  if (!recorded) return fail(ChainError::wrap("Failed to write server PID to lock file", std::move(recorded).error()));
  TEV_LOG(Info, kTarget, "Mird daemon spawned in detached mode, waiting for health check",
          {"daemon_pid", std::to_string(*started)});

  // Each retry runs a full wait_for_healthy of startup_timeout; with max_retries 3 and a 30s
  // timeout that is up to about 90s plus pauses, and max_retries 0 skips straight to the release
  // below.
  for (uint64_t attempt = 0; attempt < max_retries;) {
    auto waited = MirdProcessManager::wait_for_healthy(port, startup_timeout, poll_interval);
    if (waited) {
      TEV_LOG(Info, kTarget, "Mird server is running and healthy");
      return {};
    }
    ++attempt;
    TEV_LOG(Warn, kTarget,
            "Health check attempt " + std::to_string(attempt) + " of " + std::to_string(max_retries) + " failed",
            {"attempt", std::to_string(attempt)}, {"max_retries", std::to_string(max_retries)},
            {"error", waited.error().chain_text()});
    // No pause follows the last failed retry.
    if (attempt < max_retries) std::this_thread::sleep_for(poll_interval);
  }
  // release() removes the file even though held_ was cleared, so a later call can take the lock; a
  // removal failure is returned instead of the health error.
  TEV_TRY(lock.release());
  return fail(ChainError::plain("[TEV-ERR-006] Mird server failed to become healthy after " +
                                std::to_string(max_retries) + " retries. Check logs at '" +
                                process.log_path().string() + "' for startup errors."));
}

void supervise_local_server(const std::filesystem::path& tev_dir) {
  // Supervision belongs to calls driven on the shared runtime (presigning, ingestion).
  if (!runtime::is_current()) return;
  const ServerManager manager{tev_dir};
  (void)manager.ensure_running();
}

}  // namespace tev::server
