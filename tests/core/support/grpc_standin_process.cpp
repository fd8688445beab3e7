/*
 * Runs a helper program as a child process, with pipes on its standard input and output. The
 * program is found relative to the running executable and spawned with posix_spawn. Its output is
 * read one line at a time. On destruction, its input is closed, it is waited for, and it is killed
 * if it has not ended. exited reaps the child through a process descriptor, so once it succeeds
 * the destructor has nothing left to wait for.
 */
#include "tests/core/support/grpc_standin_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace tev::testing {

std::filesystem::path grpc_standin_program(int levels_up) {
  // Example: for executable /b/t/unit/prog with levels_up 1, /b/t/unit becomes /b/t and the result
  // is /b/t/tests/tools/tev_grpc_standin. With levels_up 0 the result is
  // /b/t/unit/tools/tev_grpc_standin.
  std::filesystem::path directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (int i = 0; i < levels_up; ++i) directory = directory.parent_path();
  if (levels_up > 0) directory /= "tests";
  return directory / "tools" / "tev_grpc_standin";
}

GrpcStandinProcess::GrpcStandinProcess(const std::vector<std::string>& arguments, const std::filesystem::path& program) {
  int in[2];
  int out[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe");
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, in[0] becomes standard input and out[1] standard output. The parent's pipe ends
  // are closed there, so the child holds no write end of its own input, which would stop it from
  // ever seeing end of file.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string path = program.string();
  // argv needs mutable char pointers, so the arguments are copied. argv[0] is the program path,
  // and the list ends with a null pointer.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{path.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Because of this, read_line sees end of file once the child
  // exits, and the child sees end of file when stdin_ is closed.
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path);
  }
}

GrpcStandinProcess::~GrpcStandinProcess() {
  // Closing input first gives the child its cue to end. Only a child still running after five
  // seconds is killed and then reaped.
  close_stdin();
  if (pid_ > 0 && !exited(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(stdout_);
}

std::string GrpcStandinProcess::read_line() {
  // Reads one byte at a time, so nothing past the line feed is taken from the pipe. End of file or
  // a read error ends the line early.
  std::string line;
  char c;
  while (read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

void GrpcStandinProcess::close_stdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

bool GrpcStandinProcess::exited(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return true;
  // The process's descriptor becomes readable when it ends. (Called through syscall():
  // this glibc's header declares pidfd_open without C linkage.)
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (process < 0) throw std::runtime_error("pidfd_open");
  pollfd ended{process, POLLIN, 0};
  // poll returns 1 only if the descriptor became readable within `limit`. A timeout gives 0, and
  // the child is left unreaped.
  const bool in_time = ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
  ::close(process);
  if (!in_time) return false;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return false;
  status_ = status;
  // Setting pid_ to -1 makes later calls return true at once, and it keeps the destructor from
  // killing or waiting again.
  pid_ = -1;
  return true;
}

}  // namespace tev::testing
