#include "core/private_temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tev {
namespace {

// Directories below the private one that are emptied, each level a frame of the walk and
// a directory stream: the tool writes one file there, and a deeper tree stays behind, as
// does anything the walk cannot open or remove.
constexpr int kRemovedLevels = 16;

// Empties the directory open as `fd`, which it closes. It runs in a destructor, where
// nothing may throw: it takes no memory but the C library's directory streams, and a
// stream it cannot have leaves its directory as it is (std::filesystem::remove_all
// allocates inside functions that may not throw, so a refused allocation there ended the
// process).
void empty_directory(int fd, int levels) {
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const char* name = entry->d_name;
    if (std::string_view(name) == "." || std::string_view(name) == "..") continue;
    if (::unlinkat(::dirfd(stream), name, 0) == 0 || errno != EISDIR || levels == 0) continue;
    const int child = ::openat(::dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    empty_directory(child, levels - 1);
    ::unlinkat(::dirfd(stream), name, AT_REMOVEDIR);
  }
  ::closedir(stream);
}

}  // namespace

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
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) empty_directory(fd, kRemovedLevels);
  ::rmdir(path_.c_str());
}

}  // namespace tev
