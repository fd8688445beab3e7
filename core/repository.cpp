/*
 * Opens or creates a local TEV repository and routes version-control operations to an optional
 * backend. init writes repository.yaml before any backend runs and refuses a root that already has
 * one. open needs only that manifest. Every history, branch, remote and sync call first passes
 * through require_vcs. That step turns a missing backend into a NoVcsBackend error naming the
 * operation, then calls the backend with the root.
 */
#include "core/repository.h"

#include "core/file_probe.h"
#include "core/log.h"
#include "core/path_parts.h"
#include "core/uri.h"
#include "core/yaml_value.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::repository";
constexpr const char* kRootManifest = "repository.yaml";
constexpr const char* kMarker = ".entity-type";

// The root's last component as UTF-8 text ("proj/" and "proj/." give "proj"), or `fallback`.
std::string root_name_or(const std::filesystem::path& root, const char* fallback) {
  // If the last component cannot be read as text, the caller's fallback name is used.
  return path_parts::last_name(root).value_or(fallback);
}

Manifest root_manifest(const std::string& name) {
  // The root manifest uses the repository name as its id and display name, and is of type "world".
  Manifest manifest = Manifest::create(name, EntityType("world"), name, name + " Repository");
  yaml::Mapping tev;
  // Seeds the tev metadata with "main" as the default branch that read_resolve_config later reads.
  tev.insert(yaml::Value::string("default_branch"), yaml::Value::string("main"));
  manifest.metadata.insert_or_assign("tev", yaml::Value::mapping(std::move(tev)));
  return manifest;
}

}  // namespace

TevResult<Repository> Repository::init_optional(Path root, std::string name, Backend backend) {
  // Anything readable at repository.yaml counts as an existing repository, so init never
  // overwrites one.
  if (metadata_readable(root / kRootManifest)) return fail(TevError::repository_exists(root.string()));
  TEV_LOG(Info, kTarget, "initializing TEV repository", {"path", root.string()}, {"repository", name});
  // Order matters: the directory must exist before the manifest is written, and the manifest
  // before the backend commits it.
  TEV_TRY(create_directory_tree(root));
  TEV_TRY(root_manifest(name).to_file(root / kRootManifest));
  if (backend) {
    TEV_TRY(backend->init(root));
    // Without a backend the repository is created with no initial history.
    TEV_TRY(backend->commit(root, "Initialize " + name + " repository", "tev-init"));
  }
  TEV_LOG(Info, kTarget, "TEV repository initialized successfully", {"path", root.string()}, {"repository", name});
  return Repository(std::move(root), std::move(name), std::move(backend));
}

TevResult<Repository> Repository::init(Path root, std::string name, Backend backend) {
  return init_optional(std::move(root), std::move(name), std::move(backend));
}

TevResult<Repository> Repository::open_optional(Path root, Backend backend) {
  // A root without repository.yaml is refused. The error names the root's last component, or
  // "repository".
  if (!metadata_readable(root / kRootManifest)) {
    return fail(TevError::local_tree_required(root_name_or(root, "repository")));
  }
  // The name always comes from the path, so it can differ from the name given at init.
  std::string name = root_name_or(root, "unknown");
  TEV_LOG(Debug, kTarget, "opened TEV repository", {"path", root.string()}, {"repository", name});
  return Repository(std::move(root), std::move(name), std::move(backend));
}

TevResult<Repository> Repository::open(Path root, Backend backend) {
  return open_optional(std::move(root), std::move(backend));
}

TevResult<void> Repository::ensure_entity_type_dir(const Path& root, const EntityType& entity_type) {
  // The type's name is checked as a single path component before it is joined to the root.
  TEV_TRY(check_path_component(entity_type.name(), entity_type.name()));
  Path dir = root / entity_type.name();
  // Any existing entry at that path, even a file, counts as done, and no marker is written.
  if (metadata_readable(dir)) return {};
  TEV_TRY(create_directory_tree(dir));
  // The marker is written only after its directory exists. A failure here leaves the directory
  // without a marker.
  TEV_TRY(write_empty_file(dir / kMarker));
  TEV_LOG(Debug, kTarget, "created entity type directory with marker", {"entity_type", entity_type.name()},
          {"path", dir.string()});
  return {};
}

TevResult<std::string> Repository::relative_manifest_path(const EntityType& entity_type,
                                                          std::string_view entity_id) const {
  // TevUri builds the checked relative path. A type or id that would escape the root fails here
  // before any file access.
  return TevUri::make(name_, entity_type, std::string(entity_id)).checked_manifest_path();
}

TevResult<Repository::Path> Repository::manifest_path(const EntityType& entity_type,
                                                      std::string_view entity_id) const {
  TEV_ASSIGN_OR_RETURN(std::string relative, relative_manifest_path(entity_type, entity_id));
  return root_ / relative;
}

TevResult<VcsBackend*> Repository::require_vcs(std::string_view operation) const {
  // The operation text is only used to word the error.
  if (!vcs_) return fail(TevError::no_vcs_backend(std::string(operation)));
  return vcs_.get();
}

TevResult<std::vector<CommitInfo>> Repository::history(const EntityType& entity_type, std::string_view entity_id,
                                                       uint64_t limit) const {
  // The backend is checked before the path, so a repository without one reports NoVcsBackend even
  // for a bad id.
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("view history"));
  TEV_ASSIGN_OR_RETURN(std::string relative, relative_manifest_path(entity_type, entity_id));
  return vcs->log(root_, relative, limit);
}

TevResult<std::string> Repository::head_hash() const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("read HEAD hash"));
  return vcs->head_hash(root_);
}

TevResult<std::string> Repository::revert_commit(std::string_view commit, std::string_view author) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("revert commit"));
  // The revert's revision is logged along with the given author, then returned.
  TEV_ASSIGN_OR_RETURN(std::string revert, vcs->revert(root_, commit));
  TEV_LOG(Info, kTarget, "commit reverted", {"commit", std::string(commit)}, {"revert", revert},
          {"author", std::string(author)});
  return revert;
}

TevResult<void> Repository::create_branch(std::string_view name) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("create branch"));
  return vcs->create_branch(root_, name);
}

TevResult<void> Repository::switch_branch(std::string_view name) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("switch branch"));
  return vcs->switch_branch(root_, name);
}

TevResult<std::vector<std::string>> Repository::list_branches() const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("list branches"));
  return vcs->list_branches(root_);
}

TevResult<void> Repository::add_remote(std::string_view name, std::string_view url) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("add remote"));
  return vcs->add_remote(root_, name, url);
}

TevResult<void> Repository::remove_remote(std::string_view name) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("remove remote"));
  return vcs->remove_remote(root_, name);
}

TevResult<std::vector<RemoteEntry>> Repository::list_remotes() const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("list remotes"));
  return vcs->list_remotes(root_);
}

TevResult<void> Repository::push(VcsBackend::OptText remote, VcsBackend::OptText branch) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("push"));
  return vcs->push(root_, remote, branch);
}

TevResult<void> Repository::pull(VcsBackend::OptText remote, VcsBackend::OptText branch) const {
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("pull"));
  return vcs->pull(root_, remote, branch);
}

}  // namespace tev
