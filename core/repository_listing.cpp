#include <algorithm>
#include <system_error>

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
bool has_manifest_extension(const std::string& file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || file_name == "..") return false;
  return std::string_view(file_name).substr(dot + 1) == "yaml";
}

// The id a directory entry names: its stem, when it has the manifest extension and the
// stem is valid UTF-8.
std::optional<std::string> manifest_stem(const std::string& file_name) {
  if (!has_manifest_extension(file_name)) return std::nullopt;
  std::string stem = file_name.substr(0, file_name.rfind('.'));
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

TevError io_error(const std::error_code& ec) { return TevError::io(IoError::from_errno(ec.value())); }

// Visits every entry of `dir`; the first failure to open or read ends the walk.
template <class Visit>
TevResult<void> for_each_entry(const fs::path& dir, Visit visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    visit(it->path());
  }
  if (ec) return fail(io_error(ec));
  return {};
}

// A directory without the marker still counts when it holds any manifest-named entry.
bool holds_manifest(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (has_manifest_extension(it->path().filename().native())) return true;
  }
  return false;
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
  TEV_TRY(for_each_entry(dir, [&](const fs::path& entry) {
    if (std::optional<std::string> id = manifest_stem(entry.filename().native())) ids.push_back(std::move(*id));
  }));
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

TevResult<std::vector<EntityType>> Repository::list_entity_types() const {
  std::vector<std::string> names;
  TEV_TRY(for_each_entry(root_, [&](const fs::path& entry) {
    std::string name = entry.filename().native();
    if (name.starts_with('.') || name == "target" || !text::is_valid_utf8(name)) return;
    std::error_code ec;
    if (!fs::is_directory(entry, ec) || !is_entity_type_dir(entry)) return;
    names.push_back(std::move(name));
  }));
  std::stable_sort(names.begin(), names.end());
  std::vector<EntityType> types;
  types.reserve(names.size());
  for (std::string& name : names) types.emplace_back(std::move(name));
  return types;
}

}  // namespace tev
