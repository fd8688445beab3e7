#ifndef TEV_CORE_REPOSITORY_H
#define TEV_CORE_REPOSITORY_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/commit.h"
#include "core/error.h"
#include "core/manifest.h"
#include "core/types.h"
#include "core/vcs.h"

namespace tev {

// A repository's resolution defaults, from its root manifest's metadata.
struct ResolveConfig {
  std::optional<std::string> default_branch;
  bool operator==(const ResolveConfig&) const = default;
};

// A local working tree: `repository.yaml` at the root, one directory per entity type,
// one manifest file per entity. Holds no state but its root, its name and the backend
// it owns; every operation reads and writes the disk afresh. Entity types and ids reach
// the file system only as checked relative paths, so none can leave the root.
class Repository {
 public:
  using Path = std::filesystem::path;
  using Backend = std::unique_ptr<VcsBackend>;

  // Writes the root manifest and, with a backend, initialises history and records it.
  // The name is kept as given.
  static TevResult<Repository> init_optional(Path root, std::string name, Backend backend);
  static TevResult<Repository> init(Path root, std::string name, Backend backend);
  // Needs only `repository.yaml` to exist; the name is the root's last component.
  static TevResult<Repository> open_optional(Path root, Backend backend);
  static TevResult<Repository> open(Path root, Backend backend);

  // Creates the type's directory with its empty `.entity-type` marker when nothing is
  // at that path yet.
  static TevResult<void> ensure_entity_type_dir(const Path& root, const EntityType& entity_type);

  const Path& root() const { return root_; }
  const std::string& name() const { return name_; }
  VcsBackend* vcs() const { return vcs_.get(); }

  // The manifest's path relative to the root, refused with InvalidUri when the type or
  // id could leave it.
  TevResult<std::string> relative_manifest_path(const EntityType& entity_type, std::string_view entity_id) const;
  TevResult<Path> manifest_path(const EntityType& entity_type, std::string_view entity_id) const;

  // Never fails: every problem yields the default. A root manifest without a string
  // default branch gets "main" written in, everything else in it kept.
  ResolveConfig read_resolve_config() const;

  TevResult<Manifest> read_manifest(const EntityType& entity_type, std::string_view entity_id) const;
  // The file's place follows the manifest's id alone.
  TevResult<Path> write_manifest(const Manifest& manifest) const;
  TevResult<Manifest> read_manifest_at_ref(const EntityType& entity_type, std::string_view entity_id,
                                           std::string_view reference) const;
  // Raises the manifest's version once it validates; the file stays written when the
  // backend fails afterwards.
  TevResult<Commit> commit_manifest(Manifest& manifest, std::string_view message, std::string_view author,
                                    std::vector<Change> changes) const;
  // The new manifest (version 1) and the revision, or "unversioned" without a backend.
  TevResult<std::pair<Manifest, std::string>> create_entity(const EntityType& entity_type, std::string_view entity_id,
                                                            std::string_view name, std::string_view author) const;
  TevResult<std::string> delete_entity(const EntityType& entity_type, std::string_view entity_id,
                                       std::string_view author) const;
  // Ids in byte order.
  TevResult<std::vector<std::string>> list_entities(const EntityType& entity_type) const;
  TevResult<std::vector<EntityType>> list_entity_types() const;

  TevResult<std::vector<CommitInfo>> history(const EntityType& entity_type, std::string_view entity_id,
                                             uint64_t limit) const;
  TevResult<std::string> head_hash() const;
  // The author is only logged: the backend records its own.
  TevResult<std::string> revert_commit(std::string_view commit, std::string_view author) const;
  TevResult<void> create_branch(std::string_view name) const;
  TevResult<void> switch_branch(std::string_view name) const;
  TevResult<std::vector<std::string>> list_branches() const;
  TevResult<void> add_remote(std::string_view name, std::string_view url) const;
  TevResult<void> remove_remote(std::string_view name) const;
  TevResult<std::vector<RemoteEntry>> list_remotes() const;
  TevResult<void> push(VcsBackend::OptText remote, VcsBackend::OptText branch) const;
  TevResult<void> pull(VcsBackend::OptText remote, VcsBackend::OptText branch) const;

 private:
  Repository(Path root, std::string name, Backend backend)
      : root_(std::move(root)), name_(std::move(name)), vcs_(std::move(backend)) {}

  // The backend, or NoVcsBackend naming what could not be done.
  TevResult<VcsBackend*> require_vcs(std::string_view operation) const;
  // The backend's refusal of a commit's message or author; without a backend nothing is
  // committed, so everything passes.
  TevResult<void> check_commit(std::string_view message, std::string_view author) const;

  Path root_;
  std::string name_;
  Backend vcs_;
};

}  // namespace tev

#endif  // TEV_CORE_REPOSITORY_H
