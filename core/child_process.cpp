/*
 * Runs a program with its standard input read from /dev/null and its standard output and error
 * captured through two pipes, then reports both texts and the exit code. `Fd` and `SpawnSetup`
 * release their descriptors and spawn structures on every return path. `run_captured` works in a
 * fixed order: open the pipes, spawn, close the parent's write ends, drain both pipes, then wait
 * for the child.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tev {
namespace {

// Owns one descriptor, closing it on reset or destruction; -1 means none is held.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Initialized on construction and destroyed on destruction, so that every early return frees both
// structures.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Reads both pipes until both report end of input.
Result<void, IoError> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  // A pipe at end of input gets fd -1, which poll skips, and `open_count` ends the loop once both
  // have ended.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // One read per ready pipe per round, so neither pipe fills up and stalls the child while the
      // other is being read.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(IoError::from_errno(errno));
      }
      if (n == 0) {
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  return {};
}

}  // namespace

Result<CapturedOutput, IoError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& working_dir) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child: only the descriptors dup2 places on 1
  // and 2 survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(IoError::from_errno(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(IoError::from_errno(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  if (working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir->c_str());
  // The host process (Python) ignores SIGPIPE; the tool should get the default again.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &no_mask);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A name without a slash is looked up on PATH, as a shell would.
  const bool search_path = program.find('/') == std::string::npos;
  const int spawned = search_path
                          ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (spawned != 0) return fail(IoError::from_errno(spawned));
  // The parent must drop its write ends, or drain never sees end of input and waits forever.
  out_write.reset();
  err_write.reset();

  CapturedOutput result{0, {}, {}};
  auto drained = drain(out_read.get(), err_read.get(), result.out, result.err);
  out_read.reset();
  err_read.reset();

  int status = 0;
  // The child is reaped even when draining failed, and EINTR is retried.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(IoError::from_errno(errno));
  }
  if (!drained) return std::move(drained).take_failure();
  // A child ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tev
