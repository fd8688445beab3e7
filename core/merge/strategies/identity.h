#ifndef TEV_CORE_MERGE_STRATEGIES_IDENTITY_H
#define TEV_CORE_MERGE_STRATEGIES_IDENTITY_H

#include <string>
#include <string_view>

#include "core/call_storage.h"
#include "core/merge/sdl.h"
#include "core/merge/value.h"

namespace tev::merge::strategies {

// The identity text of an array item. Primitive-value rule: the item's own text (a
// string unquoted, anything else as compact JSON). Key rule with key K: the string or
// number held by member K of an object item, "unknown" for everything else.
std::string extract_identity(const Value& item, const IdentityRule& rule);

// False when an item has no identity of its own under a key rule, and so would share
// the identity "unknown" with every other such item.
bool every_item_identified(const Value& list, const IdentityRule& rule);

struct IdentityEntry {
  std::string_view identity;
  const Value* item;
};

// The items of one side by identity. A value that is not an array has no items. Views
// point into the items or into the index itself, which is therefore not copyable.
class IdentityIndex {
 public:
  IdentityIndex(const Value& list, const IdentityRule& rule);
  IdentityIndex(const IdentityIndex&) = delete;
  IdentityIndex& operator=(const IdentityIndex&) = delete;

  // The identity of each item, in array order.
  const CallVector<std::string_view>& identities() const { return identities_; }
  const CallVector<const Value*>& items() const { return items_; }
  // One entry per identity, holding the last item of that identity, in byte order.
  const CallVector<IdentityEntry>& entries() const { return entries_; }
  const Value* find(std::string_view identity) const;

 private:
  CallDeque<Text> storage_;  // texts that are not part of an item
  CallVector<std::string_view> identities_;
  CallVector<const Value*> items_;
  CallVector<IdentityEntry> entries_;
};

IdentityIndex index_by_identity(const Value& list, const IdentityRule& rule);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_IDENTITY_H
