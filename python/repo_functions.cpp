/*
 * Repository operations that change state on disk, each returning JSON text or raising. Names are
 * checked by repository_root and a fresh backend is attached through the repo_open.h helpers. The
 * entity type is parsed before the repository is opened, so a bad type fails without touching the
 * repository.
 */
#include "core/commit_json.h"
#include "python/functions.h"
#include "python/manifest_result.h"
#include "python/repo_open.h"

namespace tev::py {

PyObject* repo_init(Args& args) {
  std::optional<std::filesystem::path> root = repository_root(args.text(0), args.text(1));
  if (!root) return nullptr;
  // A new repository gets a fresh backend; the reply is repository_object's
  // {"root":…,"repository":…}.
  TevResult<Repository> repo = Repository::init(*root, std::string(args.text(1)), fresh_backend());
  return repo.ok() ? text_result(repository_object(*repo)) : map_error(repo.error());
}

PyObject* repo_open(Args& args) {
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  return repo ? text_result(repository_object(*repo)) : nullptr;
}

PyObject* repo_create_entity(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  auto created = repo->create_entity(*type, args.text(3), args.text(4), args.text(5));
  if (!created.ok()) return map_error(created.error());
  // created holds the manifest and the commit hash; manifest_json may refuse the manifest, leaving
  // a ValueError set.
  auto manifest = manifest_json(created->first);
  if (!manifest) return nullptr;
  std::string out = "{\"manifest\":" + *manifest + ",\"commit_hash\":";
  json::append_string(out, created->second);
  out += '}';
  return text_result(out);
}

// The manifest on disk is what gets committed: the caller edits the file first. The
// change list is read after the manifest and before anything is written.
PyObject* repo_commit_manifest(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  TevResult<Manifest> manifest = repo->read_manifest(*type, args.text(3));
  if (!manifest.ok()) return map_error(manifest.error());
  auto changes = changes_from_json(args.text(6));
  if (!changes.ok()) return raise_value_error(changes.error().text());
  TevResult<Commit> commit = repo->commit_manifest(*manifest, args.text(4), args.text(5), std::move(*changes));
  if (!commit.ok()) return map_error(commit.error());
  // The version is read from the manifest object after commit_manifest returns.
  std::string out = "{\"commit\":" + to_json(*commit) + ",\"version\":" + std::to_string(manifest->version) + "}";
  return text_result(out);
}

PyObject* repo_delete_entity(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  // The revision text is returned as it is.
  TevResult<std::string> revision = repo->delete_entity(*type, args.text(3), args.text(4));
  return revision.ok() ? text_result(*revision) : map_error(revision.error());
}

}  // namespace tev::py
