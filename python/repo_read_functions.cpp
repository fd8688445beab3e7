/*
 * Read-only repository queries, plus repo_write_manifest, for Python. Each one opens the
 * repository named by the first two arguments, calls one Repository method and returns JSON text.
 * Failures from the repository go through map_error, and parse failures raise a ValueError.
 */
#include "core/text.h"
#include "python/functions.h"
#include "python/manifest_result.h"
#include "python/repo_open.h"
#include "python/result_json.h"

namespace tev::py {
namespace {

// Two failure paths: a repository error goes through map_error, and a manifest the JSON writer
// refuses raises a ValueError through manifest_json.
PyObject* manifest_result(const TevResult<Manifest>& manifest) {
  if (!manifest.ok()) return map_error(manifest.error());
  auto text = manifest_json(*manifest);
  return text ? text_result(*text) : nullptr;
}

}  // namespace

PyObject* entity_type_list(Args& args) {
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  auto types = repo->list_entity_types();
  if (!types.ok()) return map_error(types.error());
  std::vector<std::string> names;
  names.reserve(types->size());
  // Entity types are reported by name, as a JSON string array.
  for (const EntityType& type : *types) names.push_back(type.name());
  return text_result(string_array(names));
}

PyObject* repo_read_manifest(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  return manifest_result(repo->read_manifest(*type, args.text(3)));
}

PyObject* repo_read_manifest_at_ref(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  return manifest_result(repo->read_manifest_at_ref(*type, args.text(3), args.text(4)));
}

// Written as given: no validation, no version change, no commit.
PyObject* repo_write_manifest(Args& args) {
  // The JSON is parsed before the repository is opened, so malformed text raises a ValueError
  // without any repository access.
  auto manifest = Manifest::from_json(args.text(2));
  if (!manifest.ok()) return raise_value_error(manifest.error().text());
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  TevResult<Repository::Path> path = repo->write_manifest(*manifest);
  // Returns the path that was written, as text.
  return path.ok() ? text_result(text::lossy_utf8(path->native())) : map_error(path.error());
}

PyObject* repo_list_entities(Args& args) {
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  if (!repo) return nullptr;
  auto ids = repo->list_entities(*type);
  return ids.ok() ? text_result(string_array(*ids)) : map_error(ids.error());
}

}  // namespace tev::py
