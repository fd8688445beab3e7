/*
 * Lists repository names. Locally, these are the sub-directories of the root that hold a readable
 * repository.yaml, sorted by bytes; with any other default source, the list comes from the remote
 * listing.
 */
#include <algorithm>
#include <system_error>

#include "core/directory_names.h"
#include "core/file_probe.h"
#include "core/resolver.h"
#include "core/text.h"

namespace tev {
namespace {

namespace fs = std::filesystem;

// The sub-directories of `root` (links followed) that hold anything named repository.yaml.
TevResult<std::vector<std::string>> local_repositories(const fs::path& root) {
  std::vector<std::string> names;
  auto listed = for_each_directory_name(root, [&](std::string_view name) {
    // A name that is not valid UTF-8 is left out of the list instead of failing the whole listing.
    if (!text::is_valid_utf8(name)) return true;
    const fs::path entry = root / name;
    std::error_code probe;
    // The error_code overload of is_directory does not throw, and a failed probe counts as not a
    // directory, so the entry is skipped.
    if (fs::is_directory(entry, probe) && metadata_readable(entry / "repository.yaml")) names.emplace_back(name);
    return true;
  });
  if (!listed) return fail(TevError::io(std::move(listed).error()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TevResult<std::vector<std::string>> Resolver::list_repositories() const {
  if (default_source == ResolveSource::Local) return local_repositories(root);
  return remote_repositories();
}

}  // namespace tev
