#ifndef TEV_CORE_YAML_JSON_READ_H
#define TEV_CORE_YAML_JSON_READ_H

#include <string_view>

#include "core/json_write.h"
#include "core/result.h"
#include "core/yaml_read.h"

namespace tev::yaml {

// Reads one YAML document straight into a JSON tree, under the reader's nesting and
// alias limits. Scalars resolve as in any YAML value; mapping keys are taken as the text
// they are written with (the key 1 becomes "1", null becomes "null"), and a later equal
// key replaces the earlier value in its place. JSON has no tags: a tagged node, and a
// key that is a collection, fail with a type error.
Result<json::Value, ReadError> read_json_value(std::string_view text);

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_JSON_READ_H
