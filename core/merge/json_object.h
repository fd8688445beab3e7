#ifndef TEV_CORE_MERGE_JSON_OBJECT_H
#define TEV_CORE_MERGE_JSON_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/call_storage.h"
#include "core/merge/value.h"

namespace tev::merge {

// The members of an object as the vector they are stored in. The object type's own
// find and insert scan every member, so wide objects are reached through these instead.
using Members = Value::object_t::Container;
Members& members(Value& object);
const Members& members(const Value& object);

// Appends a member whose key the caller knows to be absent, without the scan.
void append_member(Value& object, std::string_view key, Value value);

// Hashes texts and views alike, so look-ups need no copy of the key.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// A table by text for one call's work, in the call's storage.
template <class T>
using TextTable = CallHashMap<Text, T, TextHash>;

// Finds members of one object by key: a scan for narrow objects, an open-addressing
// table of member positions for wide ones, built on the first look-up that needs it.
// Keys are read from the object itself, so the index stays valid while members are
// only appended (through add()) or have their values replaced, even when the member
// vector moves.
class MemberIndex {
 public:
  explicit MemberIndex(const Value& object) : members_(&members(object)) {}

  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find(std::string_view key) const;
  // Tries `hint` first: objects derived from one another mostly keep their members' places.
  size_t find(std::string_view key, size_t hint) const;
  void add(size_t position);

 private:
  static constexpr size_t kScanLimit = 16;
  void insert(size_t position) const;
  void grow() const;

  const Members* members_;
  mutable CallVector<uint32_t> slots_;  // position + 1; 0 is empty
  mutable size_t used_ = 0;
};

// A member's value, or nullptr; fine for objects that are searched once.
const Value* find_member(const Value& object, std::string_view key);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_JSON_OBJECT_H
