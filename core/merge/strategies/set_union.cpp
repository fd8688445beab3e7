/*
 * Merges lists as the union of identities once identity_conflicts finds none. The three sorted
 * entry lists are walked together, and each round takes the lowest identity among the sides'
 * heads.
 */
#include "core/merge/strategies/set_union.h"

#include <algorithm>

#include "core/merge/strategies/identity.h"
#include "core/merge/strategies/identity_conflicts.h"

namespace tev::merge::strategies {

StrategyResult merge_set_union(std::string_view path, const Value& base, const Value& current,
                               const Value& proposed, const IdentityRule& rule) {
  const IdentityIndex base_index = index_by_identity(base, rule);
  const IdentityIndex current_index = index_by_identity(current, rule);
  const IdentityIndex proposed_index = index_by_identity(proposed, rule);
  Conflicts conflicts = identity_conflicts(path, base_index, current_index, proposed_index);
  if (!conflicts.empty()) return fail(std::move(conflicts));

  // A merge-join of the three sorted indexes; the first side in preference order that
  // holds an identity supplies its item.
  const CallVector<IdentityEntry>* sides[] = {&current_index.entries(), &proposed_index.entries(),
                                              &base_index.entries()};
  size_t next[] = {0, 0, 0};
  Value out = Value::array();
  // The result has at least as many items as the largest side, so that size is reserved.
  out.get_ref<Value::array_t&>().reserve(
      std::max({sides[0]->size(), sides[1]->size(), sides[2]->size()}));
  while (true) {
    const std::string_view* lowest = nullptr;
    for (int s = 0; s < 3; ++s)
      if (next[s] < sides[s]->size() && (!lowest || (*sides[s])[next[s]].identity < *lowest))
        lowest = &(*sides[s])[next[s]].identity;
    if (!lowest) break;
    std::string_view identity = *lowest;
    const Value* chosen = nullptr;
    // Each side has at most one entry per identity, so every side holding it advances exactly
    // once. For example, heads current a, proposed a, base b yield current's a and leave base at
    // b.
    for (int s = 0; s < 3; ++s) {
      if (next[s] < sides[s]->size() && (*sides[s])[next[s]].identity == identity) {
        if (!chosen) chosen = (*sides[s])[next[s]].item;
        ++next[s];
      }
    }
    // chosen is always set here, because lowest came from a side whose head matches the identity.
    out.push_back(*chosen);
  }
  return out;
}

}  // namespace tev::merge::strategies
