#ifndef TEV_CORE_JSON_CALL_VALUE_H
#define TEV_CORE_JSON_CALL_VALUE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/call_storage.h"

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

// Empties the containers of `value` from the innermost out, leaving it an empty container
// (or the scalar it was). nlohmann's destructor takes a container that still holds members
// apart through a std::vector of its own, with the default allocator and as long as the
// widest level, so on the heap even inside a call scope; a released value gives it nothing
// to hold. For a call's large values (its documents and results), just before they are
// destroyed. Recursion follows the nesting of the value.
inline void release(CallValue& value) noexcept {
  if (value.is_array()) {
    auto& items = value.get_ref<CallValue::array_t&>();
    for (CallValue& item : items) release(item);
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<CallValue::object_t&>();
    for (auto& member : members) release(member.second);
    members.clear();
  }
}

}  // namespace tev::json

#endif  // TEV_CORE_JSON_CALL_VALUE_H
