#include "core/private_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tev {

Result<PrivateTempDir, IoError> PrivateTempDir::create(std::string_view purpose) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return fail(IoError::from_errno(error.value()));
  std::string name = (base / ("tev-" + std::string(purpose) + "-XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return fail(IoError::from_errno(errno));
  return PrivateTempDir(std::filesystem::path(name));
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tev
