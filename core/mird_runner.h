#ifndef TEV_CORE_MIRD_RUNNER_H
#define TEV_CORE_MIRD_RUNNER_H

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tev {

// The one way the core runs the Mird command-line tool. It adds nothing to the argument
// list: every caller puts "--non-interactive" in its own list.
class MirdProcessRunner {
 public:
  // TEVMIRD_CLI when set to valid UTF-8 (also when empty), else "mird"; read at every run.
  static std::string binary();

  // The tool's standard output, decoded lossily and trimmed of Unicode white space, or
  // TevError::Vcs with the classified failure. Waits without a time-out.
  static TevResult<std::string> run(std::vector<std::string> args,
                                    const std::optional<std::filesystem::path>& working_dir = std::nullopt);
  static TevResult<std::string> run(std::initializer_list<std::string_view> args,
                                    const std::optional<std::filesystem::path>& working_dir = std::nullopt);
};

// The error of a run that exited with `exit_code` (-1 for a signal) and the decoded,
// trimmed standard error.
TevError classify_mird_failure(int exit_code, std::string_view stderr_text,
                               const std::optional<std::filesystem::path>& working_dir);

// `program ["arg", "arg"]`, as the slow-run event shows the command; URL arguments
// appear without their user information.
std::string mird_command_text(std::string_view program, const std::vector<std::string>& args);

// Emits the slow-run warning when `elapsed` is longer than five seconds.
void report_mird_run_duration(std::chrono::nanoseconds elapsed, std::string_view program,
                              const std::vector<std::string>& args);

}  // namespace tev

#endif  // TEV_CORE_MIRD_RUNNER_H
