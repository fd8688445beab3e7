#ifndef TEV_CORE_SCHEMA_H
#define TEV_CORE_SCHEMA_H

#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/result.h"

namespace tev {

struct Commit;
struct Manifest;
struct ManifestOutline;

// The embedded JSON Schema documents (draft 2020-12). Each call builds a new document
// whose member order is part of the module's external interface.
json::Value commit_schema();
json::Value manifest_schema();

// Success, or the violations as lines "{instance path}: {message}" (never empty).
using ValidationResult = Result<void, std::vector<std::string>>;

// Validate the record's JSON form against its document, reporting every violation in
// the validator's order. The validators are compiled once per process.
ValidationResult validate_commit(const Commit& commit);
ValidationResult validate_manifest(const Manifest& manifest);
// The same verdict for the manifest the outline's text reads as.
ValidationResult validate_manifest(const ManifestOutline& outline);

}  // namespace tev

#endif  // TEV_CORE_SCHEMA_H
