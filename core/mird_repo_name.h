#ifndef TEV_CORE_MIRD_REPO_NAME_H
#define TEV_CORE_MIRD_REPO_NAME_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tev {

// The top-level "id" of a YAML document when it is a string scalar; absent when the text
// is not one well-formed YAML document, the root is not a mapping, or "id" is missing,
// repeated or not a string.
std::optional<std::string> yaml_top_level_id(std::string_view yaml);

// The name of the server-side repository created for `root`: the repository segment of
// the "tev://" id in root/repository.yaml, else the root's last component without
// leading "." and "_", else "tev-repo"; only ASCII letters, digits, "-" and "_" qualify.
std::string server_repository_name(const std::filesystem::path& root);

}  // namespace tev

#endif  // TEV_CORE_MIRD_REPO_NAME_H
