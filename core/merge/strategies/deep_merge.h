#ifndef TEV_CORE_MERGE_STRATEGIES_DEEP_MERGE_H
#define TEV_CORE_MERGE_STRATEGIES_DEEP_MERGE_H

#include <string_view>

#include "core/merge/value.h"
#include "core/merge/conflict.h"

namespace tev::merge::strategies {

// Merges three objects member by member, recursing into members that are objects on all
// three sides. The result holds every key of any side, in byte order of the keys; a
// member missing on a side counts as null there. Values that are not all objects merge
// by the three-way rule, whose conflict is "structural_conflict" at `path` itself and
// "value_mismatch" for members. All conflicts are reported, depth first.
StrategyResult merge_deep(std::string_view path, const Value& base, const Value& current,
                          const Value& proposed);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_DEEP_MERGE_H
