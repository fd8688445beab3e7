#ifndef TEV_CORE_MERGE_STRATEGIES_ATOMIC_H
#define TEV_CORE_MERGE_STRATEGIES_ATOMIC_H

#include <string_view>

#include "core/merge/value.h"
#include "core/merge/conflict.h"

namespace tev::merge::strategies {

// The three-way rule on whole values: a side that alone changed the value wins, equal
// changes agree, and different changes are one "value_mismatch" at `path`.
StrategyResult merge_atomic(std::string_view path, const Value& base, const Value& current,
                            const Value& proposed);

// The three-way rule's decision, shared with the deep merge: the value chosen, or
// nullptr when both sides changed it differently.
const Value* three_way_choice(const Value& base, const Value& current,
                                    const Value& proposed);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_ATOMIC_H
