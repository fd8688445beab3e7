#ifndef TEV_TESTS_CORE_SUPPORT_FAKE_VCS_H
#define TEV_TESTS_CORE_SUPPORT_FAKE_VCS_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/vcs.h"

namespace tev::testing {

// One call the fake received: the operation's name and its arguments after the root,
// an absent optional shown as "<absent>". The root is kept apart.
struct VcsCall {
  std::string operation;
  std::string root;
  std::vector<std::string> args;
};

// What a FakeVcsBackend records and answers; shared with the test, since the repository
// owns the backend itself.
struct FakeVcsState {
  std::vector<VcsCall> calls;
  // Operations that fail, by name, with the error to return.
  std::map<std::string, TevError> failures;
  // Runs inside `commit` before it records a revision, to see the tree at that moment.
  std::function<void(const std::filesystem::path& root)> on_commit;
  bool destroyed = false;

  std::string head = "rev0";
  int revisions = 0;
  std::map<std::string, std::string> files;  // "path@reference" -> content
  std::vector<CommitInfo> history;
  std::vector<std::string> branches{"main"};
  std::vector<RemoteEntry> remotes;

  std::vector<std::string> operations() const;
};

// A VcsBackend that records every call and answers from its state: `commit` and
// `revert` make revisions "rev1", "rev2", … and move the head.
class FakeVcsBackend : public VcsBackend {
 public:
  explicit FakeVcsBackend(std::shared_ptr<FakeVcsState> state) : state_(std::move(state)) {}
  ~FakeVcsBackend() override { state_->destroyed = true; }

  static std::unique_ptr<VcsBackend> make(const std::shared_ptr<FakeVcsState>& state) {
    return std::make_unique<FakeVcsBackend>(state);
  }

  TevResult<void> init(const Path& root) override;
  TevResult<std::string> commit(const Path& root, std::string_view message, std::string_view author) override;
  TevResult<std::string> read_file_at_ref(const Path& root, std::string_view path, OptText reference) override;
  TevResult<std::string> read_file_bytes_at_ref(const Path& root, std::string_view path,
                                                OptText reference) override;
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
  TevResult<std::string> remote_url_base() override;
  TevResult<std::optional<FileMetadata>> file_metadata_at_ref(const Path& root, std::string_view path,
                                                              std::string_view reference) override;
  TevResult<std::string> read_provenance_blob(const Path& root, std::string_view address) override;
  // Not recorded, since it runs nothing; fails with the failure scripted for "check_commit".
  TevResult<void> check_commit(std::string_view message, std::string_view author) const override;

 private:
  // Records the call; returns the scripted failure for the operation, if any.
  const TevError* record(std::string operation, const Path& root, std::vector<std::string> args = {});
  std::string next_revision();

  std::shared_ptr<FakeVcsState> state_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_CORE_SUPPORT_FAKE_VCS_H
