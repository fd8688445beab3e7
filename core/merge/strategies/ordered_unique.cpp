#include "core/merge/strategies/ordered_unique.h"

#include "core/call_storage.h"
#include "core/merge/json_equal.h"
#include "core/merge/strategies/identity.h"
#include "core/merge/strategies/identity_conflicts.h"

namespace tev::merge::strategies {

StrategyResult merge_ordered_unique(std::string_view path, const Value& base, const Value& current,
                                    const Value& proposed, const IdentityRule& rule) {
  const IdentityIndex base_index = index_by_identity(base, rule);
  const IdentityIndex current_index = index_by_identity(current, rule);
  const IdentityIndex proposed_index = index_by_identity(proposed, rule);
  Conflicts conflicts = identity_conflicts(path, base_index, current_index, proposed_index);
  if (!conflicts.empty()) return fail(std::move(conflicts));

  // The slot of each identity in the result, so later versions land where it was placed.
  CallHashMap<std::string_view, size_t, std::hash<std::string_view>> slot;
  CallVector<const Value*> result;
  auto place = [&](std::string_view identity, const Value* item) {
    if (slot.emplace(identity, result.size()).second) result.push_back(item);
  };
  for (size_t i = 0; i < base_index.items().size(); ++i)
    place(base_index.identities()[i], base_index.items()[i]);
  for (size_t i = 0; i < current_index.items().size(); ++i)
    if (!base_index.find(current_index.identities()[i]))
      place(current_index.identities()[i], current_index.items()[i]);
  for (size_t i = 0; i < proposed_index.items().size(); ++i) {
    std::string_view identity = proposed_index.identities()[i];
    if (!base_index.find(identity) && !current_index.find(identity)) place(identity, proposed_index.items()[i]);
  }

  // Base may repeat an identity; every base position then updates the one slot its
  // identity was placed in, never a slot that belongs to another identity.
  for (size_t i = 0; i < base_index.items().size(); ++i) {
    std::string_view identity = base_index.identities()[i];
    const Value*& entry = result[slot.at(identity)];
    const Value* ci = current_index.find(identity);
    if (ci && !json_equal(*ci, *base_index.items()[i])) entry = ci;
    const Value* pi = proposed_index.find(identity);
    if (pi && !ci && !json_equal(*pi, *entry)) entry = pi;
  }

  Value out = Value::array();
  out.get_ref<Value::array_t&>().reserve(result.size());
  for (const Value* item : result) out.push_back(*item);
  return out;
}

}  // namespace tev::merge::strategies
