#ifndef TEV_CORE_PRIVATE_TEMP_DIR_H
#define TEV_CORE_PRIVATE_TEMP_DIR_H

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tev {

// A directory "tev-{purpose}-XXXXXX" made by mkdtemp (mode 0700) in the system temporary
// directory, removed with its content when the object goes away, as far as it can be
// without throwing: links are removed, never followed, and what lies more than 16 levels
// deep, or cannot be opened, stays.
class PrivateTempDir {
 public:
  static Result<PrivateTempDir, IoError> create(std::string_view purpose);

  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tev

#endif  // TEV_CORE_PRIVATE_TEMP_DIR_H
