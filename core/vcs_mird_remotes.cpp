// The MirdBackend remotes table and the push and pull operations with their check that
// the checkout tracks the configured server.
#include <system_error>

#include "core/file_io.h"
#include "core/mird_runner.h"
#include "core/path_parts.h"
#include "core/provider_http.h"
#include "core/remotes_file.h"
#include "core/text.h"
#include "core/tool_args.h"
#include "core/url.h"
#include "core/vcs_mird.h"

namespace tev {
namespace {

std::string repository_name(const std::filesystem::path& root) {
  return path_parts::last_name(root).value_or("repository");
}

// The provider URL without scheme and path, as the re-clone hint needs it.
std::string server_host(std::string_view url_base) {
  while (url_base.ends_with('/')) url_base.remove_suffix(1);
  for (std::string_view scheme : {"mird://", "mirds://", "grpc://", "grpcs://"}) {
    while (url_base.starts_with(scheme)) url_base.remove_prefix(scheme.size());
  }
  return std::string(url_base.substr(0, url_base.find('/')));
}

bool has_failure_marker(std::string_view text) {
  for (std::string_view marker : {"transport error", "gRPC connection", "acquiring remote"}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string mismatch_message(bool for_push, const std::filesystem::path& root, std::string_view provider_url,
                             std::string_view tracked) {
  const std::string provider = without_userinfo(provider_url);
  const std::string remote = without_userinfo(tracked);
  const std::string name = repository_name(root);
  const std::string path = text::lossy_utf8(root.string());
  std::string out = "repository remote mismatch: provider is configured for '" + provider + "' but repository '" +
                    name + "' at '" + path + "' tracks '" + remote + "'. The provider was changed after this repository was created";
  if (!for_push) return out + ". Fix: re-clone from the new server or run `tev doctor`. Provider: '" + provider +
                        "', repository remote: '" + remote + "'";
  return out + " and the checkout still points at the old server. Fix: confirm 'tev status' shows the intended "
               "provider URL, then re-clone the repository from the new server (e.g. `mv " + name + " " + name +
         ".bak && tev pull mird://" + server_host(provider) + "/" + name + " --base-dir <tev-home>` or `tev pull " +
         name + " --base-dir <tev-home>` with the updated provider), or run `tev doctor` to diagnose. Provider: '" +
         provider + "', repository remote: '" + remote + "'";
}

}  // namespace

TevResult<std::vector<RemoteEntry>> MirdBackend::list_remotes(const Path& root) {
  const auto table = remotes_file::read(root);
  return std::vector<RemoteEntry>(table.begin(), table.end());
}

TevResult<void> MirdBackend::add_remote(const Path& root, std::string_view name, std::string_view url) {
  auto table = remotes_file::read(root);
  table[std::string(name)] = std::string(url);
  return remotes_file::write(root, table);
}

TevResult<void> MirdBackend::remove_remote(const Path& root, std::string_view name) {
  std::error_code error;
  if (!std::filesystem::exists(remotes_file::path_for(root), error)) return {};
  auto table = remotes_file::read(root);
  table.erase(std::string(name));
  return remotes_file::write(root, table);
}

std::optional<std::string> MirdBackend::tracked_remote_mismatch(const Path& root) {
  std::string tracked;
  auto mock = file_io::read_file(root / ".mock_remote_url");
  if (mock && text::is_valid_utf8(*mock)) {
    tracked = std::string(text::trim_unicode_whitespace(*mock));
    if (tracked.empty()) return std::nullopt;
  } else {
    auto descriptor = repository_descriptor(root);
    if (!descriptor || descriptor->remote_url.empty()) return std::nullopt;
    tracked = std::move(descriptor->remote_url);
  }
  if (provider::http::same_server(tracked, url_base_)) return std::nullopt;
  return tracked;
}

TevError MirdBackend::sync_failure(const Path& root, TevError error) {
  const std::string text = error.message();
  if (!has_failure_marker(text)) return error;
  auto tracked = tracked_remote_mismatch(root);
  if (!tracked) return error;
  return TevError::vcs(text + " (repository '" + repository_name(root) + "' tracks '" + without_userinfo(*tracked) +
                       "' but provider is '" + without_userinfo(url_base_) +
                       "'; re-clone from the new server or run `tev doctor`)");
}

TevResult<void> MirdBackend::pull(const Path& root, OptText, OptText) {
  if (auto tracked = tracked_remote_mismatch(root)) {
    return fail(TevError::vcs(mismatch_message(false, root, url_base_, *tracked)));
  }
  auto synced = MirdProcessRunner::run({"sync", "--non-interactive", "--reset"}, root);
  if (!synced) return fail(sync_failure(root, std::move(synced).error()));
  return {};
}

TevResult<void> MirdBackend::push(const Path& root, OptText, OptText branch) {
  if (branch) TEV_TRY(check_tool_value("branch name", *branch));
  if (auto tracked = tracked_remote_mismatch(root)) {
    return fail(TevError::vcs(mismatch_message(true, root, url_base_, *tracked)));
  }
  std::string name;
  if (branch) {
    name = std::string(*branch);
  } else {
    auto current = current_branch(root);
    name = current ? std::move(*current) : "main";
  }
  TEV_TRY(check_tool_value("branch name", name));
  auto pushed = MirdProcessRunner::run({"branch", "push", name, "--fast-forward-merge", "--non-interactive"}, root);
  if (!pushed) return fail(sync_failure(root, std::move(pushed).error()));
  return {};
}

}  // namespace tev
