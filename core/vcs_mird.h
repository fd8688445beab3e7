#ifndef TEV_CORE_VCS_MIRD_H
#define TEV_CORE_VCS_MIRD_H

#include <filesystem>
#include <string>
#include <string_view>

#include "core/vcs.h"

namespace tev {

// The version-control backend that drives the Mird command-line tool. It holds only its
// configuration; every operation reads what it needs from the root it is given.
class MirdBackend final : public VcsBackend {
 public:
  MirdBackend(std::string url_base, std::string workspace_id)
      : url_base_(std::move(url_base)), workspace_id_(std::move(workspace_id)) {}

  // The configuration from the environment and provider.toml; never fails. With TEV_DIR
  // set, first makes sure the local Mird server runs (outcome discarded).
  static MirdBackend from_env();
  // The server URL that `dir`/provider.toml selects (TEV_MIRD_URL_BASE first).
  static std::string configured_server_url(const std::filesystem::path& dir);
  // Clones `url` into `destination` from the process's current directory.
  static TevResult<void> clone_repo(std::string_view url, const std::filesystem::path& destination);

  const std::string& url_base() const { return url_base_; }
  const std::string& workspace_id() const { return workspace_id_; }

  TevResult<void> init(const Path& root) override;
  TevResult<std::string> commit(const Path& root, std::string_view message, std::string_view author) override;
  TevResult<std::string> read_file_at_ref(const Path& root, std::string_view path, OptText reference) override;
  TevResult<std::string> read_file_bytes_at_ref(const Path& root, std::string_view path, OptText reference) override;
  TevResult<std::vector<CommitInfo>> log(const Path& root, std::string_view path, uint64_t limit) override;
  TevResult<void> create_branch(const Path& root, std::string_view name) override;
  TevResult<void> switch_branch(const Path& root, std::string_view name) override;
  TevResult<std::string> current_branch(const Path& root) override;
  TevResult<std::string> head_hash(const Path& root) override;
  TevResult<std::string> revert(const Path& root, std::string_view commit) override;
  TevResult<std::vector<std::string>> list_branches(const Path& root) override;
  TevResult<std::string> resolve_branch_head(const Path& root, std::string_view branch) override;
  TevResult<VcsRepositoryDescriptor> repository_descriptor(const Path& root) override;
  TevResult<std::optional<std::string>> http_bearer_token(const Path& root, std::string_view resource,
                                                          std::string_view http_origin) override;
  TevResult<VcsContentAddress> file_content_address_at_ref(const Path& root, std::string_view path,
                                                           std::string_view reference) override;
  TevResult<void> add_remote(const Path& root, std::string_view name, std::string_view url) override;
  TevResult<void> remove_remote(const Path& root, std::string_view name) override;
  TevResult<std::vector<RemoteEntry>> list_remotes(const Path& root) override;
  TevResult<void> push(const Path& root, OptText remote, OptText branch) override;
  TevResult<void> pull(const Path& root, OptText remote, OptText branch) override;
  TevResult<std::string> remote_url_base() override { return url_base_; }
  TevResult<std::optional<FileMetadata>> file_metadata_at_ref(const Path& root, std::string_view path,
                                                              std::string_view reference) override;
  TevResult<std::string> read_provenance_blob(const Path& root, std::string_view address) override;
  TevResult<void> check_commit(std::string_view message, std::string_view author) const override;

 private:
  // The remote the checkout tracks when it is not the configured server.
  std::optional<std::string> tracked_remote_mismatch(const Path& root);
  TevError sync_failure(const Path& root, TevError error);

  std::string url_base_;
  std::string workspace_id_;
};

}  // namespace tev

#endif  // TEV_CORE_VCS_MIRD_H
