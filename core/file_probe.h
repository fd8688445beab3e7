#ifndef TEV_CORE_FILE_PROBE_H
#define TEV_CORE_FILE_PROBE_H

#include <filesystem>

#include "core/error.h"

namespace tev {

// True when something is at the path and its metadata can be read, links followed.
bool metadata_readable(const std::filesystem::path& path);

// Creates the directory and every missing ancestor; existing directories are fine, and
// the empty path (the current directory) needs nothing.
TevResult<void> create_directory_tree(const std::filesystem::path& path);

// Creates the file, or truncates it, leaving it empty.
TevResult<void> write_empty_file(const std::filesystem::path& path);

}  // namespace tev

#endif  // TEV_CORE_FILE_PROBE_H
