#include "core/merge/json_object.h"

namespace tev::merge {

Members& members(json::Value& object) {
  return object.get_ref<json::Value::object_t&>();
}

const Members& members(const json::Value& object) {
  return object.get_ref<const json::Value::object_t&>();
}

void append_member(json::Value& object, std::string key, json::Value value) {
  members(object).emplace_back(std::move(key), std::move(value));
}

MemberIndex::MemberIndex(const json::Value& object) : members_(&members(object)) {
  if (members_->size() <= kScanLimit) return;
  hashed_ = true;
  table_.reserve(members_->size());
  for (size_t i = 0; i < members_->size(); ++i) table_.emplace((*members_)[i].first, i);
}

size_t MemberIndex::find(std::string_view key) const {
  if (hashed_) {
    auto it = table_.find(key);
    return it == table_.end() ? npos : it->second;
  }
  for (size_t i = 0; i < members_->size(); ++i)
    if ((*members_)[i].first == key) return i;
  return npos;
}

void MemberIndex::add(std::string_view key, size_t position) {
  if (hashed_) table_.emplace(std::string(key), position);
}

const json::Value* find_member(const json::Value& object, std::string_view key) {
  for (const auto& [name, value] : members(object))
    if (name == key) return &value;
  return nullptr;
}

}  // namespace tev::merge
