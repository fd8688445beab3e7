#ifndef TEV_CORE_SORTED_MAP_H
#define TEV_CORE_SORTED_MAP_H

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/call_arena.h"

namespace tev {

// Entries with string keys in ascending order of the keys' bytes (compared as unsigned
// chars, as std::string compares), one per key, held in one vector: a map of any size is
// one allocation, walked in memory order and freed without visiting nodes. Lookups take
// string_view. A single insert moves the entries behind it, so a whole map is built from
// its entries at once (`from_entries`). The vector takes the call allocator: a map built
// inside a call scope lives in the thread's kept storage (core/call_arena.h).
template <class V>
class SortedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using Entries = std::vector<value_type, CallAllocator<value_type>>;
  using iterator = typename Entries::iterator;
  using const_iterator = typename Entries::const_iterator;

  // A growing vector moves its entries; copying them instead would double the work.
  static_assert(std::is_nothrow_move_constructible_v<value_type>);

  SortedMap() = default;
  // A repeated key keeps its last value.
  SortedMap(std::initializer_list<value_type> entries) : SortedMap(from_entries(Entries(entries))) {}

  // The entries in any order; a repeated key keeps its last value. Entries already in
  // ascending order are taken as they are; others are sorted once.
  static SortedMap from_entries(Entries entries) {
    SortedMap map;
    auto out_of_order = [](const value_type& a, const value_type& b) { return !(a.first < b.first); };
    if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) != entries.end()) {
      std::stable_sort(entries.begin(), entries.end(),
                       [](const value_type& a, const value_type& b) { return a.first < b.first; });
      keep_last_of_equal_keys(entries);
    }
    map.entries_ = std::move(entries);
    return map;
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view key) {
    auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }
  const_iterator find(std::string_view key) const { return const_cast<SortedMap*>(this)->find(key); }
  size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }

  // Like std::map::at: a missing key throws std::out_of_range.
  const V& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("SortedMap::at");
    return it->second;
  }
  V& at(std::string_view key) { return const_cast<V&>(std::as_const(*this).at(key)); }

  V& operator[](std::string_view key) { return try_emplace(key).first->second; }

  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    auto it = lower_bound(key);
    if (it != entries_.end() && it->first == std::string_view(key)) return {it, false};
    it = entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
  }
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }

  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto [it, inserted] = try_emplace(std::forward<K>(key), std::forward<M>(value));
    if (!inserted) it->second = std::forward<M>(value);
    return {it, inserted};
  }

  // Inserts or replaces every entry of `other`, sorting once instead of inserting each.
  void assign_all(SortedMap other) {
    Entries all = std::move(entries_);
    all.reserve(all.size() + other.size());
    std::move(other.entries_.begin(), other.entries_.end(), std::back_inserter(all));
    *this = from_entries(std::move(all));
  }

  bool operator==(const SortedMap&) const = default;

 private:
  iterator lower_bound(std::string_view key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, std::string_view k) { return entry.first < k; });
  }

  // Sorted stably, equal keys lie together in their original order: the last one stays.
  static void keep_last_of_equal_keys(Entries& entries) {
    auto out = entries.begin();
    for (auto it = entries.begin(); it != entries.end();) {
      auto last = it;
      while (last + 1 != entries.end() && (last + 1)->first == it->first) ++last;
      if (out != last) *out = std::move(*last);
      ++out;
      it = last + 1;
    }
    entries.erase(out, entries.end());
  }

  Entries entries_;
};

}  // namespace tev

#endif  // TEV_CORE_SORTED_MAP_H
