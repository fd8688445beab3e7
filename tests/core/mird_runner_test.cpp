/*
 * Tests the process runner that launches the CLI named by the TEVMIRD_CLI variable, collects its
 * output and turns failed runs into VCS errors, along with the warning logged for slow runs. Most
 * cases point the variable at /bin/sh and pass -c with a script, so the script picks the exit code
 * and the text on each pipe. The variable is read at each call, so every test sets it through
 * ScopedEnv before running.
 */
#include "core/mird_runner.h"

#include <gtest/gtest.h>

#include "tests/core/support/log_capture.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// Runs a shell script as the "tool": TEVMIRD_CLI=/bin/sh, arguments "-c" and the script.
TevResult<std::string> run_script(const std::string& script,
                                  const std::optional<std::filesystem::path>& dir = std::nullopt) {
  ScopedEnv env;
  env.set("TEVMIRD_CLI", "/bin/sh");
  return MirdProcessRunner::run({"-c", script}, dir);
}

TEST(MirdRunnerBinary, FromEnvironment) {
  ScopedEnv env;
  env.unset("TEVMIRD_CLI");
  // An unset variable gives the default name and an empty value is returned as it is. A value that
  // is not valid UTF-8 also falls back to the default.
  EXPECT_EQ(MirdProcessRunner::binary(), "mird");
  env.set("TEVMIRD_CLI", "/opt/x/mird");
  EXPECT_EQ(MirdProcessRunner::binary(), "/opt/x/mird");
  env.set("TEVMIRD_CLI", "");
  EXPECT_EQ(MirdProcessRunner::binary(), "");
  env.set("TEVMIRD_CLI", "bad\xFFname");
  EXPECT_EQ(MirdProcessRunner::binary(), "mird");
}

TEST(MirdRunner, ClassifiesExitsOfRealChildren) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // Only exit code 1 is inspected. Authentication wording maps to the login hint and is checked
  // before path matching. "not a/an ... mird workspace" maps to the workspace error, and "file not
  // found" maps to path-not-found with trimmed text, while "Not Found" alone does not. Codes 64
  // and 126 are configuration errors and other codes report the trimmed stderr. A signal death
  // reports -1, and invalid bytes become U+FFFD.
  const Case cases[] = {
      {"echo 'error: not authenticated' >&2; exit 1",
       "VCS error: Brenlow Cloud authentication is required; run `tev auth login` in an interactive terminal and retry"},
      {"echo 'authentication required' >&2; exit 1",
       "VCS error: Brenlow Cloud authentication is required; run `tev auth login` in an interactive terminal and retry"},
      {"echo 'Unauthenticated; path not found' >&2; exit 1",
       "VCS error: Brenlow Cloud authentication is required; run `tev auth login` in an interactive terminal and retry"},
      {"echo 'fatal: not an initialised mird workspace' >&2; exit 1", "VCS error: not a mird workspace at \".\""},
      {"echo 'not a mird workspace' >&2; exit 1", "VCS error: not a mird workspace at \".\""},
      {"printf '  file not found \\n\\n' >&2; exit 1", "VCS error: path not found in mird workspace: file not found"},
      {"echo 'Not Found' >&2; exit 1", "VCS error: mird CLI exited with code 1: Not Found"},
      {"echo 'not authenticated' >&2; exit 2", "VCS error: mird CLI exited with code 2: not authenticated"},
      {"echo bad >&2; exit 63", "VCS error: mird CLI exited with code 63: bad"},
      {"echo 'usage: mird' >&2; exit 64", "VCS error: mird CLI configuration error (64): usage: mird"},
      {"exit 126", "VCS error: mird CLI configuration error (126): "},
      {"echo gone >&2; exit 127", "VCS error: mird CLI exited with code 127: gone"},
      {"echo dying >&2; kill -9 $$", "VCS error: mird CLI exited with code -1: dying"},
      {"printf '\\377bad' >&2; exit 3", "VCS error: mird CLI exited with code 3: \xEF\xBF\xBD" "bad"},
  };
  for (const auto& c : cases) {
    auto result = run_script(c.script);
    ASSERT_FALSE(result.ok()) << c.script;
    EXPECT_EQ(result.error().kind(), TevErrorKind::Vcs);
    EXPECT_EQ(result.error().message(), c.expected) << c.script;
  }
}

TEST(MirdRunner, WorkspaceMessageQuotesTheWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a\"b");
  auto result = run_script("echo 'not a mird workspace' >&2; exit 1", dir / "a\"b");
  ASSERT_FALSE(result.ok());
  // The inner double quote of the directory name is backslash-escaped, so it cannot end the quoted
  // path early. With no directory given, the path shown is ".".
  EXPECT_EQ(result.error().message(), "VCS error: not a mird workspace at \"" + dir.path().string() + "/a\\\"b\"");
}

TEST(MirdRunner, SuccessReturnsTrimmedStdoutOnly) {
  // Only standard output is returned, trimmed of surrounding whitespace and blank lines, and
  // stderr is ignored on success.
  EXPECT_EQ(*run_script("printf '\\n\\n  word \\n\\n'; echo noise >&2"), "word");
  EXPECT_EQ(*run_script("echo only-stderr >&2"), "");
  // Trimming covers multi-byte whitespace as well as ASCII, and an invalid output byte becomes
  // U+FFFD as it does in stderr.
  EXPECT_EQ(*run_script("printf '\\342\\200\\203x\\302\\240\\377'"), "x\xC2\xA0\xEF\xBF\xBD");
}

TEST(MirdRunner, RunsInWorkingDirectoryWithArgumentsVerbatim) {
  TempDir dir;
  ScopedEnv env;
  env.set("TEVMIRD_CLI", "/bin/sh");
  // No shell word-splitting applies to the arguments. The "sh" after the script becomes $0, and "a
  // b", "$HOME", "*" and "--x" arrive unsplit and unexpanded. pwd shows that the child started in
  // the given directory.
  auto out = MirdProcessRunner::run({"-c", "pwd; printf '%s|' \"$@\"", "sh", "a b", "$HOME", "*", "--x"}, dir.path());
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(*out, dir.path().string() + "\na b|$HOME|*|--x|");
}

TEST(MirdRunner, StdinIsAtEndOfInput) {
  // Standard input gives end of file at once, so a child that reads it finishes instead of
  // waiting.
  EXPECT_EQ(*run_script("if read line; then echo got; else echo eof; fi"), "eof");
}

TEST(MirdRunner, MegabytesOnBothPipesDoNotDeadlock) {
  // Standard error is filled first: a reader that drained standard output alone would block.
  auto out = run_script("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
                        "head -c 1048576 /dev/zero | tr '\\0' e >&2");
  ASSERT_TRUE(out.ok()) << out.error().message();
  // Exactly the one megabyte sent to stdout comes back, and the two megabytes on stderr are
  // drained but not returned.
  EXPECT_EQ(out->size(), 1048576u);
  EXPECT_EQ(out->find_first_not_of('o'), std::string::npos);
}

TEST(MirdRunner, StartFailures) {
  ScopedEnv env;
  env.set("TEVMIRD_CLI", "/nonexistent/mird");
  auto missing = MirdProcessRunner::run({"history", "1", "--non-interactive"});
  ASSERT_FALSE(missing.ok());
  // A start failure carries the OS error text and number and names the binary twice, once in the
  // hint.
  EXPECT_EQ(missing.error().message(),
            "VCS error: failed to execute `/nonexistent/mird`: No such file or directory (os error 2). Is "
            "`/nonexistent/mird` installed and on $PATH?");

  env.set("TEVMIRD_CLI", "");
  auto empty = MirdProcessRunner::run({"x"});
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(empty.error().message().starts_with("VCS error: failed to execute ``: ")) << empty.error().message();
  EXPECT_TRUE(empty.error().message().ends_with(". Is `` installed and on $PATH?"));

  env.set("TEVMIRD_CLI", "/bin/sh");
  // A working directory that does not exist is reported as a failure to execute the binary, with
  // the same OS error.
  auto bad_dir = MirdProcessRunner::run({"-c", "true"}, std::filesystem::path("/nonexistent/dir"));
  ASSERT_FALSE(bad_dir.ok());
  EXPECT_EQ(bad_dir.error().message(),
            "VCS error: failed to execute `/bin/sh`: No such file or directory (os error 2). Is `/bin/sh` installed "
            "and on $PATH?");

  env.set("TEVMIRD_CLI", "surely-not-a-program-on-path-xyz");
  // A bare name is looked up on PATH, and not finding it gives the same start error.
  auto not_on_path = MirdProcessRunner::run({"x"});
  ASSERT_FALSE(not_on_path.ok());
  EXPECT_TRUE(not_on_path.error().message().starts_with("VCS error: failed to execute `surely-not-a-program-on-path-xyz`"));
}

TEST(MirdRunner, SlowRunWarningThreshold) {
  LogCapture logs;
  const std::vector<std::string> args = {"history", "a\"b", "mird://u:secret@h/r", "--non-interactive"};
  // A run of exactly five seconds logs nothing, so the warning needs strictly more.
  report_mird_run_duration(std::chrono::seconds(5), "mird", args);
  EXPECT_TRUE(logs.events().empty());
  report_mird_run_duration(std::chrono::microseconds(5'001'999), "mird", args);
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "tev_core::vcs_mird");
  EXPECT_EQ(events[0].message, "mird command took > 5s \u2014 check Mird server health");
  // The duration is truncated to whole milliseconds: 5,001,999 microseconds gives 5001.
  EXPECT_EQ(events[0].field("duration_ms"), "5001");
  // The command is the binary followed by each argument quoted and escaped, and the URL argument
  // loses its user and password.
  EXPECT_EQ(events[0].field("command"), R"(mird ["history", "a\"b", "mird://h/r", "--non-interactive"])");
}

}  // namespace
}  // namespace tev
