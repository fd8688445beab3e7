/*
 * Gives array items identity texts and indexes one side's items by them. identity_view produces
 * each text as a view, extract_identity copies one out, and IdentityIndex keeps every item's
 * identity in array order plus one sorted entry per identity for binary search. Texts that are not
 * part of an item are kept in the index's storage, so the views stay tied to both the index and
 * the list.
 */
#include "core/merge/strategies/identity.h"

#include <algorithm>

#include "core/merge/json_object.h"
#include "core/merge/value_text.h"

namespace tev::merge::strategies {
namespace {

constexpr std::string_view kUnknown = "unknown";

// The member that names an object item under a key rule: a string or a number.
const Value* key_identity(const Value& item, std::string_view key) {
  // Non-object items, missing members and members of other types all fall back to kUnknown in
  // identity_view.
  if (!item.is_object()) return nullptr;
  const Value* member = find_member(item, key);
  return member && (member->is_string() || member->is_number()) ? member : nullptr;
}

// Scalars name themselves without being written out: strings are viewed in place and
// only numbers and containers produce a new text, written in `scratch` and kept in
// `storage`.
std::string_view identity_view(const Value& item, const IdentityRule& rule, CallDeque<Text>& storage,
                               std::string& scratch) {
  if (!rule.is_key()) {
    if (item.is_string()) return item.get_ref<const Text&>();
    if (item.is_null()) return "null";
    if (item.is_boolean()) return item.get<bool>() ? "true" : "false";
    // value_text writes numbers and containers into scratch, which the next call overwrites, so
    // the text is copied into storage and the view points at that copy.
    return storage.emplace_back(value_text(item, scratch));
  }
  const Value* member = key_identity(item, rule.key);
  if (!member) return kUnknown;
  if (member->is_string()) return member->get_ref<const Text&>();
  return storage.emplace_back(value_text(*member, scratch));
}

}  // namespace

std::string extract_identity(const Value& item, const IdentityRule& rule) {
  CallDeque<Text> storage;
  std::string scratch;
  return std::string(identity_view(item, rule, storage, scratch));
}

bool every_item_identified(const Value& list, const IdentityRule& rule) {
  // Only the key rule can leave an item unnamed, and a non-array has no items to check.
  if (!rule.is_key() || !list.is_array()) return true;
  return std::all_of(list.begin(), list.end(),
                     [&](const Value& item) { return key_identity(item, rule.key) != nullptr; });
}

IdentityIndex::IdentityIndex(const Value& list, const IdentityRule& rule) {
  if (!list.is_array()) return;
  identities_.reserve(list.size());
  items_.reserve(list.size());
  std::string scratch;
  for (const Value& item : list) {
    identities_.push_back(identity_view(item, rule, storage_, scratch));
    items_.push_back(&item);
  }
  entries_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) entries_.push_back({identities_[i], items_[i]});
  auto by_identity = [](const IdentityEntry& a, const IdentityEntry& b) { return a.identity < b.identity; };
  // The stable sort keeps entries with the same identity in array order, so the pass below keeps
  // the last one: items a1, b, a2 sort to a1, a2, b and leave a2, b.
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_identity))
    std::stable_sort(entries_.begin(), entries_.end(), by_identity);
  // The last item of an identity replaces the ones before it.
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].identity == entries_[i].identity) continue;
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
}

// lower_bound relies on entries_ being sorted with one entry per identity, as the constructor
// leaves it; an absent identity gives nullptr.
const Value* IdentityIndex::find(std::string_view identity) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), identity,
                             [](const IdentityEntry& entry, std::string_view id) { return entry.identity < id; });
  return it != entries_.end() && it->identity == identity ? it->item : nullptr;
}

IdentityIndex index_by_identity(const Value& list, const IdentityRule& rule) {
  return IdentityIndex(list, rule);
}

}  // namespace tev::merge::strategies
