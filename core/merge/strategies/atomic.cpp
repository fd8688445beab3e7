/*
 * Applies the three-way rule to whole values: three_way_choice returns a pointer to the surviving
 * input, and merge_atomic either copies it or reports the mismatch.
 */
#include "core/merge/strategies/atomic.h"

#include "core/merge/json_equal.h"

namespace tev::merge::strategies {

const Value* three_way_choice(const Value& base, const Value& current,
                                    const Value& proposed) {
  bool current_kept = json_equal(current, base);
  bool proposed_kept = json_equal(proposed, base);
  // For example, base 1, current 2, proposed 1 keeps current's 2, and both sides changing to 3
  // keeps current's equal 3.
  if (current_kept && proposed_kept) return &base;
  if (proposed_kept) return &current;
  if (current_kept) return &proposed;
  if (json_equal(current, proposed)) return &current;
  return nullptr;
}

StrategyResult merge_atomic(std::string_view path, const Value& base, const Value& current,
                            const Value& proposed) {
  if (const Value* chosen = three_way_choice(base, current, proposed)) return Value(*chosen);
  return fail(Conflicts{Conflict::value_mismatch(path, base, current, proposed)});
}

}  // namespace tev::merge::strategies
