#ifndef TEV_CORE_JSON_WRITE_H
#define TEV_CORE_JSON_WRITE_H

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_call_value.h"
#include "core/json_teardown.h"

namespace tev::json {

// The value tree of every JSON document in the core: object members keep insertion
// order, numbers keep three kinds (unsigned, negative integer, float).
using Value = nlohmann::ordered_json;

}  // namespace tev::json

// Torn down without allocating (core/json_teardown.h).
template <>
inline void tev::json::Value::json_value::destroy(nlohmann::detail::value_t t) {
  tev::json::teardown::destroy<tev::json::Value>(*this, t);
}

namespace tev::json {

// The appending writers take the text they extend as `Text`: std::string, or the result
// text of a module function (tev::ResultText, core/result_text.h). Both are instantiated
// in json_write.cpp, so any other text type fails to link rather than compiling a third copy.

// The one compact writer of the project: no white space, members in stored order,
// minimal escapes, floats in the shortest round-trip text, NaN and infinities as null.
std::string write(const Value& value);
template <class Text>
void append(Text& out, const Value& value);
template <class Text>
void append(Text& out, const CallValue& value);

// A JSON string literal: escapes only '"', '\\' and control characters.
template <class Text>
void append_string(Text& out, std::string_view text);
std::string quote(std::string_view text);
// An object member's name with its punctuation: `"name":`, led by a comma unless it is the
// first member. Written in pieces, not a character at a time, as wide objects are hot.
template <class Text>
void append_member_name(Text& out, std::string_view name, bool first);

// An integer in decimal, "-" for negative values.
template <class Text>
void append_integer(Text& out, uint64_t value);
template <class Text>
void append_integer(Text& out, int64_t value);

// A finite float as "1.0", "0.25", "1e+16", "1.5e-7"; NaN and infinities as "null".
template <class Text>
void append_double(Text& out, double value);

}  // namespace tev::json

#endif  // TEV_CORE_JSON_WRITE_H
