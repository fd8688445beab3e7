#ifndef TEV_CORE_COMMIT_JSON_H
#define TEV_CORE_COMMIT_JSON_H

#include <string>

#include "core/commit.h"
#include "core/json_write.h"

namespace tev {

// The JSON form of a change: "path", "operation", then "old_value" and "new_value" only
// when present.
json::Value to_json_value(const Change& change);
std::string to_json(const Change& change);

// The JSON form of a commit: "id", "parent" (null when absent), "timestamp" (RFC 3339,
// "Z"), "author", "signature" (only when present), "message", "manifest_hash", "changes".
json::Value to_json_value(const Commit& commit);
std::string to_json(const Commit& commit);

}  // namespace tev

#endif  // TEV_CORE_COMMIT_JSON_H
