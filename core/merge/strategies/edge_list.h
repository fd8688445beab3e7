#ifndef TEV_CORE_MERGE_STRATEGIES_EDGE_LIST_H
#define TEV_CORE_MERGE_STRATEGIES_EDGE_LIST_H

#include <string_view>

#include "core/merge/value.h"
#include "core/merge/conflict.h"
#include "core/merge/sdl.h"

namespace tev::merge::strategies {

// Edges merge as a set union by identity. The source and target keys name the ends of
// an edge for callers of the schema; they take no part in the merge.
StrategyResult merge_edge_list(std::string_view path, const Value& base, const Value& current,
                               const Value& proposed, const IdentityRule& rule,
                               std::string_view source_key, std::string_view target_key);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_EDGE_LIST_H
