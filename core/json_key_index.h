#ifndef TEV_CORE_JSON_KEY_INDEX_H
#define TEV_CORE_JSON_KEY_INDEX_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/call_arena.h"

namespace tev::json {

// Finds repeated keys among the members of one object in constant time per key, wherever
// the caller keeps the keys: `key_of(i)` gives the i-th key as a string_view. A slot holds
// the key's hash tag (high half) and the member's index plus one (low half), so probing
// rarely touches the keys; the slots filled for one object are emptied when the next one
// starts, whatever the size of the table. Its tables come from the call allocator, as a
// reader lives within one call.
class KeyIndex {
 public:
  void reset() {
    for (size_t s : used_) slots_[s] = 0;
    used_.clear();
    count_ = 0;
  }

  // The index of an earlier key equal to key n; n after recording key n when there is
  // none. Keys before n are distinct.
  template <class KeyOf>
  size_t find_or_add(const KeyOf& key_of, size_t n) {
    if (2 * (n + 1) > slots_.size()) grow(key_of, n + 1);
    for (; count_ < n; ++count_) place(key_of(count_), count_);
    const std::string_view key = key_of(n);
    const size_t hash = std::hash<std::string_view>{}(key);
    const uint64_t tag = hash >> 32;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      uint64_t slot = slots_[s];
      if (slot == 0) {
        fill(s, tag, n);
        ++count_;
        return n;
      }
      size_t index = static_cast<uint32_t>(slot) - 1;
      if ((slot >> 32) == tag && key_of(index) == key) return index;
    }
  }

 private:
  void fill(size_t s, uint64_t tag, size_t index) {
    slots_[s] = (tag << 32) | static_cast<uint32_t>(index + 1);
    used_.push_back(s);
  }

  void place(std::string_view key, size_t index) {
    const size_t hash = std::hash<std::string_view>{}(key);
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    fill(s, hash >> 32, index);
  }

  template <class KeyOf>
  void grow(const KeyOf& key_of, size_t needed) {
    size_t size = 64;
    while (size < 2 * needed) size *= 2;
    slots_.assign(size, 0);
    used_.clear();
    for (size_t i = 0; i < count_; ++i) place(key_of(i), i);
  }

  std::vector<uint64_t, CallAllocator<uint64_t>> slots_;
  std::vector<size_t, CallAllocator<size_t>> used_;
  size_t count_ = 0;
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_KEY_INDEX_H
