/*
 * Small filesystem helpers that report their failures as TevError::io, using stat, std::filesystem
 * and open underneath.
 */
#include "core/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tev {

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TevResult<void> create_directory_tree(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The error code's value is passed on as if it were an errno.
  if (ec) return fail(TevError::io(IoError::from_errno(ec.value())));
  return {};
}

TevResult<void> write_empty_file(const std::filesystem::path& path) {
  // Mode 0666 applies only when the file is created, less the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(TevError::io(IoError::from_errno(errno)));
  ::close(fd);
  return {};
}

}  // namespace tev
