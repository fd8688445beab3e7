#ifndef TEV_CORE_ROOT_PATH_H
#define TEV_CORE_ROOT_PATH_H

#include <filesystem>
#include <optional>
#include <string>

namespace tev {

// The name of the directory a repository root denotes. "." components and trailing
// separators are ignored ("proj/" and "proj/." name "proj"); a root with no name of its
// own ("." or one ending in "..") is named after the directory it resolves to. Absent
// for the file-system root. The bytes are returned as stored: callers check UTF-8.
std::optional<std::string> root_last_component(const std::filesystem::path& root);

// The directory that contains a repository root, by the same rules: "proj/" has the
// empty (current) directory as parent, "." and "a/.." the parent of the directory they
// resolve to, so nothing derived from the parent can land inside the working tree.
// Absent for the file-system root.
std::optional<std::filesystem::path> root_parent(const std::filesystem::path& root);

}  // namespace tev

#endif  // TEV_CORE_ROOT_PATH_H
