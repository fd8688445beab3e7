/*
 * Finds identities on which current and proposed disagree while neither matches base. It walks
 * current's sorted entries with cursors into base and proposed that only move forward.
 */
#include "core/merge/strategies/identity_conflicts.h"

#include "core/merge/json_equal.h"

namespace tev::merge::strategies {

Conflicts identity_conflicts(std::string_view path, const IdentityIndex& base, const IdentityIndex& current,
                             const IdentityIndex& proposed) {
  Conflicts conflicts;
  // The indexes are sorted by identity: one merge-join finds each identity's other items.
  const CallVector<IdentityEntry>& base_entries = base.entries();
  const CallVector<IdentityEntry>& proposed_entries = proposed.entries();
  size_t b = 0, p = 0;
  for (const IdentityEntry& entry : current.entries()) {
    while (p < proposed_entries.size() && proposed_entries[p].identity < entry.identity) ++p;
    if (p == proposed_entries.size() || proposed_entries[p].identity != entry.identity) continue;
    const Value* ci = entry.item;
    const Value* pi = proposed_entries[p].item;
    // Equal items agree, and an item equal to base's means that side left it unchanged; for
    // example base n:1, current n:2, proposed n:1 is no conflict.
    if (json_equal(*ci, *pi)) continue;
    while (b < base_entries.size() && base_entries[b].identity < entry.identity) ++b;
    const Value* bi =
        b < base_entries.size() && base_entries[b].identity == entry.identity ? base_entries[b].item : nullptr;
    if (bi && (json_equal(*bi, *ci) || json_equal(*bi, *pi))) continue;
    Text at(path);
    at += '[';
    at += entry.identity;
    at += ']';
    // When base has no item for this identity, the conflict records null as the base value.
    conflicts.push_back(Conflict::value_mismatch(at, bi ? *bi : Value(), *ci, *pi));
  }
  return conflicts;
}

}  // namespace tev::merge::strategies
