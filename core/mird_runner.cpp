/*
 * Runs the Mird command-line tool and turns its result into text or a TevError. run takes the
 * program name, times the child process, and reports runs that took longer than five seconds. It
 * returns trimmed standard output on exit code 0 and otherwise maps the exit code and standard
 * error through classify_mird_failure. mird_command_text builds the command text that the slow-run
 * warning shows.
 */
#include "core/mird_runner.h"

#include "core/child_process.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/debug_text.h"
#include "core/text.h"
#include "core/url.h"

namespace tev {
namespace {

constexpr std::string_view kTarget = "tev_core::vcs_mird";

std::string decode_and_trim(std::string_view bytes) {
  const std::string decoded = text::lossy_utf8(bytes);
  return std::string(text::trim_unicode_whitespace(decoded));
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// An empty TEVMIRD_CLI value is returned as is, not replaced with "mird".
std::string MirdProcessRunner::binary() { return env_text("TEVMIRD_CLI").value_or("mird"); }

TevResult<std::string> MirdProcessRunner::run(std::initializer_list<std::string_view> args,
                                              const std::optional<std::filesystem::path>& working_dir) {
  return run(std::vector<std::string>(args.begin(), args.end()), working_dir);
}

TevResult<std::string> MirdProcessRunner::run(std::vector<std::string> args,
                                              const std::optional<std::filesystem::path>& working_dir) {
  const std::string program = binary();
  // The clock starts before the process is launched, so the measured time includes starting it.
  const auto start = std::chrono::steady_clock::now();
  auto output = run_captured(program, args, working_dir);
  // This branch covers a process that could not be run at all, as opposed to one that exited with
  // a non-zero code.
  if (!output) {
    return fail(TevError::vcs("failed to execute `" + program + "`: " + output.error().to_string() + ". Is `" +
                              program + "` installed and on $PATH?"));
  }
  // Only completed runs are timed and reported, whatever their exit code.
  report_mird_run_duration(std::chrono::steady_clock::now() - start, program, args);
  if (output->exit_code == 0) return decode_and_trim(output->out);
  return fail(classify_mird_failure(output->exit_code, decode_and_trim(output->err), working_dir));
}

TevError classify_mird_failure(int exit_code, std::string_view stderr_text,
                               const std::optional<std::filesystem::path>& working_dir) {
  const std::string err(stderr_text);
  // For exit code 1 the texts are checked in order: authentication, then workspace, then "not
  // found". A message matching several texts takes the first.
  if (exit_code == 1) {
    if (contains(err, "not authenticated") || contains(err, "authentication required") ||
        contains(err, "Unauthenticated")) {
      return TevError::vcs(
          "Brenlow Cloud authentication is required; run `tev auth login` in an interactive terminal and retry");
    }
    if (contains(err, "not a mird workspace") || contains(err, "not an initialised mird workspace")) {
      return TevError::vcs("not a mird workspace at " + debug_quote(working_dir ? working_dir->string() : "."));
    }
    if (contains(err, "not found")) return TevError::vcs("path not found in mird workspace: " + err);
  } else if (exit_code >= 64 && exit_code <= 126) {
    return TevError::vcs("mird CLI configuration error (" + std::to_string(exit_code) + "): " + err);
  }
  return TevError::vcs("mird CLI exited with code " + std::to_string(exit_code) + ": " + err);
}

std::string mird_command_text(std::string_view program, const std::vector<std::string>& args) {
  std::string out(program);
  out += " [";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    // User information is removed before quoting, so a URL argument shows no credentials in the
    // log.
    out += debug_quote(without_userinfo(args[i]));
  }
  out += ']';
  return out;
}

void report_mird_run_duration(std::chrono::nanoseconds elapsed, std::string_view program,
                              const std::vector<std::string>& args) {
  // A run of exactly five seconds does not warn; the warning needs strictly more.
  if (elapsed <= std::chrono::seconds(5)) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  TEV_LOG(Warn, kTarget, "mird command took > 5s \u2014 check Mird server health",
          {"duration_ms", std::to_string(ms)}, {"command", mird_command_text(program, args)});
}

}  // namespace tev
