#ifndef TEV_CORE_JSON_SCHEMA_H
#define TEV_CORE_JSON_SCHEMA_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/function_ref.h"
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

// A JSON value as the validator reads it, whatever holds it: a tree, or a record whose
// members are read in place where copying it into a tree would cost more than the
// validation itself. Members and elements are handed to callbacks, in their order.
class Instance {
 public:
  using ValueVisit = FunctionRef<void(const Instance& value)>;
  // Returns false to stop the walk.
  using MemberVisit = FunctionRef<bool(std::string_view name, const Instance& value)>;

  virtual ~Instance() = default;
  virtual Value::value_t type() const = 0;
  // A float's value (for "integer"); unused for other types.
  virtual double float_value() const { return 0; }
  // The text of a string; nothing for other types.
  virtual std::optional<std::string_view> string() const { return std::nullopt; }
  virtual void members(MemberVisit visit) const;
  // Visits the member of that name and returns true, or returns false when there is none.
  virtual bool member(std::string_view name, ValueVisit visit) const;
  virtual void elements(ValueVisit visit) const;
  // The same value as a tree, for messages and comparisons with the schema's values.
  virtual Value tree() const = 0;
};

// An object's members in a fixed order: the tree and the search by name follow members().
class ObjectInstance : public Instance {
 public:
  Value::value_t type() const override { return Value::value_t::object; }
  Value tree() const override;
};

// A tree seen as an instance; the tree must outlive it.
class TreeInstance final : public Instance {
 public:
  explicit TreeInstance(const Value& value) : value_(value) {}
  Value::value_t type() const override;
  double float_value() const override;
  std::optional<std::string_view> string() const override;
  void members(MemberVisit visit) const override;
  bool member(std::string_view name, ValueVisit visit) const override;
  void elements(ValueVisit visit) const override;
  Value tree() const override;

 private:
  const Value& value_;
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
  std::vector<SchemaError> validate(const Instance& instance) const;

 private:
  struct Compiled;
  explicit SchemaValidator(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_SCHEMA_H
