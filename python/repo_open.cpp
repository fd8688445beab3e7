/*
 * Shared helpers for the repository functions: check a repository name and join it to the base
 * path, attach a backend, open the repository and describe it as JSON. Each failure sets a Python
 * exception and yields nullopt.
 */
#include "python/repo_open.h"

#include "core/json_write.h"
#include "core/text.h"
#include "core/vcs_mird.h"

namespace tev::py {

std::optional<std::filesystem::path> repository_root(std::string_view base_path, std::string_view repository) {
  if (repository.empty() || repository == "." || repository == ".." ||
      repository.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    raise_value_error("invalid repository name '" + std::string(repository) +
                      "': must be a single directory name (no '/', '.', '..' or NUL)");
    return std::nullopt;
  }
  return std::filesystem::path(base_path) / repository;
}

// A new backend per call, so no backend state is shared between calls.
std::unique_ptr<VcsBackend> fresh_backend() { return std::make_unique<MirdBackend>(MirdBackend::from_env()); }

std::optional<Repository> open_repo(std::string_view base_path, std::string_view repository) {
  std::optional<std::filesystem::path> root = repository_root(base_path, repository);
  if (!root) return std::nullopt;
  TevResult<Repository> repo = Repository::open(*root, fresh_backend());
  if (!repo.ok()) {
    // Called only to set the exception; its return value is dropped.
    map_error(repo.error());
    return std::nullopt;
  }
  return std::move(repo).value();
}

std::string repository_object(const Repository& repo) {
  std::string out = "{\"root\":";
  // lossy_utf8 keeps the JSON valid when the path holds bytes that are not UTF-8.
  json::append_string(out, text::lossy_utf8(repo.root().native()));
  out += ",\"repository\":";
  json::append_string(out, repo.name());
  out += '}';
  return out;
}

}  // namespace tev::py
