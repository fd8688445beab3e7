#ifndef TEV_CORE_FILE_IO_H
#define TEV_CORE_FILE_IO_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tev::file_io {

Result<std::string, IoError> read_file(const std::filesystem::path& path);

// read_file, refusing content that is not UTF-8 ("stream did not contain valid UTF-8").
Result<std::string, IoError> read_text_file(const std::filesystem::path& path);

// Writes all of `content` to `fd`, retrying short and interrupted writes.
Result<void, IoError> write_all(int fd, std::string_view content);

// Six random ASCII letters and digits, for names of temporary files and directories.
std::string random_suffix();

struct AtomicWriteError {
  IoError error;
  bool at_rename;  // false: creating or writing the temporary file failed
};

// Writes the content to a new ".tmp" file (six random letters and digits appended) beside
// `target`, created exclusively with `mode` (less the umask), then renames it over
// `target`. Readers see the old file or the new one, never a part; on failure the
// temporary file is removed and `target` is unchanged.
Result<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                 std::string_view content, mode_t mode);

}  // namespace tev::file_io

#endif  // TEV_CORE_FILE_IO_H
