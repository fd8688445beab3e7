/*
 * Derives a repository root's name and parent from its path components. split drops empty and "."
 * parts. When the last remaining part is not a real name, the root is made absolute against the
 * current directory, normalized and split again. Both public functions return nothing when no name
 * can be found, as for "/" or a failed absolute().
 */
#include "core/root_path.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace tev {
namespace {

struct Components {
  bool absolute = false;
  std::vector<std::string> names;  // without "." and empty components

  // No names, or a last name of "..", means the path has no name of its own.
  bool ends_in_name() const { return !names.empty() && names.back() != ".."; }
};

Components split(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  Components out;
  out.absolute = rest.starts_with('/');
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // For example "proj//./" yields the names {"proj"}, not absolute.
    if (!part.empty() && part != ".") out.names.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// The root's components when its last one is a real name: as written, or else resolved
// against the current directory.
std::optional<Components> named_components(const std::filesystem::path& root) {
  Components parts = split(root);
  if (parts.ends_in_name()) return parts;
  // "/" has no name, and resolving it would not give one either.
  if (parts.absolute && parts.names.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::absolute(root, ec);
  if (ec) return std::nullopt;
  // lexically_normal folds ".." away, so "a/.." resolves to the current directory's own name.
  parts = split(resolved.lexically_normal());
  if (!parts.ends_in_name()) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<std::string> root_last_component(const std::filesystem::path& root) {
  std::optional<Components> parts = named_components(root);
  if (!parts) return std::nullopt;
  return parts->names.back();
}

std::optional<std::filesystem::path> root_parent(const std::filesystem::path& root) {
  std::optional<Components> parts = named_components(root);
  if (!parts) return std::nullopt;
  std::string out = parts->absolute ? "/" : "";
  // Every name but the last is kept, so a relative single name such as "proj" gives an empty
  // parent.
  for (size_t i = 0; i + 1 < parts->names.size(); ++i) {
    if (i > 0) out += '/';
    out += parts->names[i];
  }
  return std::filesystem::path(out);
}

}  // namespace tev
