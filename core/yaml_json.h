#ifndef TEV_CORE_YAML_JSON_H
#define TEV_CORE_YAML_JSON_H

#include <string>
#include <string_view>

#include "core/json_error.h"
#include "core/json_write.h"
#include "core/result.h"
#include "core/yaml_value.h"

// Free-form YAML values (manifest properties, references, metadata) in JSON. JSON carries
// no tags, no non-string keys, no NaN and no infinities, so writing maps them: a tagged
// value becomes {"!tag": value}, boolean and number keys become their text, NaN and
// infinities become null. Keys with no JSON text fail the whole write with
// "key must be a string" or "float key must be finite (got NaN or +/-inf)".

namespace tev::yaml {

// Appends the compact JSON text; nothing is appended when a key fails. Into std::string or
// tev::ResultText (core/result_text.h), the two texts instantiated in yaml_json.cpp.
template <class Text>
Result<void, json::JsonError> append_json(Text& out, const Value& value);

// Whether the value has a JSON form: the error of the first key that has no JSON text, in
// the order the writers meet the keys, or nothing.
Result<void, json::JsonError> check_json_form(const Value& value);

// The same content as a JSON tree. Two keys of one mapping with the same JSON text keep
// one member, in the first one's place, with the last one's value.
Result<json::Value, json::JsonError> to_json_value(const Value& value);

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_JSON_H
