#ifndef TEV_CORE_JSON_WRITE_H
#define TEV_CORE_JSON_WRITE_H

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_call_value.h"

namespace tev::json {

// The value tree of every JSON document in the core: object members keep insertion
// order, numbers keep three kinds (unsigned, negative integer, float).
using Value = nlohmann::ordered_json;

// The one compact writer of the project: no white space, members in stored order,
// minimal escapes, floats in the shortest round-trip text, NaN and infinities as null.
std::string write(const Value& value);
void append(std::string& out, const Value& value);
void append(std::string& out, const CallValue& value);

// A JSON string literal: escapes only '"', '\\' and control characters.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);
// An object member's name with its punctuation: `"name":`, led by a comma unless it is the
// first member. Written in pieces, not a character at a time, as wide objects are hot.
void append_member_name(std::string& out, std::string_view name, bool first);

// An integer in decimal, "-" for negative values.
void append_integer(std::string& out, uint64_t value);
void append_integer(std::string& out, int64_t value);

// A finite float as "1.0", "0.25", "1e+16", "1.5e-7"; NaN and infinities as "null".
void append_double(std::string& out, double value);

}  // namespace tev::json

#endif  // TEV_CORE_JSON_WRITE_H
