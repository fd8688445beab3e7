#ifndef TEV_CORE_MERGE_STRATEGIES_SET_UNION_H
#define TEV_CORE_MERGE_STRATEGIES_SET_UNION_H

#include <string_view>

#include "core/merge/value.h"
#include "core/merge/conflict.h"
#include "core/merge/sdl.h"

namespace tev::merge::strategies {

// Every identity of any side once, in byte order of the identity texts, holding
// current's item where current has the identity, else proposed's, else base's. No
// identity is ever removed. Values that are not arrays count as empty arrays.
StrategyResult merge_set_union(std::string_view path, const Value& base, const Value& current,
                               const Value& proposed, const IdentityRule& rule);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_SET_UNION_H
