#ifndef TEV_CORE_MERGE_STRATEGIES_ORDERED_UNIQUE_H
#define TEV_CORE_MERGE_STRATEGIES_ORDERED_UNIQUE_H

#include <string_view>

#include "core/merge/value.h"
#include "core/merge/conflict.h"
#include "core/merge/sdl.h"

namespace tev::merge::strategies {

// Base's identities in base's order, then those current added in current's order, then
// those only proposed added in proposed's order; each identity once, none removed. An
// identity holds current's item where current changed it, else proposed's where only
// proposed holds a different one. Values that are not arrays count as empty arrays.
StrategyResult merge_ordered_unique(std::string_view path, const Value& base, const Value& current,
                                    const Value& proposed, const IdentityRule& rule);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_ORDERED_UNIQUE_H
