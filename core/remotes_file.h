#ifndef TEV_CORE_REMOTES_FILE_H
#define TEV_CORE_REMOTES_FILE_H

#include <filesystem>
#include <map>
#include <string>

#include "core/error.h"

// The remotes table of a Mird working copy, root/.mird/remotes.toml: remote name to URL.
namespace tev::remotes_file {

using Table = std::map<std::string, std::string>;

std::filesystem::path path_for(const std::filesystem::path& root);

// Empty when the file is missing, unreadable, not TOML, or holds any non-string value.
Table read(const std::filesystem::path& root);

// One `name = "url"` line per remote in byte order of the names.
std::string serialize(const Table& table);

// Creates .mird when missing and replaces the file atomically.
TevResult<void> write(const std::filesystem::path& root, const Table& table);

}  // namespace tev::remotes_file

#endif  // TEV_CORE_REMOTES_FILE_H
