#ifndef TEV_CORE_COMMIT_JSON_H
#define TEV_CORE_COMMIT_JSON_H

#include <string>
#include <string_view>
#include <vector>

#include "core/commit.h"
#include "core/json_error.h"
#include "core/json_write.h"
#include "core/result.h"

namespace tev {

// The JSON form of a change: "path", "operation", then "old_value" and "new_value" only
// when present.
json::Value to_json_value(const Change& change);
std::string to_json(const Change& change);

// The JSON form of a commit: "id", "parent" (null when absent), "timestamp" (RFC 3339,
// "Z"), "author", "signature" (only when present), "message", "manifest_hash", "changes".
json::Value to_json_value(const Commit& commit);
std::string to_json(const Commit& commit);

// Reads one commit: an object (members in any order, unknown ones skipped; "parent" and
// "signature" may be null or missing, "changes" missing but not null) or the positional
// array of the eight members, which may stop after the seventh. The timestamp is RFC 3339
// by the relaxed date-time rule, converted to UTC.
Result<Commit, json::JsonError> commit_from_json(std::string_view text);

// Reads a JSON array of changes, each an object or a positional array of two to four
// values; "operation" is one of the four JSON names, or an object holding only that name
// with the value null.
Result<std::vector<Change>, json::JsonError> changes_from_json(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_COMMIT_JSON_H
