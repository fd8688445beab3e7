#include "core/merge/normalization.h"

#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

// Fills `side` in place; recursion follows the nesting of the documents.
void fill_missing(const json::Value& base, json::Value& side) {
  if (!base.is_object() || !side.is_object()) return;
  MemberIndex index(side);
  Members& side_members = members(side);
  for (const auto& [key, value] : members(base)) {
    size_t at = index.find(key);
    if (at == MemberIndex::npos)
      side_members.emplace_back(key, value);
    else
      fill_missing(value, side_members[at].second);
  }
}

}  // namespace

bool side_lacks_members(const json::Value& base, const json::Value& side) {
  if (!base.is_object() || !side.is_object()) return false;
  if (members(side).size() < members(base).size()) return true;
  MemberIndex index(side);
  for (const auto& [key, value] : members(base)) {
    size_t at = index.find(key);
    if (at == MemberIndex::npos || side_lacks_members(value, members(side)[at].second)) return true;
  }
  return false;
}

json::Value merge_missing(const json::Value& base, const json::Value& side) {
  json::Value out = side;
  fill_missing(base, out);
  return out;
}

}  // namespace tev::merge
