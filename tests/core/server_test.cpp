// Supervision of the local Mird server against the stand-in tests/tools/mirdserver.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/server/duration_text.h"
#include "core/server/mird_process_manager.h"
#include "core/server/process_lock.h"
#include "core/runtime.h"
#include "core/server/server_manager.h"
#include "core/vcs_mird.h"
#include "tests/core/support/hang_bound.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/loopback_http.h"
#include "tests/core/support/scoped_env.h"

namespace tev::server {
namespace {

using namespace std::chrono_literals;
using tev::testing::free_loopback_port;
using tev::testing::LogCapture;
using tev::testing::LoopbackHttpServer;
using tev::testing::read_text;
using tev::testing::ScopedEnv;
using tev::testing::TempDir;
using tev::testing::write_text;

// A PID that belonged to a process that has exited and been reaped.
uint32_t dead_pid() {
  // The child exits at once and the parent reaps it, so the returned PID names no live process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<uint32_t>(child);
}

// Kills the server and reaps it so no zombie outlives the test.
void stop_server(uint32_t pid) {
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

// Takes the pid field of the detached-start log event, or 0 when no server was started.
uint32_t started_pid(const LogCapture& logs) {
  for (const auto& event : logs.events()) {
    if (event.message == "Mird server started in detached mode") return std::stoul(event.field("pid"));
  }
  return 0;
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    // Prepending the tools directory makes the server program resolve there first; ScopedEnv puts
    // PATH back afterwards.
    env_.set("PATH", std::string(TEV_TEST_TOOLS_DIR) + ":" + std::getenv("PATH"));
    manager_.base_dir = base_.path();
    // Answers and starts are waited for generously: they end the waits at once when they come.
    manager_.health_check_timeout = testing::kHangBound;
    manager_.startup_timeout = testing::kHangBound;
    manager_.poll_interval = 40ms;
    manager_.max_retries = 3;
    // Each test gets its own free loopback port, so tests do not collide on a listener.
    manager_.port = free_loopback_port();
  }

  // The server runs until the test kills it; its lifetime only ends one that a failed test
  // left behind.
  void configure(const std::string& mode) {
    // Writes the port, the stand mode of the test server and a lifetime to local.toml, which the
    // manager needs before it can start anything.
    write_text(base_ / "mird" / "config" / "local.toml",
               "port = " + std::to_string(manager_.port) + "\nmode = \"" + mode + "\"\nlifetime = " +
                   std::to_string(testing::kHangBound.count()) + "\n");
  }

  std::filesystem::path lock_file() const { return base_ / "mird" / "pid"; }
  std::filesystem::path log_file() const { return base_ / "mird" / "logs" / "mirdserver.log"; }

  TempDir base_;
  ScopedEnv env_;
  ServerManager manager_;
};

// A live PID, padded with whitespace or written with a leading plus, counts as held; a dead PID, 0
// and values above the system PID limit count as stale and are taken over; negative, empty,
// non-numeric and over-32-bit text fails to parse.
TEST(ProcessLockTable, AcquireByLockContent) {
  TempDir dir;
  const std::string own = std::to_string(::getpid());
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no lock file
    std::string expect;                   // "acquired", "held", or "!" and the error message
  };
  const Case cases[] = {
      {"absent", std::nullopt, "acquired"},
      {"live", own, "held"},
      {"live with white space", "  " + own + "\n", "held"},
      {"live with plus", "+" + own, "held"},
      {"stale", std::to_string(dead_pid()), "acquired"},
      {"zero", "0", "acquired"},
      {"huge", "4294967295", "acquired"},
      {"above pid_max", "4294967294", "acquired"},
      {"garbage", "abc", "!Failed to parse PID from lock file at "},
      {"negative", "-5", "!Failed to parse PID from lock file at "},
      {"empty", "", "!Failed to parse PID from lock file at "},
      {"too large", "99999999999", "!Failed to parse PID from lock file at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "nested" / "mird" / "pid";
    // Clears the previous case's file so each case starts from exactly its own content.
    std::filesystem::remove(path);
    if (c.content) write_text(path, *c.content);
    bool acquired_here = false;
    {
      ProcessLock lock(path);
      auto result = lock.try_acquire();
      if (c.expect.starts_with("!")) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.expect.substr(1) + path.string());
        ASSERT_NE(result.error().cause, nullptr);
        // A parse failure leaves the lock file untouched.
        EXPECT_EQ(read_text(path), *c.content);
        // Ends the scope, dropping the lock, and skips the existence check, which applies only to
        // parsed content.
        continue;
      }
      ASSERT_TRUE(result.ok()) << result.error().chain_text();
      acquired_here = *result;
      EXPECT_EQ(*result, c.expect == "acquired");
      EXPECT_EQ(lock.held(), *result);
      // Acquiring overwrites the file with our own PID; otherwise the old content stays.
      EXPECT_EQ(read_text(path), *result ? own : *c.content);
    }
    // Dropping a held lock removes the file; a lock never held leaves it alone.
    EXPECT_EQ(std::filesystem::exists(path), !acquired_here);
  }
}

TEST(ProcessLockTable, ReadWriteRelease) {
  TempDir dir;
  ProcessLock lock(dir / "pid");
  // A missing file reads as no PID rather than as an error.
  EXPECT_EQ(*lock.read_daemon_pid(), std::nullopt);
  ASSERT_TRUE(*lock.try_acquire());
  ASSERT_TRUE(lock.write_daemon_pid(4242).ok());
  // Writing the daemon's PID hands the file over, so the lock no longer counts as held by us.
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(read_text(dir / "pid"), "4242");
  EXPECT_EQ(*lock.read_daemon_pid(), 4242u);
  write_text(dir / "pid", " x1 \n");
  auto bad = lock.read_daemon_pid();
  ASSERT_FALSE(bad.ok());
  // Surrounding whitespace is trimmed before parsing, so the message quotes just 'x1'.
  EXPECT_EQ(bad.error().message, "Failed to parse PID 'x1' from lock file at " + (dir / "pid").string());
  EXPECT_EQ(bad.error().cause->message, "invalid digit found in string");
  ASSERT_TRUE(lock.release().ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "pid"));
  // Releasing a lock whose file is already gone still succeeds.
  ASSERT_TRUE(lock.release().ok());
}

// Each duration is shown in the largest unit that keeps it at least 1, with a fraction when
// needed: 1500ms becomes 1.5s but 250ms stays in ms, and microseconds use the µ sign.
TEST(DurationText, Forms) {
  EXPECT_EQ(duration_text(10s), "10s");
  EXPECT_EQ(duration_text(1500ms), "1.5s");
  EXPECT_EQ(duration_text(250ms), "250ms");
  EXPECT_EQ(duration_text(1250us), "1.25ms");
  EXPECT_EQ(duration_text(40us), "40\u00B5s");
  EXPECT_EQ(duration_text(7ns), "7ns");
}

TEST_F(ServerTest, HealthyStartRecordsTheServer) {
  configure("healthy");
  // The old line must be gone, showing that the start truncates the log rather than appending.
  write_text(log_file(), "old content from the last server\n");
  LogCapture logs;
  auto result = manager_.ensure_running();
  ASSERT_TRUE(result.ok()) << result.error().chain_text();
  const uint32_t pid = started_pid(logs);
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(read_text(lock_file()), std::to_string(pid));
  const std::string log = read_text(log_file());
  EXPECT_EQ(log.find("old content"), std::string::npos);
  EXPECT_NE(log.find("mirdserver: starting in mode healthy\n"), std::string::npos) << log;
  EXPECT_NE(log.find("mirdserver: diagnostics on stderr\n"), std::string::npos) << log;
  EXPECT_TRUE(logs.contains("Mird server is running and healthy"));

  // A second supervision finds the live holder healthy and starts nothing.
  LogCapture again;
  ASSERT_TRUE(manager_.ensure_running().ok());
  EXPECT_TRUE(again.contains("Existing daemon is healthy and running"));
  EXPECT_EQ(started_pid(again), 0u);

  // A crashed server (a zombie child of ours) is reaped, its lock is stale, and a new one starts.
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  siginfo_t ended{};
  // WNOWAIT confirms the child has exited without reaping it, so ensure_running still meets an
  // unreaped zombie holding the old PID.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0) << "left to be reaped";
  LogCapture restart;
  ASSERT_TRUE(manager_.ensure_running().ok());
  const uint32_t second = started_pid(restart);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, pid);
  EXPECT_EQ(read_text(lock_file()), std::to_string(second));
  stop_server(second);
}

// With a 120ms start window and 3 retries the manager gives up, removes its lock, but leaves the
// started process running.
TEST_F(ServerTest, NeverHealthyGivesUpAndKeepsTheProcess) {
  configure("never");
  manager_.startup_timeout = 120ms;
  LogCapture logs;
  auto result = manager_.ensure_running();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "[TEV-ERR-006] Mird server failed to become healthy after 3 retries. Check logs "
                                    "at '" + log_file().string() + "' for startup errors.");
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  const uint32_t pid = started_pid(logs);
  ASSERT_NE(pid, 0u);
  // Still running: it has not even ended as a zombie left to be reaped.
  siginfo_t ended{};
  // With WNOHANG and no exited child, waitid returns 0 and leaves si_pid at 0.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_pid, 0) << "the server has ended";
  int failed_waits = 0;
  for (const auto& event : logs.events()) {
    if (event.message.starts_with("Health check attempt ") && event.message.ends_with(" of 3 failed")) {
      ++failed_waits;
      EXPECT_NE(event.field("error").find("did not become healthy within 120ms"), std::string::npos);
    }
  }
  EXPECT_EQ(failed_waits, 3);
  stop_server(pid);
}

// configure is never called, so local.toml is missing and the start fails after the lock was
// taken, which must then be released.
TEST_F(ServerTest, MissingConfigurationReleasesTheLock) {
  LogCapture logs;
  auto result = manager_.ensure_running();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Failed to start Mird server process");
  ASSERT_NE(result.error().cause, nullptr);
  EXPECT_EQ(result.error().cause->message,
            "Mird configuration not found at '" + (base_ / "mird" / "config" / "local.toml").string() +
                "'. Run 'tev init' or ensure configuration generation has been completed before starting the Mird "
                "server.");
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  EXPECT_TRUE(logs.contains("Released process lock"));
}

TEST_F(ServerTest, ProgramNotOnPath) {
  configure("healthy");
  TempDir empty;
  // Replacing PATH with an empty directory makes the program unfindable; the error chain ends in
  // the operating system's message.
  env_.set("PATH", empty.path().string());
  auto result = manager_.ensure_running();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Failed to start Mird server process");
  ASSERT_NE(result.error().cause, nullptr);
  EXPECT_EQ(result.error().cause->message, "Failed to start Mird server. Is mirdserver installed and on PATH?");
  ASSERT_NE(result.error().cause->cause, nullptr);
  EXPECT_EQ(result.error().cause->cause->message, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The lock names this test process, which is alive, and the server on the port answers 503, so the
// manager reports it without starting a server, touching the lock or asking twice.
TEST_F(ServerTest, LiveHolderAnswering503) {
  LoopbackHttpServer holder("503 Service Unavailable");
  manager_.port = holder.port();
  const std::string own = std::to_string(::getpid());
  write_text(lock_file(), own);
  LogCapture logs;
  auto result = manager_.ensure_running();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Mird server (PID " + own + ") is not responding. It may have crashed. Try: tev "
                                    "doctor, or manually remove '" + lock_file().string() + "'.");
  EXPECT_EQ(read_text(lock_file()), own);
  EXPECT_EQ(holder.requests(), 1);
  EXPECT_EQ(started_pid(logs), 0u);
  EXPECT_TRUE(logs.contains("Mird server health check returned non-success status"));
}

// A closed port is refused, a silent server runs into the check's own time-out, and 204 passes, so
// any 2xx answer counts as healthy.
TEST_F(ServerTest, HealthCheckOutcomes) {
  LogCapture logs;
  const uint16_t closed = free_loopback_port();
  EXPECT_FALSE(*MirdProcessManager::health_check(closed, 200ms));
  EXPECT_TRUE(logs.contains("Mird server health check connection refused \u2014 server is not listening on port " +
                            std::to_string(closed)));

  // The silent server never answers: only the check's own time-out ends it.
  LoopbackHttpServer silent("");
  EXPECT_FALSE(*MirdProcessManager::health_check(silent.port(), 100ms));
  EXPECT_TRUE(logs.contains("Mird server health check timed out after 100ms \u2014 server may still be starting"));

  LoopbackHttpServer ok("204 No Content");
  EXPECT_TRUE(*MirdProcessManager::health_check(ok.port(), testing::kHangBound));
  EXPECT_TRUE(logs.contains("Mird server health check passed"));
}

TEST_F(ServerTest, RefusedChecksFollowThePollInterval) {
  // Within a 200ms window and a 50ms interval, attempts can start at most at 0, 50, 100 and 150ms.
  auto result = MirdProcessManager::wait_for_healthy(free_loopback_port(), 200ms, 50ms);
  ASSERT_FALSE(result.ok());
  const std::string& message = result.error().message;
  EXPECT_TRUE(message.find("did not become healthy within 200ms (") != std::string::npos) << message;
  const size_t open = message.find(" (") + 2;
  // Reads the attempt count that follows " (" in the message.
  const int attempts = std::stoi(message.substr(open));
  // Each attempt after the first waited the interval: a slow machine makes fewer, never more.
  EXPECT_LE(attempts, 4);
}

TEST_F(ServerTest, RefusedChecksAreRepeatedUntilTheServerListens) {
  // The server refuses connections until the log hook calls listen when the third attempt is
  // logged, so exactly two attempts are refused first.
  LoopbackHttpServer late("200 OK", /*refusing=*/true);
  const std::string attempt_message = "Health check attempt for Mird server on port " + std::to_string(late.port());
  LogCapture logs([&](const tev::testing::CapturedEvent& event) {
    if (event.message == attempt_message && event.field("attempt") == "3") late.listen();
  });
  auto result = MirdProcessManager::wait_for_healthy(late.port(), testing::kHangBound, 50ms);
  ASSERT_TRUE(result.ok()) << result.error().chain_text();
  int refused = 0;
  int attempts = 0;
  for (const auto& event : logs.events()) {
    refused += event.message.starts_with("Mird server health check connection refused");
    if (event.message != attempt_message) continue;
    ++attempts;
    // The product's own clock: two intervals at least were waited before the third attempt.
    if (event.field("attempt") == "3") {
      EXPECT_GE(std::stoi(event.field("elapsed_ms")), 100);
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_GE(attempts, 3);
  // The final log message must report success with the same attempt count as was logged.
  const std::string healthy = logs.messages().back();
  EXPECT_TRUE(healthy.starts_with("Mird server became healthy after " + std::to_string(attempts) + " attempts ("))
      << healthy;
  EXPECT_GE(late.requests(), 1);
}

// MirdBackend::from_env supervises the server only when called on a runtime thread; elsewhere it
// just configures, and in both cases it returns the default URL.
TEST(SupervisionHook, RunsOnlyOnTheRuntimeThread) {
  TempDir base;
  ScopedEnv env;
  // Unsetting these makes from_env fall back to its defaults, so the URL it returns can be
  // checked.
  for (const char* name : {"TEV_MIRD_URL_BASE", "TEV_WORKSPACE_ID", "TEV_INIT_BASE_DIR"}) env.unset(name);
  env.set("HOME", base.path().string());
  env.set("TEV_DIR", (base / "tevdir").string());
  {
    LogCapture logs;
    const MirdBackend backend = MirdBackend::from_env();
    EXPECT_FALSE(logs.contains("Ensuring Mird server is running"));
    EXPECT_EQ(backend.url_base(), "mird://127.0.0.1:41337");
  }
  {
    // No local.toml: the supervision fails at once, and configuration goes on regardless.
    auto runtime = runtime::Runtime::create(1);
    ASSERT_TRUE(runtime.ok());
    (*runtime)->run([&] {
      LogCapture logs;
      const MirdBackend backend = MirdBackend::from_env();
      EXPECT_TRUE(logs.contains("Ensuring Mird server is running"));
      EXPECT_TRUE(logs.contains("Released process lock"));
      EXPECT_EQ(backend.url_base(), "mird://127.0.0.1:41337");
    });
    // The failed supervision must leave no lock file in the configured directory.
    EXPECT_FALSE(std::filesystem::exists(base / "tevdir" / "mird" / "pid"));
  }
  // Once the runtime is destroyed, this thread is no longer a runtime thread.
  EXPECT_FALSE(runtime::is_current());
}

}  // namespace
}  // namespace tev::server
