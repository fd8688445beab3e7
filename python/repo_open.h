#ifndef TEV_PYTHON_REPO_OPEN_H
#define TEV_PYTHON_REPO_OPEN_H

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/repository.h"
#include "python/frame.h"

namespace tev::py {

// `base_path` joined with `repository`. The repository name is one plain directory name:
// an absolute name, a separator, ".", ".." or NUL could move the repository anywhere on
// the file system, so such names are refused (ValueError set, nullopt returned).
std::optional<std::filesystem::path> repository_root(std::string_view base_path, std::string_view repository);

// A MirdBackend configured from the environment and provider.toml, new for each call.
std::unique_ptr<VcsBackend> fresh_backend();

// Opens the repository under `base_path` with a fresh backend; on failure the ValueError
// is set and nullopt returned.
std::optional<Repository> open_repo(std::string_view base_path, std::string_view repository);

// {"root":…,"repository":…}: the root as text (invalid UTF-8 replaced) and the name.
std::string repository_object(const Repository& repo);

}  // namespace tev::py

#endif  // TEV_PYTHON_REPO_OPEN_H
