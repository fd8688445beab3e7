/*
 * Keeps a PID lock file that admits one supervisor of the local server. try_acquire() removes a
 * file whose PID is not alive, then publishes this process's PID by linking a freshly written
 * temporary file into place; write_daemon_pid() swaps in the spawned server's PID and stops the
 * destructor from removing the file; release() unlinks it. pid_is_alive() combines a range check
 * against the kernel's pid_max, reaping of servers recorded by note_started_server(), and a
 * signal-0 probe. The set of started servers is mutex-guarded and shared by those two functions.
 */
#include "core/server/process_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "core/file_io.h"
#include "core/fork_generation.h"
#include "core/log.h"
#include "core/text.h"

namespace tev::server {
namespace {

constexpr std::string_view kTarget = "tev_core::server::lock";

// The servers this process started and has not reaped yet. A child made by fork() has
// started none: the parent's are not its children, and the parent's lock may have been
// held by a thread that did not follow into the child.
struct StartedServers {
  std::mutex mutex;
  // Holds PIDs from note_started_server until pid_is_alive reaps them or finds them already gone.
  std::set<pid_t> pids;
};

StartedServers& started_servers() {
  static fork::PerProcess<StartedServers> per_process;
  return per_process.get();
}

uint64_t largest_pid() {
  // The kernel limit is read through the lock-PID parser; an unreadable or unparsable file falls
  // back to the fixed bound.
  auto text = file_io::read_file("/proc/sys/kernel/pid_max");
  if (text) {
    auto parsed = parse_lock_pid(*text);
    if (parsed) return *parsed;
  }
  return 4'194'304;  // the Linux upper bound of pid_max
}

ChainError io_cause(const std::string& message, int code) {
  return ChainError::wrap(message, IoError::from_errno(code).to_string());
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A new file beside `target` holding `content`, created exclusively without following links.
Result<std::filesystem::path, int> write_temp_beside(const std::filesystem::path& target, std::string_view content) {
  // Up to 16 random names are tried; only a name collision moves on to a new name, and any other
  // open error ends the search at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path temp = target.parent_path() / (".pid.tmp" + file_io::random_suffix());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    const ssize_t written = ::write(fd, content.data(), content.size());
    // errno is saved before close(), which could overwrite it.
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    // A short write or a failed close removes the partial file; a short write that was not an
    // error is reported as EIO.
    if (written != static_cast<ssize_t>(content.size()) || !closed) {
      ::unlink(temp.c_str());
      return fail(written < 0 ? write_errno : EIO);
    }
    return temp;
  }
  // All 16 names collided.
  return fail(EEXIST);
}

}  // namespace

Result<uint32_t, std::string> parse_lock_pid(std::string_view text) {
  // Example: "  +1234\n" trims to "+1234", drops the plus and yields 1234; "-5" fails on the
  // minus, and "4294967296" fails on its last digit.
  if (!text::is_valid_utf8(text)) return fail(std::string("stream did not contain valid UTF-8"));
  std::string_view digits = text::trim_unicode_whitespace(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail(std::string("cannot parse integer from empty string"));
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(std::string("invalid digit found in string"));
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps value at most 4'294'967'295 before the next multiply, so
    // the 64-bit arithmetic cannot overflow.
    if (value > UINT32_MAX) return fail(std::string("number too large to fit in target type"));
  }
  return static_cast<uint32_t>(value);
}

void note_started_server(pid_t pid) {
  StartedServers& started = started_servers();
  std::lock_guard lock(started.mutex);
  started.pids.insert(pid);
}

bool pid_is_alive(uint32_t pid) {
  // PID 0 and values beyond pid_max are rejected before kill(), where 0 would address a process
  // group instead of a single process.
  if (pid == 0 || pid > largest_pid()) return false;
  const auto process = static_cast<pid_t>(pid);
  {
    StartedServers& started = started_servers();
    std::lock_guard lock(started.mutex);
    if (started.pids.count(process) != 0) {
      int status = 0;
      // WNOHANG returns the PID once the child has exited, 0 while it still runs, and ECHILD when
      // it is no longer this process's child; the first two cases drop it from the set.
      const pid_t reaped = ::waitpid(process, &status, WNOHANG);
      if (reaped == process || (reaped < 0 && errno == ECHILD)) {
        started.pids.erase(process);
        // A child just reaped is dead; the ECHILD case falls through to the signal probe instead.
        if (reaped == process) return false;
      }
    }
  }
  // Signal 0 delivers nothing; success only means the PID exists and may be signalled.
  return ::kill(process, 0) == 0;
}

ProcessLock::~ProcessLock() {
  // Skipped once write_daemon_pid has cleared held_, so the file naming the server survives this
  // object.
  if (held_) (void)release();
}

ChainResult<bool> ProcessLock::try_acquire() {
  if (path_.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    if (error) return fail(io_cause("Failed to create lock directory for process lock", error.value()));
  }
  const std::string lock_file = path_.string();
  // A competitor may create the file between our look and our write: look again then.
  for (int round = 0; round < 8; ++round) {
    if (metadata_readable(path_)) {
      auto text = file_io::read_file(path_);
      if (!text) {
        // The file vanished between the stat and the read, so the round starts over.
        if (text.error().code == ENOENT) continue;
        return fail(ChainError::wrap("Failed to read PID lock file at " + lock_file, text.error().to_string()));
      }
      auto pid = parse_lock_pid(*text);
      if (!pid) return fail(ChainError::wrap("Failed to parse PID from lock file at " + lock_file, pid.error()));
      const std::string pid_text = std::to_string(*pid);
      // A live holder is reported as false and its file left untouched.
      if (pid_is_alive(*pid)) {
        TEV_LOG(Warn, kTarget, "Mird server is already running (lock held by PID " + pid_text + ")",
                {"pid", pid_text}, {"lock_file", lock_file});
        return false;
      }
      TEV_LOG(Info, kTarget, "Removing stale lock file (PID " + pid_text + " no longer running)", {"pid", pid_text},
              {"lock_file", lock_file});
      // ENOENT means a competitor already removed the stale file, which is not an error.
      if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        return fail(io_cause("Failed to remove stale lock file at " + lock_file, errno));
      }
    }
    const std::string own_pid = std::to_string(::getpid());
    auto temp = write_temp_beside(path_, own_pid);
    if (!temp) return fail(io_cause("Failed to write lock file at " + lock_file, temp.error()));
    // link() publishes the complete file only if no lock file exists, in one step.
    const int linked = ::link(temp->c_str(), path_.c_str());
    const int link_errno = errno;
    ::unlink(temp->c_str());
    if (linked != 0) {
      // Another process published first; the next round reads and checks its PID.
      if (link_errno == EEXIST) continue;
      return fail(io_cause("Failed to write lock file at " + lock_file, link_errno));
    }
    held_ = true;
    TEV_LOG(Info, kTarget, "Acquired process lock (placeholder PID written)", {"pid", own_pid});
    return true;
  }
  return fail(io_cause("Failed to write lock file at " + lock_file, EEXIST));
}

ChainResult<std::optional<uint32_t>> ProcessLock::read_daemon_pid() const {
  // Any failure to stat the file, not only its absence, reads as no lock file.
  if (!metadata_readable(path_)) return std::optional<uint32_t>();
  auto text = file_io::read_file(path_);
  if (!text) return fail(ChainError::wrap("Failed to read PID from lock file at " + path_.string(), text.error().to_string()));
  auto pid = parse_lock_pid(*text);
  if (!pid) {
    const std::string trimmed(text::trim_unicode_whitespace(*text));
    return fail(ChainError::wrap("Failed to parse PID '" + trimmed + "' from lock file at " + path_.string(), pid.error()));
  }
  return std::optional<uint32_t>(*pid);
}

ChainResult<void> ProcessLock::write_daemon_pid(uint32_t pid) {
  const std::string pid_text = std::to_string(pid);
  auto written = file_io::write_file_atomic(path_, pid_text, 0644);
  if (!written) {
    return fail(ChainError::wrap("Failed to write daemon PID " + pid_text + " to lock file at " + path_.string(),
                                 written.error().error.to_string()));
  }
  // The destructor will now leave the file, which records the server's PID for later callers.
  held_ = false;
  TEV_LOG(Info, kTarget, "Wrote daemon PID to lock file", {"daemon_pid", pid_text}, {"lock_file", path_.string()});
  return {};
}

ChainResult<void> ProcessLock::release() {
  // A file that cannot be stat'ed is treated as already gone; held_ is still cleared.
  if (!metadata_readable(path_)) {
    held_ = false;
    return {};
  }
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return fail(io_cause("Failed to remove lock file", errno));
  TEV_LOG(Info, kTarget, "Released process lock");
  held_ = false;
  return {};
}

}  // namespace tev::server
