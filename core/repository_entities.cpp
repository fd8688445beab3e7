/*
 * Covers the manifest lifecycle of a repository: reading a manifest from the working tree or at a
 * version-control ref, writing one to the path its id encodes, and creating, committing and
 * deleting entities. Each mutating operation checks the commit message and author first, then
 * validates and writes or unlinks the file, and commits through vcs_ last, when a backend is
 * attached. Without a backend every step but the commit still runs, and the revision is reported
 * as "unversioned".
 */
#include <unistd.h>

#include <cerrno>

#include "core/file_probe.h"
#include "core/log.h"
#include "core/repository.h"
#include "core/schema.h"
#include "core/uri.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::repository";
constexpr const char* kUnversioned = "unversioned";

// The schema's findings as one validation error, lines in reported order.
TevResult<void> validate(const Manifest& manifest) {
  ValidationResult result = validate_manifest(manifest);
  if (result.ok()) return {};
  // Example: findings "a" and "b" become one manifest_validation error whose text is "a; b".
  std::string joined;
  for (const std::string& line : result.error()) {
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return fail(TevError::manifest_validation(std::move(joined)));
}

}  // namespace

TevResult<Manifest> Repository::read_manifest(const EntityType& entity_type, std::string_view entity_id) const {
  // A path that manifest_path refuses ends the call with its error before anything is logged or
  // read.
  TEV_ASSIGN_OR_RETURN(Path path, manifest_path(entity_type, entity_id));
  TEV_LOG(Debug, kTarget, "reading manifest", {"path", path.string()}, {"entity_type", entity_type.name()},
          {"entity_id", std::string(entity_id)});
  return Manifest::from_file(path);
}

TevResult<Repository::Path> Repository::write_manifest(const Manifest& manifest) const {
  // The target comes from the manifest's own id, not from arguments. An id that does not parse, or
  // whose manifest path is refused, fails before any directory is made.
  TEV_ASSIGN_OR_RETURN(TevUri uri, TevUri::from_str(manifest.id));
  TEV_ASSIGN_OR_RETURN(std::string relative, uri.checked_manifest_path());
  TEV_TRY(ensure_entity_type_dir(root_, uri.entity_type));
  Path path = root_ / relative;
  TEV_LOG(Debug, kTarget, "writing manifest", {"path", path.string()}, {"manifest_id", manifest.id});
  TEV_TRY(manifest.to_file(path));
  return path;
}

TevResult<Manifest> Repository::read_manifest_at_ref(const EntityType& entity_type, std::string_view entity_id,
                                                     std::string_view reference) const {
  // A repository-relative path, because the backend reads the file from history at `reference`,
  // not from disk.
  TEV_ASSIGN_OR_RETURN(std::string relative, relative_manifest_path(entity_type, entity_id));
  TEV_LOG(Debug, kTarget, "reading manifest at ref", {"file_path", relative}, {"reference", std::string(reference)});
  // Reading at a ref needs a backend; without one the call ends with require_vcs's error.
  TEV_ASSIGN_OR_RETURN(VcsBackend * vcs, require_vcs("read manifest at ref"));
  TEV_ASSIGN_OR_RETURN(std::string text, vcs->read_file_at_ref(root_, relative, reference));
  return Manifest::from_yaml(text);
}

TevResult<void> Repository::check_commit(std::string_view message, std::string_view author) const {
  // With no backend there is nothing to check, so any message and author pass.
  if (!vcs_) return {};
  return vcs_->check_commit(message, author);
}

TevResult<Commit> Repository::commit_manifest(Manifest& manifest, std::string_view message, std::string_view author,
                                              std::vector<Change> changes) const {
  // The check and validation run before bump_version, so a refused commit leaves the caller's
  // version unchanged. After write_manifest, a failing hash or backend commit does not undo the
  // written file.
  TEV_TRY(check_commit(message, author));
  TEV_TRY(validate(manifest));
  // Bumps the caller's manifest in place, so the written file and the content hash both carry the
  // new version.
  manifest.bump_version();
  TEV_TRY(write_manifest(manifest));
  TEV_ASSIGN_OR_RETURN(std::string hash, manifest.content_hash());
  std::optional<std::string> parent;
  std::string revision = kUnversioned;
  if (vcs_) {
    // Read before committing, so the parent is the head as it was, not the new commit.
    TEV_ASSIGN_OR_RETURN(parent, vcs_->head_hash(root_));
    TEV_ASSIGN_OR_RETURN(revision, vcs_->commit(root_, message, author));
  }
  // The Commit record is built with or without a backend; the backend revision only goes to the
  // log.
  Commit commit = Commit::create(std::move(parent), std::string(author), std::string(message), std::move(hash),
                                 std::move(changes));
  TEV_LOG(Debug, kTarget, "manifest committed", {"manifest_id", manifest.id},
          {"version", std::to_string(manifest.version)}, {"tev_commit_id", commit.id}, {"vcs_hash", revision});
  return commit;
}

TevResult<std::pair<Manifest, std::string>> Repository::create_entity(const EntityType& entity_type,
                                                                      std::string_view entity_id,
                                                                      std::string_view name,
                                                                      std::string_view author) const {
  // Checked before anything is created, so a refused id or author leaves no directory behind.
  TEV_ASSIGN_OR_RETURN(Path path, manifest_path(entity_type, entity_id));
  // Example: type "asset", name "Tree" and id "t1" give "Create asset 'Tree' (t1)".
  const std::string message =
      "Create " + entity_type.name() + " '" + std::string(name) + "' (" + std::string(entity_id) + ")";
  TEV_TRY(check_commit(message, author));
  TEV_TRY(ensure_entity_type_dir(root_, entity_type));
  Manifest manifest = Manifest::create(name_, entity_type, entity_id, std::string(name));
  // An existing manifest is refused here, after the type directory was ensured. The existing file
  // is never overwritten.
  if (metadata_readable(path)) {
    return fail(TevError::other("entity '" + std::string(entity_id) + "' of type '" + entity_type.name() +
                                "' already exists"));
  }
  // Bumped before validation, the reverse of commit_manifest, so the validator sees the first
  // version number.
  manifest.bump_version();
  TEV_TRY(validate(manifest));
  TEV_TRY(write_manifest(manifest));
  std::string revision = kUnversioned;
  if (vcs_) {
    TEV_ASSIGN_OR_RETURN(revision, vcs_->commit(root_, message, author));
  }
  TEV_LOG(Info, kTarget, "created entity", {"manifest_id", manifest.id}, {"commit_hash", revision});
  // The new manifest and the backend's revision, or "unversioned" without a backend.
  return std::pair{std::move(manifest), std::move(revision)};
}

TevResult<std::string> Repository::delete_entity(const EntityType& entity_type, std::string_view entity_id,
                                                 std::string_view author) const {
  TEV_ASSIGN_OR_RETURN(Path path, manifest_path(entity_type, entity_id));
  // A missing manifest is reported as manifest_not_found before the commit check runs.
  if (!metadata_readable(path)) return fail(TevError::manifest_not_found(path.string()));
  const std::string message = "Delete " + entity_type.name() + " '" + std::string(entity_id) + "'";
  TEV_TRY(check_commit(message, author));
  // The file is removed before the commit. If the backend commit then fails, the deletion stays.
  if (::unlink(path.c_str()) != 0) return fail(TevError::io(IoError::from_errno(errno)));
  std::string revision = kUnversioned;
  if (vcs_) {
    TEV_ASSIGN_OR_RETURN(revision, vcs_->commit(root_, message, author));
  }
  TEV_LOG(Info, kTarget, "deleted entity", {"entity_type", entity_type.name()}, {"entity_id", std::string(entity_id)});
  return revision;
}

}  // namespace tev
