#ifndef TEV_TESTS_SUPPORT_GRPC_STANDIN_PROCESS_H
#define TEV_TESTS_SUPPORT_GRPC_STANDIN_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tev::testing {

// The stand-in program (tests/tools), found from the running executable's directory:
// `levels_up` directories up from it, then tests/tools (0 for a test program, which
// lives in the tests directory itself).
std::filesystem::path grpc_standin_program(int levels_up = 0);

// A child process whose standard input and output are pipes to this process. It is
// killed if it has not ended a few seconds after its input is closed.
class GrpcStandinProcess {
 public:
  explicit GrpcStandinProcess(const std::vector<std::string>& arguments, const std::filesystem::path& program = grpc_standin_program());
  ~GrpcStandinProcess();
  GrpcStandinProcess(const GrpcStandinProcess&) = delete;
  GrpcStandinProcess& operator=(const GrpcStandinProcess&) = delete;

  // One line of the child's output, without its line feed; empty at the end.
  std::string read_line();
  void close_stdin();
  // True when the child has ended within `limit`; its wait status is then kept.
  bool exited(std::chrono::milliseconds limit);
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int status_ = -1;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GRPC_STANDIN_PROCESS_H
