#include <algorithm>
#include <system_error>

#include "core/directory_names.h"
#include "core/file_probe.h"
#include "core/repository.h"
#include "core/text.h"
#include "core/uri.h"

namespace tev {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = ".entity-type";

// True when the entry's extension is exactly "yaml"; a name needs a non-empty stem to
// have an extension (".yaml" alone has none).
bool has_manifest_extension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot + 1) == "yaml";
}

// The id a directory entry names: its stem, when it has the manifest extension and the
// stem is valid UTF-8.
std::optional<std::string> manifest_stem(std::string_view file_name) {
  if (!has_manifest_extension(file_name)) return std::nullopt;
  std::string_view stem = file_name.substr(0, file_name.rfind('.'));
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  return std::string(stem);
}

// A directory without the marker still counts when it holds any manifest-named entry; one
// that cannot be read holds none.
bool holds_manifest(const fs::path& dir) {
  bool found = false;
  (void)for_each_directory_name(dir, [&](std::string_view name) {
    found = has_manifest_extension(name);
    return !found;
  });
  return found;
}

bool is_entity_type_dir(const fs::path& dir) {
  return metadata_readable(dir / kMarker) || holds_manifest(dir);
}

}  // namespace

TevResult<std::vector<std::string>> Repository::list_entities(const EntityType& entity_type) const {
  TEV_TRY(check_path_component(entity_type.name(), entity_type.name()));
  fs::path dir = root_ / entity_type.name();
  if (!metadata_readable(dir)) return fail(TevError::entity_type_not_found(entity_type.name()));
  std::vector<std::string> ids;
  auto listed = for_each_directory_name(dir, [&](std::string_view name) {
    if (std::optional<std::string> id = manifest_stem(name)) ids.push_back(std::move(*id));
    return true;
  });
  if (!listed) return fail(TevError::io(std::move(listed).error()));
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

TevResult<std::vector<EntityType>> Repository::list_entity_types() const {
  std::vector<std::string> names;
  auto listed = for_each_directory_name(root_, [&](std::string_view name) {
    if (name.starts_with('.') || name == "target" || !text::is_valid_utf8(name)) return true;
    const fs::path entry = root_ / name;
    std::error_code ec;
    if (fs::is_directory(entry, ec) && is_entity_type_dir(entry)) names.emplace_back(name);
    return true;
  });
  if (!listed) return fail(TevError::io(std::move(listed).error()));
  std::stable_sort(names.begin(), names.end());
  std::vector<EntityType> types;
  types.reserve(names.size());
  for (std::string& name : names) types.emplace_back(std::move(name));
  return types;
}

}  // namespace tev
