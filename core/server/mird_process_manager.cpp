/*
 * Launches the mirdserver program as a detached child and polls its HTTP health endpoint. start()
 * checks the paths, opens the log, spawns with controlled descriptors and signals, records the PID
 * so it can later be reaped, and returns it without waiting. health_check() turns one loopback
 * request into true, false or an error, and wait_for_healthy() repeats it at a fixed interval
 * until it passes or the deadline has passed.
 */
#include "core/server/mird_process_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/log.h"
#include "core/server/duration_text.h"
#include "core/server/health_request.h"
#include "core/server/process_lock.h"

// The current environment, handed unchanged to the spawned server.
extern char** environ;

namespace tev::server {
namespace {

constexpr std::string_view kTarget = "tev_core::server::process";

// Wraps the message around the errno description of `code`, which may come from errno, a
// std::error_code value or posix_spawnp's return.
ChainError io_cause(const std::string& message, int code) {
  return ChainError::wrap(message, IoError::from_errno(code).to_string());
}

}  // namespace

// Both derived paths read base_dir_, so it must be initialized first; the class declares it before
// them, which fixes that order.
MirdProcessManager::MirdProcessManager(std::filesystem::path base_dir)
    : base_dir_(std::move(base_dir)),
      log_path_(base_dir_ / "mird" / "logs" / "mirdserver.log"),
      config_path_(base_dir_ / "mird" / "config" / "local.toml") {}

ChainResult<uint32_t> MirdProcessManager::start() const {
  std::error_code error;
  // An already existing directory is not an error here, so repeated starts pass this step.
  std::filesystem::create_directories(log_path_.parent_path(), error);
  if (error) return fail(io_cause("Failed to create log directory", error.value()));

  struct stat info {};
  // Only whether the configuration can be stat'ed is checked; its content is not read here.
  if (::stat(config_path_.c_str(), &info) != 0) {
    return fail(ChainError::plain("Mird configuration not found at '" + config_path_.string() +
                                  "'. Run 'tev init' or ensure configuration generation has been completed before "
                                  "starting the Mird server."));
  }

  // The log is opened without following a symbolic link planted in its place.
  const int log_fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  // O_TRUNC empties the log of any earlier run, so each start begins with a fresh log.
  if (log_fd < 0) return fail(io_cause("Failed to create log file", errno));

  TEV_LOG(Info, kTarget, "Starting Mird server in detached mode", {"config", config_path_.string()},
          {"log", log_path_.string()});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from /dev/null, writes both output streams to the log, and has every
  // descriptor above standard error closed, so it inherits none of this process's other open
  // files.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE is reset to its default action and the signal mask cleared, so the server does not
  // inherit an ignored SIGPIPE or blocked signals; POSIX_SPAWN_SETSID puts it in its own session,
  // away from this process's terminal.
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The server is given the directory holding local.toml, not the file itself; a path with no
  // parent would be passed as it is.
  const std::filesystem::path config_dir =
      config_path_.has_parent_path() ? config_path_.parent_path() : config_path_;
  std::string program = "mirdserver";
  std::string flag = "--config";
  std::string dir = config_dir.string();
  // argv needs mutable char pointers, hence the local string copies whose buffers outlive the
  // spawn call.
  char* argv[] = {program.data(), flag.data(), dir.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number instead of setting errno, which is why
  // `spawned` is passed to io_cause.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(log_fd);
  if (spawned != 0) return fail(io_cause("Failed to start Mird server. Is mirdserver installed and on PATH?", spawned));

  // Recorded so pid_is_alive can reap this child once it exits, rather than seeing its zombie as
  // running.
  note_started_server(pid);
  TEV_LOG(Info, kTarget, "Mird server started in detached mode", {"pid", std::to_string(pid)});
  return static_cast<uint32_t>(pid);
}

ChainResult<bool> MirdProcessManager::health_check(uint16_t port, std::chrono::nanoseconds timeout) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health_check";
  const std::string port_text = std::to_string(port);
  auto outcome = loopback_get(url, timeout);
  if (!outcome) return fail(ChainError::wrap("Failed to build HTTP client for Mird health check", outcome.error()));
  switch (outcome->kind) {
    case HealthOutcome::Kind::Status:
      // Any 2xx status counts as healthy; redirects are not followed, so a 3xx lands in the
      // non-success branch.
      if (outcome->status >= 200 && outcome->status <= 299) {
        TEV_LOG(Debug, kTarget, "Mird server health check passed", {"port", port_text}, {"url", url});
        return true;
      }
      TEV_LOG(Warn, kTarget, "Mird server health check returned non-success status", {"port", port_text},
              {"url", url}, {"status", std::to_string(outcome->status)});
      return false;
    case HealthOutcome::Kind::TimedOut:
      TEV_LOG(Debug, kTarget,
              "Mird server health check timed out after " + duration_text(timeout) +
                  " \u2014 server may still be starting",
              {"port", port_text}, {"url", url}, {"timeout_ms", std::to_string(whole_ms(timeout))});
      return false;
    case HealthOutcome::Kind::Refused:
      TEV_LOG(Debug, kTarget,
              "Mird server health check connection refused \u2014 server is not listening on port " + port_text,
              {"port", port_text}, {"url", url});
      return false;
    case HealthOutcome::Kind::Failed:
      TEV_LOG(Debug, kTarget, "Mird server health check failed", {"port", port_text}, {"url", url},
              {"error", outcome->error});
      return false;
  }
  // Reached only for a kind value outside the four enumerators.
  return false;
}

ChainResult<void> MirdProcessManager::wait_for_healthy(uint16_t port, std::chrono::nanoseconds deadline,
                                                       std::chrono::nanoseconds interval) {
  const auto start = std::chrono::steady_clock::now();
  int32_t attempts = 0;
  while (true) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The deadline is checked only before each attempt, so a round that starts just before it can
    // still run its check and sleep; with interval 500ms an attempt begun at 9.9s of a 10s
    // deadline may end near 10.4s.
    if (elapsed >= deadline) {
      return fail(ChainError::plain("Mird server on port " + std::to_string(port) + " did not become healthy within " +
                                    duration_text(deadline) + " (" + std::to_string(attempts) +
                                    " attempts). Possible causes: server crash during startup, port conflict, "
                                    "configuration error, or insufficient resources. Check logs for details."));
    }
    ++attempts;
    TEV_LOG(Debug, kTarget, "Health check attempt for Mird server on port " + std::to_string(port),
            {"attempt", std::to_string(attempts)}, {"elapsed_ms", std::to_string(whole_ms(elapsed))},
            {"timeout_ms", std::to_string(whole_ms(deadline))});
    // Each attempt's time-out equals the interval; a client-build error from health_check ends the
    // wait at once instead of retrying.
    TEV_ASSIGN_OR_RETURN(const bool healthy, health_check(port, interval));
    if (healthy) {
      const auto total = std::chrono::steady_clock::now() - start;
      TEV_LOG(Info, kTarget,
              "Mird server became healthy after " + std::to_string(attempts) + " attempts (" + duration_text(total) + ")",
              {"attempt", std::to_string(attempts)}, {"elapsed_ms", std::to_string(whole_ms(total))},
              {"port", std::to_string(port)});
      return {};
    }
    // A failed attempt is followed by a full interval of sleep, so one round can take up to twice
    // the interval.
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace tev::server
