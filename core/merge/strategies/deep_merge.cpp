/*
 * Merges objects member by member. merge_deep first checks that all three sides are objects, then
 * merge_objects walks the sorted union of keys, recursing where all three members are objects and
 * otherwise applying three_way_choice from the atomic strategy. One path buffer is extended and
 * cut back for each member, and conflicts collect in a single list shared by every level.
 */
#include "core/merge/strategies/deep_merge.h"

#include <algorithm>

#include "core/merge/json_object.h"
#include "core/merge/strategies/atomic.h"

namespace tev::merge::strategies {
namespace {

const Value kNull;

// A key absent from a side reads as the shared null kNull, so a removed member compares as a
// change to null.
const Value& member_or_null(const Value& object, const MemberIndex& index, std::string_view key) {
  size_t at = index.find(key);
  return at == MemberIndex::npos ? kNull : members(object)[at].second;
}

// Recursion depth follows the nesting of the documents, which their reader bounds.
void merge_objects(Text& path, const Value& base, const Value& current,
                   const Value& proposed, Value& out, Conflicts& conflicts) {
  // These views name keys inside the three sides; sort and unique leave each key once, in byte
  // order, whichever sides hold it.
  CallVector<std::string_view> keys;
  keys.reserve(members(base).size() + members(current).size() + members(proposed).size());
  for (const Value* side : {&base, &current, &proposed})
    for (const auto& member : members(*side)) keys.push_back(member.first);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  MemberIndex base_index(base), current_index(current), proposed_index(proposed);
  size_t length = path.size();
  for (std::string_view key : keys) {
    // With an empty path at the top level no dot is added: key "a" gives "a", and its member "b"
    // gives "a.b".
    if (length > 0) path += '.';
    path += key;
    const Value& b = member_or_null(base, base_index, key);
    const Value& c = member_or_null(current, current_index, key);
    const Value& p = member_or_null(proposed, proposed_index, key);
    if (b.is_object() && c.is_object() && p.is_object()) {
      Value merged = Value::object();
      size_t before = conflicts.size();
      merge_objects(path, b, c, p, merged, conflicts);
      // A nested merge that added conflicts contributes no member, since merge_deep then fails
      // anyway.
      if (conflicts.size() == before) append_member(out, key, std::move(merged));
    } else if (const Value* chosen = three_way_choice(b, c, p)) {
      append_member(out, key, *chosen);
    } else {
      conflicts.push_back(Conflict::value_mismatch(path, b, c, p));
    }
    path.resize(length);
  }
}

}  // namespace

StrategyResult merge_deep(std::string_view path, const Value& base, const Value& current,
                          const Value& proposed) {
  if (!(base.is_object() && current.is_object() && proposed.is_object())) {
    if (const Value* chosen = three_way_choice(base, current, proposed)) return Value(*chosen);
    return fail(Conflicts{Conflict::structural(path, base, current, proposed)});
  }
  Text member_path(path);
  Value out = Value::object();
  Conflicts conflicts;
  merge_objects(member_path, base, current, proposed, out, conflicts);
  if (!conflicts.empty()) return fail(std::move(conflicts));
  return out;
}

}  // namespace tev::merge::strategies
