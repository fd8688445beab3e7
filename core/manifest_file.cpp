// Manifest files: read whole, written by replacing the file atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "core/file_io.h"
#include "core/manifest.h"
#include "core/manifest_read.h"
#include "core/text.h"

namespace tev {
namespace {

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.string()); }

// A new file next to `target` that no other writer picks: process id plus a counter.
Result<int, IoError> create_temporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".";
    name.append(target.filename().string()).append(".tmp-").append(std::to_string(::getpid()));
    name.append("-").append(std::to_string(counter.fetch_add(1)));
    temp = target;
    temp.replace_filename(name);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return fail(IoError::from_errno(errno));
  }
  return fail(IoError::from_errno(EEXIST));
}

// Writes the text to a temporary file, flushes it to disk and renames it over the target,
// so readers see the old file or the new one, never a part.
Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temp;
  TEV_ASSIGN_OR_RETURN(int fd, create_temporary(path, temp));
  struct stat existing;
  Result<void, IoError> result;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    result = fail(IoError::from_errno(errno));
  }
  if (result) result = file_io::write_all(fd, text);
  if (result && ::fsync(fd) != 0) result = fail(IoError::from_errno(errno));
  if (::close(fd) != 0 && result) result = fail(IoError::from_errno(errno));
  if (result && ::rename(temp.c_str(), path.c_str()) != 0) result = fail(IoError::from_errno(errno));
  if (!result) {
    ::unlink(temp.c_str());
    return result;
  }
  // The rename itself reaches the disk with the directory.
  std::filesystem::path dir = path.parent_path();
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace

TevResult<void> Manifest::to_file(const std::filesystem::path& path) const {
  TEV_ASSIGN_OR_RETURN(std::string text, to_yaml());
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(TevError::io(IoError::from_errno(ec.value())));
  }
  auto written = replace_file(path, text);
  if (!written) return fail(TevError::manifest_write(path_text(path), std::move(written).error()));
  return {};
}

TevResult<Manifest> Manifest::from_file(const std::filesystem::path& path) {
  auto read = file_io::read_text_file(path);
  if (!read) return fail(TevError::io(std::move(read).error()));
  std::string text = std::move(read).value();
  auto m = read_manifest_yaml(text);
  if (!m) return fail(TevError::manifest_parse(path_text(path), std::move(m.error().message)));
  return std::move(m).value();
}

}  // namespace tev
