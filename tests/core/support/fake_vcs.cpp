/*
 * Implements FakeVcsBackend against a FakeVcsState that the test also holds. Each operation except
 * check_commit first records its name, root and arguments through record. It then returns the
 * error scripted for that name if there is one, and otherwise answers from the state or with a
 * fixed value. commit and revert move head to rev1, rev2 and so on. create_branch and the remote
 * operations edit the state's lists, and read_file_at_ref looks files up by path and reference.
 */
#include "tests/core/support/fake_vcs.h"

#include <algorithm>

namespace tev::testing {
namespace {

// An absent optional is written as "<absent>", both in recorded arguments and in the file keys
// used by read_file_at_ref.
std::string shown(VcsBackend::OptText text) { return text ? std::string(*text) : "<absent>"; }

}  // namespace

// Only the operation names, in call order, for comparing call sequences.
std::vector<std::string> FakeVcsState::operations() const {
  std::vector<std::string> out;
  for (const VcsCall& call : calls) out.push_back(call.operation);
  return out;
}

// The call is recorded before the failure lookup, so failing calls show up too. The pointer into
// the map stays valid until that entry is erased, and callers copy it into fail at once.
const TevError* FakeVcsBackend::record(std::string operation, const Path& root, std::vector<std::string> args) {
  state_->calls.push_back({operation, root.string(), std::move(args)});
  auto failure = state_->failures.find(operation);
  return failure == state_->failures.end() ? nullptr : &failure->second;
}

// The counter is incremented first, so the first revision is rev1.
std::string FakeVcsBackend::next_revision() {
  state_->head = "rev" + std::to_string(++state_->revisions);
  return state_->head;
}

TevResult<void> FakeVcsBackend::init(const Path& root) {
  if (const TevError* error = record("init", root)) return fail(*error);
  return {};
}

TevResult<void> FakeVcsBackend::check_commit(std::string_view, std::string_view) const {
  auto failure = state_->failures.find("check_commit");
  if (failure != state_->failures.end()) return fail(failure->second);
  return {};
}

// A scripted failure returns before on_commit and before any new revision. on_commit runs while
// head still names the previous revision.
TevResult<std::string> FakeVcsBackend::commit(const Path& root, std::string_view message, std::string_view author) {
  if (const TevError* error = record("commit", root, {std::string(message), std::string(author)})) return fail(*error);
  if (state_->on_commit) state_->on_commit(root);
  return next_revision();
}

TevResult<std::string> FakeVcsBackend::read_file_at_ref(const Path& root, std::string_view path, OptText reference) {
  if (const TevError* error = record("read_file_at_ref", root, {std::string(path), shown(reference)})) {
    return fail(*error);
  }
  // Files are keyed "path@reference", for example "a.txt@<absent>" when no reference is given; a
  // missing key is a vcs error.
  auto file = state_->files.find(std::string(path) + "@" + shown(reference));
  if (file == state_->files.end()) return fail(TevError::vcs("no such file at that revision"));
  return file->second;
}

TevResult<std::string> FakeVcsBackend::read_file_bytes_at_ref(const Path& root, std::string_view path,
                                                              OptText reference) {
  if (const TevError* error = record("read_file_bytes_at_ref", root, {std::string(path), shown(reference)})) {
    return fail(*error);
  }
  // Always answers with empty bytes.
  return std::string();
}

TevResult<std::vector<CommitInfo>> FakeVcsBackend::log(const Path& root, std::string_view path, uint64_t limit) {
  if (const TevError* error = record("log", root, {std::string(path), std::to_string(limit)})) return fail(*error);
  std::vector<CommitInfo> out = state_->history;
  // Keeps the first limit entries of history; a limit of 0 gives an empty list.
  if (out.size() > limit) out.resize(limit);
  return out;
}

TevResult<void> FakeVcsBackend::create_branch(const Path& root, std::string_view name) {
  if (const TevError* error = record("create_branch", root, {std::string(name)})) return fail(*error);
  // Appends the name even if it is already listed.
  state_->branches.emplace_back(name);
  return {};
}

TevResult<void> FakeVcsBackend::switch_branch(const Path& root, std::string_view name) {
  if (const TevError* error = record("switch_branch", root, {std::string(name)})) return fail(*error);
  return {};
}

TevResult<std::string> FakeVcsBackend::current_branch(const Path& root) {
  if (const TevError* error = record("current_branch", root)) return fail(*error);
  // Always "main", whatever switch_branch was given.
  return std::string("main");
}

TevResult<std::string> FakeVcsBackend::head_hash(const Path& root) {
  if (const TevError* error = record("head_hash", root)) return fail(*error);
  return state_->head;
}

TevResult<std::string> FakeVcsBackend::revert(const Path& root, std::string_view commit) {
  if (const TevError* error = record("revert", root, {std::string(commit)})) return fail(*error);
  return next_revision();
}

TevResult<std::vector<std::string>> FakeVcsBackend::list_branches(const Path& root) {
  if (const TevError* error = record("list_branches", root)) return fail(*error);
  return state_->branches;
}

TevResult<std::string> FakeVcsBackend::resolve_branch_head(const Path& root, std::string_view branch) {
  if (const TevError* error = record("resolve_branch_head", root, {std::string(branch)})) return fail(*error);
  // The branch is ignored; every branch resolves to the current head.
  return state_->head;
}

TevResult<VcsRepositoryDescriptor> FakeVcsBackend::repository_descriptor(const Path& root) {
  if (const TevError* error = record("repository_descriptor", root)) return fail(*error);
  // Fixed answer: thirty-two '0' characters and an empty second field.
  return VcsRepositoryDescriptor{std::string(32, '0'), ""};
}

TevResult<std::optional<std::string>> FakeVcsBackend::http_bearer_token(const Path& root, std::string_view resource,
                                                                        std::string_view http_origin) {
  if (const TevError* error = record("http_bearer_token", root, {std::string(resource), std::string(http_origin)})) {
    return fail(*error);
  }
  return std::optional<std::string>();
}

TevResult<VcsContentAddress> FakeVcsBackend::file_content_address_at_ref(const Path& root, std::string_view path,
                                                                         std::string_view reference) {
  if (const TevError* error =
          record("file_content_address_at_ref", root, {std::string(path), std::string(reference)})) {
    return fail(*error);
  }
  // Fixed zero-filled strings of 64 and 32 characters.
  return VcsContentAddress{std::string(64, '0'), std::string(32, '0')};
}

TevResult<void> FakeVcsBackend::add_remote(const Path& root, std::string_view name, std::string_view url) {
  if (const TevError* error = record("add_remote", root, {std::string(name), std::string(url)})) return fail(*error);
  // Duplicates are kept.
  state_->remotes.emplace_back(std::string(name), std::string(url));
  return {};
}

TevResult<void> FakeVcsBackend::remove_remote(const Path& root, std::string_view name) {
  if (const TevError* error = record("remove_remote", root, {std::string(name)})) return fail(*error);
  // Removes every remote with that name; a name not present changes nothing.
  std::erase_if(state_->remotes, [&](const RemoteEntry& entry) { return entry.first == name; });
  return {};
}

TevResult<std::vector<RemoteEntry>> FakeVcsBackend::list_remotes(const Path& root) {
  if (const TevError* error = record("list_remotes", root)) return fail(*error);
  return state_->remotes;
}

TevResult<void> FakeVcsBackend::push(const Path& root, OptText remote, OptText branch) {
  if (const TevError* error = record("push", root, {shown(remote), shown(branch)})) return fail(*error);
  return {};
}

TevResult<void> FakeVcsBackend::pull(const Path& root, OptText remote, OptText branch) {
  if (const TevError* error = record("pull", root, {shown(remote), shown(branch)})) return fail(*error);
  return {};
}

TevResult<std::string> FakeVcsBackend::remote_url_base() {
  // Takes no root, so the call is recorded with an empty root.
  if (const TevError* error = record("remote_url_base", Path())) return fail(*error);
  return std::string("mird://127.0.0.1:41337");
}

TevResult<std::optional<FileMetadata>> FakeVcsBackend::file_metadata_at_ref(const Path& root, std::string_view path,
                                                                            std::string_view reference) {
  if (const TevError* error = record("file_metadata_at_ref", root, {std::string(path), std::string(reference)})) {
    return fail(*error);
  }
  // Never reports metadata; read_provenance_blob below likewise answers with an empty string.
  return std::optional<FileMetadata>();
}

TevResult<std::string> FakeVcsBackend::read_provenance_blob(const Path& root, std::string_view address) {
  if (const TevError* error = record("read_provenance_blob", root, {std::string(address)})) return fail(*error);
  return std::string();
}

}  // namespace tev::testing
