#ifndef TEV_CORE_JSON_SCHEMA_H
#define TEV_CORE_JSON_SCHEMA_H

#include <memory>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/result.h"

namespace tev::json {

// One violation: where in the instance (a JSON Pointer, "" for the instance itself) and why.
struct SchemaError {
  std::string instance_path;
  std::string message;

  // "{instance path}: {message}"
  std::string line() const;
  bool operator==(const SchemaError&) const = default;
};

// A JSON Schema (draft 2020-12) compiled for repeated validation. It covers the keywords
// the embedded documents use: "type" (one name or several), "required", "properties",
// "additionalProperties" (true or a schema), "items", "$ref" to a JSON Pointer inside the
// same document, "pattern", "enum", "minLength", "minimum"; "format" and the annotation
// keywords are accepted and never asserted. Any other keyword of the draft is refused at
// compilation rather than silently ignored. Patterns run on RE2: linear time, and "$"
// matches only at the very end of the text.
class SchemaValidator {
 public:
  // The error is the reason the document is not a schema this validator can apply.
  static Result<SchemaValidator, std::string> compile(const Value& document);

  SchemaValidator(SchemaValidator&&) noexcept;
  SchemaValidator& operator=(SchemaValidator&&) noexcept;
  ~SchemaValidator();

  // Every violation, in evaluation order: keywords in the order each schema object lists
  // them, "required" in list order, "properties" in schema order, "additionalProperties"
  // in the instance's member order, "items" by index, "$ref" in place. Safe to call from
  // several threads at once.
  std::vector<SchemaError> validate(const Value& instance) const;

 private:
  struct Compiled;
  explicit SchemaValidator(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_SCHEMA_H
