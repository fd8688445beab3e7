/*
 * Merges edge lists exactly as merge_set_union does under the same identity rule; the source and
 * target key arguments are ignored.
 */
#include "core/merge/strategies/edge_list.h"

#include "core/merge/strategies/set_union.h"

namespace tev::merge::strategies {

StrategyResult merge_edge_list(std::string_view path, const Value& base, const Value& current,
                               const Value& proposed, const IdentityRule& rule,
                               std::string_view /*source_key*/, std::string_view /*target_key*/) {
  return merge_set_union(path, base, current, proposed, rule);
}

}  // namespace tev::merge::strategies
