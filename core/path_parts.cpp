/*
 * Reads repository roots by their significant components, with empty and "." ones ignored.
 * last_name returns the final component when it is a plain UTF-8 name. containing_dir rebuilds the
 * parent from the remaining components as written. Only a root ending in "..", in a root part or
 * in nothing falls back to the absolute, lexically normalised path.
 */
#include "core/path_parts.h"

#include <vector>

#include "core/text.h"

namespace tev::path_parts {
namespace {

// The components without empty ones (a trailing "/") and "." ones.
std::vector<std::filesystem::path> significant_components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

bool is_plain_name(const std::filesystem::path& part) {
  return part != ".." && !part.has_root_directory() && !part.has_root_name();
}

}  // namespace

std::optional<std::string> last_name(const std::filesystem::path& root) {
  const auto parts = significant_components(root);
  if (parts.empty() || !is_plain_name(parts.back())) return std::nullopt;
  std::string name = parts.back().string();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::filesystem::path containing_dir(const std::filesystem::path& root) {
  auto parts = significant_components(root);
  if (!parts.empty() && is_plain_name(parts.back())) {
    parts.pop_back();
    std::filesystem::path parent;
    for (const auto& part : parts) parent /= part;
    return parent;
  }
  // "/", ".", ".." and the like: resolve to the directory they denote.
  std::error_code ignored;
  // If absolute fails, the empty path passes through the next steps unchanged and is returned.
  auto absolute = std::filesystem::absolute(root, ignored).lexically_normal();
  // "/a/b/.." normalises to "/a/", whose empty filename is dropped to give "/a", whose parent "/"
  // is returned.
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  if (absolute == absolute.root_path()) return absolute;
  return absolute.parent_path();
}

}  // namespace tev::path_parts
