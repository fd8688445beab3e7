/*
 * Converts a selected YAML subtree to JSON in two ways. The local path writes YAML text and
 * re-reads it, with failures reported as manifest validation errors. The remote path converts the
 * value directly, with failures reported as other errors.
 */
#include "core/subtree_json.h"

#include "core/yaml_json.h"
#include "core/yaml_json_read.h"
#include "core/yaml_write.h"

namespace tev {

TevResult<json::Value> local_subtree_json(const yaml::Value& selected) {
  auto text = yaml::write(selected);
  if (!text) return fail(TevError::manifest_validation(text.error().message));
  auto value = yaml::read_json_value(*text);
  if (!value) return fail(TevError::manifest_validation(value.error().message));
  return std::move(value).value();
}

TevResult<json::Value> remote_subtree_json(const yaml::Value& selected) {
  auto value = yaml::to_json_value(selected);
  if (!value) return fail(TevError::other(value.error().text()));
  return std::move(value).value();
}

}  // namespace tev
