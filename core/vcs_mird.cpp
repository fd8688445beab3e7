/*
 * Implements the MirdBackend operations that create, commit to, list and branch a repository by
 * running the Mird tool through MirdProcessRunner. Each run uses --non-interactive, and runs in
 * the working-tree root except init's two runs and clone_repo. Text arguments that reach the tool
 * are passed through check_tool_value first, so a refused value fails before any process starts.
 * Tool output becomes a result through the mird_output parsers. A failing run's error is passed up
 * unchanged, except in init, which adds context.
 */
#include "core/vcs_mird.h"

#include "core/mird_output.h"
#include "core/mird_repo_name.h"
#include "core/mird_runner.h"
#include "core/path_parts.h"
#include "core/debug_text.h"
#include "core/tool_args.h"
#include "core/url.h"

namespace tev {

// Creates the server repository and then clones it into root. The name comes from
// server_repository_name(root), and server storage goes under root's containing directory in
// .mird-server/name.
TevResult<void> MirdBackend::init(const Path& root) {
  const std::string name = server_repository_name(root);
  std::string_view base = url_base_;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string server_url = std::string(base) + "/" + name;
  const std::string server_path = tool_path_text(path_parts::containing_dir(root) / ".mird-server" / name);
  const std::string destination = tool_path_text(root);
  // All four values are checked before either command runs, so a refused value leaves no server
  // repository behind.
  TEV_TRY(check_tool_value("server URL", server_url));
  TEV_TRY(check_tool_value("workspace id", workspace_id_));
  TEV_TRY(check_tool_value("server path", server_path));
  TEV_TRY(check_tool_value("clone destination", destination));

  auto created = MirdProcessRunner::run(
      {"repository", "create", server_url, "--id", workspace_id_, "--repository", server_path, "--non-interactive"});
  if (!created) {
    // without_userinfo keeps any user:password part of the URL out of the error text.
    return fail(TevError::vcs("failed to create mird repository '" + without_userinfo(server_url) +
                              "': " + created.error().message()));
  }
  auto cloned = MirdProcessRunner::run({"clone", server_url, destination, "--non-interactive"});
  if (!cloned) {
    return fail(TevError::vcs("failed to clone mird repository to " + debug_quote(root.string()) + ": " +
                              cloned.error().message()));
  }
  return {};
}

// Runs in the process's current directory, so a relative destination resolves against it.
TevResult<void> MirdBackend::clone_repo(std::string_view url, const std::filesystem::path& destination) {
  const std::string destination_text = tool_path_text(destination);
  TEV_TRY(check_tool_value("remote URL", url));
  TEV_TRY(check_tool_value("clone destination", destination_text));
  TEV_TRY(MirdProcessRunner::run({"clone", url, destination_text, "--non-interactive"}));
  return {};
}

TevResult<void> MirdBackend::check_commit(std::string_view message, std::string_view author) const {
  TEV_TRY(check_tool_value("commit message", message));
  return check_tool_value("author", author);
}

TevResult<std::string> MirdBackend::commit(const Path& root, std::string_view message, std::string_view author) {
  // Re-checks the message and author so a direct commit refuses what check_commit would. Staging
  // with --scan runs before the revision is recorded so the scanned working tree is included.
  TEV_TRY(check_commit(message, author));
  TEV_TRY(MirdProcessRunner::run({"stage", "--scan", ".", "--non-interactive"}, root));
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run({"revision", "commit", message, "--identity", author, "--non-interactive"},
                                              root));
  // The returned id is parsed from the commit command's output, not read back from history.
  return mird_output::commit_signature(output);
}

// The path argument is unused; only limit reaches the tool, as decimal text.
TevResult<std::vector<CommitInfo>> MirdBackend::log(const Path& root, std::string_view, uint64_t limit) {
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run({"history", std::to_string(limit), "--non-interactive"}, root));
  return mird_output::history(output);
}

TevResult<std::string> MirdBackend::head_hash(const Path& root) {
  TEV_ASSIGN_OR_RETURN(const std::string output, MirdProcessRunner::run({"history", "1", "--non-interactive"}, root));
  // Empty output is taken to mean there are no commits, and it is an error rather than an empty
  // id.
  if (output.empty()) return fail(TevError::vcs("no commits in mird workspace"));
  auto signature = mird_output::history_signature(output);
  if (!signature) return fail(TevError::vcs("failed to parse signature from mird history: " + output));
  return std::move(*signature);
}

// Works like head_hash, but reads one entry of the named branch's history.
TevResult<std::string> MirdBackend::resolve_branch_head(const Path& root, std::string_view branch) {
  TEV_TRY(check_tool_value("branch name", branch));
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run({"history", "1", "--branch", branch, "--non-interactive"}, root));
  const std::string name(branch);
  if (output.empty()) return fail(TevError::vcs("no commits found on branch '" + name + "'"));
  auto signature = mird_output::history_signature(output);
  if (!signature) {
    return fail(TevError::vcs("failed to parse signature from mird history on branch '" + name + "': " + output));
  }
  return std::move(*signature);
}

TevResult<void> MirdBackend::create_branch(const Path& root, std::string_view name) {
  TEV_TRY(check_tool_value("branch name", name));
  TEV_TRY(MirdProcessRunner::run({"branch", "create", name, "--non-interactive"}, root));
  return {};
}

TevResult<void> MirdBackend::switch_branch(const Path& root, std::string_view name) {
  TEV_TRY(check_tool_value("branch name", name));
  TEV_TRY(MirdProcessRunner::run({"branch", "switch", name, "--non-interactive"}, root));
  return {};
}

TevResult<std::string> MirdBackend::current_branch(const Path& root) {
  // The tool's output is returned unparsed as the branch name.
  return MirdProcessRunner::run({"branch", "show", "--non-interactive"}, root);
}

TevResult<std::vector<std::string>> MirdBackend::list_branches(const Path& root) {
  TEV_ASSIGN_OR_RETURN(const std::string output, MirdProcessRunner::run({"branch", "list", "--non-interactive"}, root));
  return mird_output::local_branches(output);
}

TevResult<std::string> MirdBackend::revert(const Path& root, std::string_view commit) {
  TEV_TRY(check_tool_value("revision", commit));
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run({"revision", "revert", commit, "--non-interactive"}, root));
  // The id of the new reverting revision is parsed from the tool output.
  return mird_output::revert_signature(output);
}

}  // namespace tev
