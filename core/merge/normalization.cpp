/*
 * Completes a side's objects with the base members it lacks, recursively, while keeping the side's
 * own values wherever a key is present; side_lacks_members lets callers skip the copy when nothing
 * is missing.
 */
#include "core/merge/normalization.h"

#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

// Fills `side` in place; recursion follows the nesting of the documents.
void fill_missing(const Value& base, Value& side) {
  // Only object pairs are filled; a side that turned an object into another kind keeps its value.
  if (!base.is_object() || !side.is_object()) return;
  MemberIndex index(side);
  Members& side_members = members(side);
  const Members& base_members = members(base);
  for (size_t i = 0; i < base_members.size(); ++i) {
    const auto& [key, value] = base_members[i];
    size_t at = index.find(key, i);
    if (at == MemberIndex::npos)
      side_members.emplace_back(key, value);
    else
      fill_missing(value, side_members[at].second);
  }
}

}  // namespace

bool side_lacks_members(const Value& base, const Value& side) {
  if (!base.is_object() || !side.is_object()) return false;
  // Fewer members alone proves one is missing, without building an index.
  if (members(side).size() < members(base).size()) return true;
  MemberIndex index(side);
  const Members& base_members = members(base);
  for (size_t i = 0; i < base_members.size(); ++i) {
    size_t at = index.find(base_members[i].first, i);
    if (at == MemberIndex::npos || side_lacks_members(base_members[i].second, members(side)[at].second)) return true;
  }
  return false;
}

Value merge_missing(const Value& base, const Value& side) {
  Value out = side;
  fill_missing(base, out);
  return out;
}

}  // namespace tev::merge
