#include <algorithm>
#include <system_error>

#include "core/file_probe.h"
#include "core/resolver.h"
#include "core/text.h"

namespace tev {
namespace {

namespace fs = std::filesystem;

TevError io_error(const std::error_code& ec) { return TevError::io(IoError::from_errno(ec.value())); }

// The sub-directories of `root` (links followed) that hold anything named repository.yaml.
TevResult<std::vector<std::string>> local_repositories(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fail(io_error(ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name)) continue;
    std::error_code probe;
    if (fs::is_directory(it->path(), probe) && metadata_readable(it->path() / "repository.yaml")) {
      names.push_back(std::move(name));
    }
  }
  if (ec) return fail(io_error(ec));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TevResult<std::vector<std::string>> Resolver::list_repositories() const {
  if (default_source == ResolveSource::Local) return local_repositories(root);
  return remote_repositories();
}

}  // namespace tev
