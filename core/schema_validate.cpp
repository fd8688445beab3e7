#include <utility>

#include "core/commit.h"
#include "core/commit_json.h"
#include "core/json_schema.h"
#include "core/manifest.h"
#include "core/manifest_instance.h"
#include "core/schema.h"

namespace tev {
namespace {

using CompiledSchema = Result<json::SchemaValidator, std::string>;

// The documents never change, so each is compiled on first use and shared from then on.
const CompiledSchema& commit_validator() {
  static const CompiledSchema compiled = json::SchemaValidator::compile(commit_schema());
  return compiled;
}

const CompiledSchema& manifest_validator() {
  static const CompiledSchema compiled = json::SchemaValidator::compile(manifest_schema());
  return compiled;
}

ValidationResult run(const CompiledSchema& validator, const json::Instance& value) {
  if (!validator.ok()) return fail(std::vector<std::string>{"schema compilation error: " + validator.error()});
  std::vector<json::SchemaError> errors = validator->validate(value);
  if (errors.empty()) return {};
  std::vector<std::string> lines;
  lines.reserve(errors.size());
  for (const json::SchemaError& error : errors) lines.push_back(error.line());
  return fail(std::move(lines));
}

}  // namespace

ValidationResult validate_commit(const Commit& commit) {
  json::Value value = to_json_value(commit);
  return run(commit_validator(), json::TreeInstance(value));
}

// The manifest is validated in place rather than through its JSON tree, which would copy
// every member and string before the validator reads a few of them.
ValidationResult validate_manifest(const Manifest& manifest) {
  if (auto error = json_form_error(manifest))
    return fail(std::vector<std::string>{"manifest serialization error: " + error->text()});
  return run(manifest_validator(), ManifestInstance(manifest));
}

// Free-form values read from JSON text always have a JSON form: their keys are strings.
ValidationResult validate_manifest(const ManifestOutline& outline) {
  return run(manifest_validator(), ManifestInstance(outline));
}

}  // namespace tev
