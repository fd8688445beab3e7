#ifndef TEV_CORE_SERVER_PROCESS_LOCK_H
#define TEV_CORE_SERVER_PROCESS_LOCK_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/chain_error.h"

namespace tev::server {

// The PID lock file that records which process runs the local Mird server: first the
// supervising process's own PID (a placeholder), then the started server's.
class ProcessLock {
 public:
  explicit ProcessLock(std::filesystem::path path) : path_(std::move(path)) {}
  // Releases the lock while it is still held; a failure is ignored.
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // True when acquired (placeholder written), false when a live process holds the lock.
  // A stale file (dead PID, 0, or above the system's largest PID) is removed first.
  ChainResult<bool> try_acquire();
  // Absent when there is no lock file.
  ChainResult<std::optional<uint32_t>> read_daemon_pid() const;
  // Records the server's PID; the file then outlives this process.
  ChainResult<void> write_daemon_pid(uint32_t pid);
  // Removes the file, held or not.
  ChainResult<void> release();

  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool held_ = false;
};

// The lock file's PID: UTF-8 text, white space around, one optional "+", decimal digits
// fitting 32 bits. The error is the integer reader's description.
Result<uint32_t, std::string> parse_lock_pid(std::string_view text);

// Whether the PID names a running process. 0 and values above the system's largest PID
// never do (signal 0 to them would address process groups); a server this process started
// and that has exited is reaped first, so it does not linger as a live-looking zombie.
bool pid_is_alive(uint32_t pid);

// Remembers a server this process started, so `pid_is_alive` may reap it.
void note_started_server(pid_t pid);

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_PROCESS_LOCK_H
