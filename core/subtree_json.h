#ifndef TEV_CORE_SUBTREE_JSON_H
#define TEV_CORE_SUBTREE_JSON_H

#include "core/error.h"
#include "core/json_write.h"
#include "core/yaml_value.h"

namespace tev {

// A subtree selected from a local manifest, as JSON: written as YAML text and read back
// as JSON, so tagged values fail and scalar keys keep their YAML text ("null" included).
// Failures are ManifestValidation errors with the YAML library's message.
TevResult<json::Value> local_subtree_json(const yaml::Value& selected);

// A subtree selected from a remote manifest, converted directly: a tagged value becomes
// {"!tag": value}, a null or collection key fails with the JSON writer's message
// (TevError::Other).
TevResult<json::Value> remote_subtree_json(const yaml::Value& selected);

}  // namespace tev

#endif  // TEV_CORE_SUBTREE_JSON_H
