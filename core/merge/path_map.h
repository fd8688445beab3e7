#ifndef TEV_CORE_MERGE_PATH_MAP_H
#define TEV_CORE_MERGE_PATH_MAP_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_storage.h"
#include "core/merge/block_store.h"
#include "core/merge/value.h"
#include "core/merge/path_step.h"
#include "core/merge/sdl.h"

namespace tev::merge {

struct PathEntry {
  StepSpan steps;            // held by the map; key and identity texts view into the document or the map
  const Value* value;  // points into the document the map was built from
};

// Decides by its steps whether a path enters a map.
using PathFilter = std::function<bool(StepSpan steps)>;

// Every path of a document with the value found there, in byte order of the path text,
// one entry per place. Places that share a text (keys holding "." or brackets) are kept
// apart, in the order the document holds them. Entries hold steps, not texts: a text is
// made only where one is shown. They point into the document, which must outlive the map.
class PathMap {
 public:
  PathMap() = default;
  PathMap(PathMap&&) = default;
  PathMap& operator=(PathMap&&) = default;

  // Adds the entries of `value` found at `prefix`; call finish() once all are added.
  void add(const Value& value, const SdlDocument& document, StepSpan prefix = {});
  // Builds the entries. Of several entries for one place (items that share an identity)
  // the one added last wins, where a document adds its members and items in their own
  // order. Paths that `keep` refuses are left out.
  void finish(const PathFilter& keep = {});

  const CallVector<PathEntry>& entries() const { return entries_; }
  // False when two places of the map share a text.
  bool texts_distinct() const { return texts_distinct_; }
  // The value of the first place with this text, or nullptr.
  const Value* find(std::string_view path) const;

 private:
  struct Root {
    const Value* value;
    const SdlDocument* document;
    CallVector<PathStep> prefix;
  };

  CallVector<Root> roots_;
  BlockStore<char> identities_;  // texts of identities that are not strings of the document
  BlockStore<PathStep> steps_;
  CallVector<PathEntry> entries_;
  bool texts_distinct_ = true;
};

// The path map of a whole document.
PathMap build_path_map(const Value& value, const SdlDocument& document, const PathFilter& keep = {});

// The places that several maps give one text, each once: in the order of the first map
// that holds it and, within that map, in its own order.
class SharedText {
 public:
  static constexpr size_t kMaxMaps = 3;
  struct Place {
    const PathEntry* entry;  // the first map's entry for the place
    std::array<const Value*, kMaxMaps> values;
  };

  // groups[i]: map i's entries with the text, in that map's order.
  const CallVector<Place>& gather(std::span<const std::span<const PathEntry>> groups);

 private:
  struct Member {
    const PathEntry* entry;
    size_t map;
    size_t at;  // within its map's group
  };
  CallVector<Member> members_;
  CallVector<Place> places_;
  CallVector<std::array<size_t, 2>> firsts_;  // (map, at) of each place's first member
};

// Walks the union of N maps in one merge-join: calls visit(place, values) once per
// place, in byte order of the path text and, for places that share a text, in the order
// of SharedText; `place` is the entry of the first map that holds it, values[i] is map
// i's value there or nullptr.
template <size_t N, class Visit>
void for_each_union_path(const std::array<const PathMap*, N>& maps, Visit&& visit) {
  static_assert(N <= SharedText::kMaxMaps);
  std::array<size_t, N> next{};
  std::array<size_t, N> end{};
  std::array<const Value*, N> values{};
  SharedText shared;
  while (true) {
    size_t lowest = N;
    for (size_t i = 0; i < N; ++i) {
      if (next[i] == maps[i]->entries().size()) continue;
      StepSpan head = maps[i]->entries()[next[i]].steps;
      if (lowest == N || order_paths(head, maps[lowest]->entries()[next[lowest]].steps) == PathOrder::Before)
        lowest = i;
    }
    if (lowest == N) return;
    StepSpan path = maps[lowest]->entries()[next[lowest]].steps;
    // Mostly each map holds the text at most once, and all for one place.
    const PathEntry* first = nullptr;
    bool one_place = true;
    for (size_t i = 0; i < N; ++i) {
      const auto& entries = maps[i]->entries();
      // A map whose texts are distinct holds at most its next entry with this text.
      size_t limit = maps[i]->texts_distinct() ? std::min(next[i] + 1, entries.size()) : entries.size();
      for (end[i] = next[i]; end[i] < limit; ++end[i]) {
        bool lowest_itself = i == lowest && end[i] == next[i];
        PathOrder order = lowest_itself ? PathOrder::SamePlace : order_paths(entries[end[i]].steps, path);
        if (order != PathOrder::SamePlace && order != PathOrder::SameText) break;
        if (order == PathOrder::SameText) one_place = false;
      }
      values[i] = end[i] > next[i] ? entries[next[i]].value : nullptr;
      if (end[i] == next[i]) continue;
      if (end[i] - next[i] > 1) one_place = false;
      if (!first) first = &entries[next[i]];
    }
    if (one_place) {
      visit(*first, values);
    } else {
      std::array<std::span<const PathEntry>, N> groups;
      for (size_t i = 0; i < N; ++i)
        groups[i] = std::span<const PathEntry>(maps[i]->entries()).subspan(next[i], end[i] - next[i]);
      for (const SharedText::Place& place : shared.gather(groups)) {
        for (size_t i = 0; i < N; ++i) values[i] = place.values[i];
        visit(*place.entry, values);
      }
    }
    next = end;
  }
}

// The text of every place of the maps, once per place, in the order of for_each_union_path.
std::vector<std::string> path_union(const std::vector<const PathMap*>& maps);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_PATH_MAP_H
