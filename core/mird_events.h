#ifndef TEV_CORE_MIRD_EVENTS_H
#define TEV_CORE_MIRD_EVENTS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_write.h"
#include "core/result.h"

// Readers of the Mird tool's JSON-lines events ({"tagName": …, "data": …} per line).
// They return plain error texts; each caller wraps them in its own error.
namespace tev {

// Parses one line with the project's JSON reader, whose nesting limit keeps hostile
// output from exhausting the stack; the error reads "{description} at line 1 column {n}".
Result<json::Value, std::string> parse_json_line(std::string_view line);

// The "data" of the one event tagged `tag`. Blank lines and values that are not such
// events are passed over; a line that is not JSON fails wherever it stands.
Result<json::Value, std::string> parse_mird_event_data(std::string_view output, std::string_view tag);

// The member's value when it is a non-empty string.
Result<std::string, std::string> event_string(const json::Value& data, std::string_view member);

// Exactly 2 * `bytes` hexadecimal digits (either case).
Result<void, std::string> validate_lower_hex(std::string_view value, size_t bytes, std::string_view description);

}  // namespace tev

#endif  // TEV_CORE_MIRD_EVENTS_H
