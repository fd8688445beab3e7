/*
 * Gives direct access to an object's member vector and finds members by key: a linear scan up to
 * kScanLimit members, beyond that a linear-probing table of member positions built on first need
 * and kept at most half full.
 */
#include "core/merge/json_object.h"

namespace tev::merge {

Members& members(Value& object) {
  return object.get_ref<Value::object_t&>();
}

const Members& members(const Value& object) {
  return object.get_ref<const Value::object_t&>();
}

void append_member(Value& object, std::string_view key, Value value) {
  members(object).emplace_back(Text(key), std::move(value));
}

size_t MemberIndex::find(std::string_view key) const {
  if (members_->size() <= kScanLimit) {
    for (size_t i = 0; i < members_->size(); ++i)
      if ((*members_)[i].first == key) return i;
    return npos;
  }
  if (slots_.empty()) grow();
  size_t mask = slots_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(key) & mask;; at = (at + 1) & mask) {
    uint32_t slot = slots_[at];
    // An empty slot ends the probe; the half-full rule keeps at least one empty slot, so the loop
    // always ends.
    if (slot == 0) return npos;
    if ((*members_)[slot - 1].first == key) return slot - 1;
  }
}

size_t MemberIndex::find(std::string_view key, size_t hint) const {
  if (hint < members_->size() && (*members_)[hint].first == key) return hint;
  return find(key);
}

void MemberIndex::add(size_t position) {
  // No table exists yet: the next wide find builds one over all members, this one included.
  if (slots_.empty()) return;
  if (2 * (used_ + 1) > slots_.size()) {
    grow();
    return;
  }
  insert(position);
}

void MemberIndex::insert(size_t position) const {
  size_t mask = slots_.size() - 1;
  size_t at = std::hash<std::string_view>{}((*members_)[position].first) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<uint32_t>(position + 1);
  ++used_;
}

// Rebuilds the table over every member, at most half full.
void MemberIndex::grow() const {
  size_t size = 64;
  while (size < 2 * members_->size() + 2) size *= 2;
  slots_.assign(size, 0);
  used_ = 0;
  for (size_t i = 0; i < members_->size(); ++i) insert(i);
}

const Value* find_member(const Value& object, std::string_view key) {
  for (const auto& [name, value] : members(object))
    if (name == key) return &value;
  return nullptr;
}

}  // namespace tev::merge
