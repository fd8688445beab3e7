#ifndef TEV_CORE_MIRD_OUTPUT_H
#define TEV_CORE_MIRD_OUTPUT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vcs.h"

// Readers of the Mird tool's text output. Pure functions of the (trimmed) output.
namespace tev::mird_output {

// The new revision's signature from "revision commit": the first line beginning with
// "Signature :" or "Signature:" (lines untrimmed), else the first word after a first
// line "Created revision ", else the whole output.
std::string commit_signature(std::string_view output);

// The text after the first "Signature :"/"Signature:" label among the trimmed lines.
std::optional<std::string> history_signature(std::string_view output);

// The entries of a "history" listing in the tool's order; the parent is always absent.
std::vector<CommitInfo> history(std::string_view output);

// The names listed under "Local branches", without the current branch's "* ".
std::vector<std::string> local_branches(std::string_view output);

// The signature after "Created revert revision ", else the whole output.
std::string revert_signature(std::string_view output);

// A file's metadata from "file metadata get": absent for empty output or "null";
// otherwise a JSON object's members (or an empty map for other JSON), or key=value /
// key: value lines.
std::optional<FileMetadata> file_metadata(std::string_view output);

}  // namespace tev::mird_output

#endif  // TEV_CORE_MIRD_OUTPUT_H
