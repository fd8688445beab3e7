#ifndef TEV_CORE_MERGE_NORMALIZATION_H
#define TEV_CORE_MERGE_NORMALIZATION_H

#include "core/merge/value.h"

namespace tev::merge {

// The side completed from base: object members that the side omits are taken from base
// (appended after the side's own members), recursively through objects both hold.
// Arrays are taken from the side unchanged, and a member holding null counts as present.
// So a side that omits a member leaves it unchanged rather than removing it.
Value merge_missing(const Value& base, const Value& side);

// False when merge_missing would return an exact copy of the side, which callers can
// then use as it is.
bool side_lacks_members(const Value& base, const Value& side);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_NORMALIZATION_H
