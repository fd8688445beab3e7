#ifndef TEV_CORE_CHILD_PROCESS_H
#define TEV_CORE_CHILD_PROCESS_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tev {

struct CapturedOutput {
  int exit_code;  // 0 to 255, or -1 when a signal ended the child
  std::string out;
  std::string err;
};

// Runs `program` (looked up in PATH when it has no "/") with `args`, no shell, in
// `working_dir` when given. Standard input reads end of input at once; standard output
// and standard error are drained together, so a child filling both pipes never blocks.
// Waits for the child without a time-out. Fails when the child cannot be started or
// waited for.
Result<CapturedOutput, IoError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& working_dir);

}  // namespace tev

#endif  // TEV_CORE_CHILD_PROCESS_H
