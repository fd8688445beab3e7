#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/log.h"
#include "core/storage.h"
#include "core/text.h"

namespace tev::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntry = ".tev-assets/";

std::string display(const fs::path& path) { return text::lossy_utf8(path.native()); }

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  auto written = file_io::write_all(fd, bytes);
  return written.ok() ? 0 : written.error().code;
}

// A line holds the entry when, trimmed, it is ".tev-assets" followed by any number of "/".
bool has_entry(std::string_view content) {
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    line = text::trim_unicode_whitespace(line);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line == ".tev-assets") return true;
  }
  return false;
}

// Creates the file only if nobody has: an existing file is never truncated. EEXIST
// tells the caller to treat the file as existing after all.
int create_new(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int code = write_all(fd, std::string(kEntry) + "\n");
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) ::unlink(path.c_str());
  return code;
}

// Appends the entry; a failed append is cut back so the user's lines stay as they were.
int append_entry(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat before;
  int code = ::fstat(fd, &before) == 0 ? 0 : errno;
  if (code == 0) {
    code = write_all(fd, "\n" + std::string(kEntry) + "\n");
    if (code != 0) {
      // The write's error is the one reported; cutting back is all that is left to try.
      [[maybe_unused]] int cut = ::ftruncate(fd, before.st_size);
    }
  }
  if (::close(fd) != 0 && code == 0) code = errno;
  return code;
}

}  // namespace

StorageResult<void> StorageEngine::ensure_gitignore(const fs::path& base_dir) {
  fs::path path = base_dir / ".gitignore";
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    int code = create_new(path);
    if (code == 0) {
      TEV_LOG(Info, kLogTarget, "created .gitignore with .tev-assets/ entry", {"path", display(path)});
      return {};
    }
    if (code != EEXIST) {
      IoError error = IoError::from_errno(code);
      TEV_LOG(Error, kLogTarget, "failed to create .gitignore", {"path", display(path)}, {"error", error.to_string()});
      return fail(StorageError::io(error));
    }
  }
  auto content = file_io::read_text_file(path);
  if (!content.ok()) {
    TEV_LOG(Error, kLogTarget, "failed to read existing .gitignore", {"path", display(path)},
            {"error", content.error().to_string()});
    return fail(StorageError::io(content.error()));
  }
  if (has_entry(*content)) {
    TEV_LOG(Debug, kLogTarget, ".gitignore already contains .tev-assets/ entry", {"path", display(path)});
    return {};
  }
  if (int code = append_entry(path)) {
    IoError error = IoError::from_errno(code);
    TEV_LOG(Error, kLogTarget, "failed to append .tev-assets/ to .gitignore", {"path", display(path)},
            {"error", error.to_string()});
    return fail(StorageError::io(error));
  }
  TEV_LOG(Info, kLogTarget, "appended .tev-assets/ entry to .gitignore", {"path", display(path)});
  return {};
}

}  // namespace tev::storage
