#ifndef TEV_CORE_JSON_CALL_VALUE_H
#define TEV_CORE_JSON_CALL_VALUE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/call_storage.h"
#include "core/json_teardown.h"

namespace tev::json {

// A text whose bytes come from the call allocator.
using CallText = CallString;

// A JSON value of the same shape as `Value` (members in insertion order, three kinds of
// number) whose every part, members, items and texts, comes from the call allocator
// (core/call_arena.h): inside a call scope a whole document lives in the thread's kept
// region. For work that begins and ends within one call, such as a merge; a value of
// this type never leaves the call that made it.
using CallValue = nlohmann::basic_json<nlohmann::ordered_map, std::vector, CallText, bool, std::int64_t,
                                       std::uint64_t, double, CallAllocator>;

}  // namespace tev::json

// Torn down without allocating (core/json_teardown.h).
template <>
inline void tev::json::CallValue::json_value::destroy(nlohmann::detail::value_t t) {
  tev::json::teardown::destroy<tev::json::CallValue>(*this, t);
}

#endif  // TEV_CORE_JSON_CALL_VALUE_H
