#ifndef TEV_CORE_MERGE_JSON_EQUAL_H
#define TEV_CORE_MERGE_JSON_EQUAL_H

#include "core/merge/value.h"

namespace tev::merge {

// Structural equality on which every merge decision rests: an integer never equals a
// floating-point number (1 and 1.0 differ), integers compare by value, floats
// numerically, strings byte for byte, arrays in order, and objects by their key sets
// whatever the member order.
bool json_equal(const Value& a, const Value& b);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_JSON_EQUAL_H
