#include "core/merge/path_map.h"

#include <algorithm>

#include "core/merge/json_object.h"
#include "core/merge/value_text.h"

namespace tev::merge {
namespace {

// Appends 0 .. n-1 in byte order of their decimal texts: 0, 1, 10, 100, 11, ..., 2, 20, ...
void push_decimal_order(CallVector<size_t>& out, size_t n) {
  if (n == 0) return;
  out.push_back(0);
  size_t last = n - 1;
  size_t at = 1;
  for (size_t i = 0; i < last; ++i) {
    out.push_back(at);
    if (at * 10 <= last) {
      at *= 10;
      continue;
    }
    while (at % 10 == 9 || at + 1 > last) at /= 10;
    ++at;
  }
}

// Where a map keeps what its entries view: steps, and identity texts that are not part
// of the document.
struct Stores {
  BlockStore<char>& identities;
  BlockStore<PathStep>& steps;

  std::string_view identity(std::string_view text) {
    std::span<const char> kept = identities.keep(text);
    return {kept.data(), kept.size()};
  }
};

// Walks a value and records every path with its value. In document order, entries come
// in the order the document holds them and must be sorted afterwards. In sorted order,
// the children of each container are visited in byte order of their path segments,
// which yields byte order of the whole paths unless keys or identities hold "." "[" "]"
// or characters that sort below them, or two places share a text; the caller checks.
class Walker {
 public:
  Walker(const SdlDocument& document, bool sorted, Stores stores, const PathFilter& keep, CallVector<PathEntry>& out)
      : document_(document), sorted_(sorted), stores_(stores), keep_(keep), out_(out) {}

  // `steps` are shared by the whole walk: each level appends its step and takes it off
  // again. Recursion follows the nesting of the document, which its reader bounds.
  void walk(const Value& value, CallVector<PathStep>& steps) {
    if (value.is_object()) {
      walk_object(value, steps);
    } else if (value.is_array()) {
      walk_array(value, steps);
    } else {
      emit(steps, value);
    }
  }

 private:
  void emit(const CallVector<PathStep>& steps, const Value& value) {
    if (keep_ && !keep_(steps)) return;
    out_.push_back({stores_.steps.keep(steps), &value});
  }

  // Enters one child: its step on the steps, then back out.
  template <class Enter>
  void step_into(const PathStep& step, CallVector<PathStep>& steps, Enter&& enter) {
    steps.push_back(step);
    enter();
    steps.pop_back();
  }

  void walk_object(const Value& object, CallVector<PathStep>& steps) {
    const Members& list = members(object);
    size_t first = order_.size();
    for (size_t i = 0; i < list.size(); ++i) order_.push_back(i);
    // Keys mostly differ in their first byte, which decides without a call to compare.
    auto by_key = [&](size_t a, size_t b) {
      const Text& x = list[a].first;
      const Text& y = list[b].first;
      if (!x.empty() && !y.empty() && x[0] != y[0]) return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
      return x < y;
    };
    if (sorted_ && !std::is_sorted(order_.begin() + first, order_.end(), by_key))
      std::sort(order_.begin() + first, order_.end(), by_key);
    for (size_t k = first; k < first + list.size(); ++k) {
      const auto& [key, member] = list[order_[k]];
      step_into(PathStep::key(key), steps, [&, &member = member] { walk(member, steps); });
    }
    order_.resize(first);
  }

  // Only arrays look their path up in the schema, so only they make its text.
  void walk_array(const Value& array, CallVector<PathStep>& steps) {
    array_path_.clear();
    append_path_text(array_path_, steps);
    const PropertyDef* def = document_.find_property(array_path_);
    if (def && is_list_strategy(def->merge.type) && def->merge.identity) {
      walk_identities(array, *def->merge.identity, steps);
      return;
    }
    size_t first = order_.size();
    if (sorted_) {
      push_decimal_order(order_, array.size());
    } else {
      for (size_t i = 0; i < array.size(); ++i) order_.push_back(i);
    }
    for (size_t k = first; k < first + array.size(); ++k) {
      const Value& item = array[order_[k]];
      step_into(PathStep::position(order_[k]), steps, [&] {
        // A scalar item's own entry is all that walking it would add.
        emit(steps, item);
        if (item.is_structured()) walk(item, steps);
      });
    }
    order_.resize(first);
  }

  // The whole array, then each item under its identity. Key identities are entered.
  void walk_identities(const Value& array, const IdentityRule& rule, CallVector<PathStep>& steps) {
    emit(steps, array);
    struct Named {
      std::string_view identity;
      const Value* item;
    };
    CallVector<Named> items;
    items.reserve(array.size());
    std::string scratch;
    for (const Value& item : array) {
      if (!rule.is_key()) {
        // Strings name themselves in place; other texts are kept with the map.
        std::string_view text = value_text(item, scratch);
        items.push_back({item.is_string() ? text : stores_.identity(text), &item});
        continue;
      }
      if (!item.is_object()) continue;
      const Value* name = find_member(item, rule.key);
      if (name && name->is_string()) items.push_back({name->get_ref<const Text&>(), &item});
    }
    auto by_identity = [](const Named& a, const Named& b) { return a.identity < b.identity; };
    if (sorted_ && !std::is_sorted(items.begin(), items.end(), by_identity))
      std::stable_sort(items.begin(), items.end(), by_identity);
    for (const Named& named : items) {
      step_into(PathStep::identity(named.identity), steps, [&] {
        emit(steps, *named.item);
        if (rule.is_key()) walk(*named.item, steps);
      });
    }
  }

  const SdlDocument& document_;
  bool sorted_;
  Stores stores_;
  const PathFilter& keep_;
  CallVector<PathEntry>& out_;
  CallVector<size_t> order_;  // child orders of the containers being walked, as a stack
  Text array_path_;           // the text of the array being looked up, reused
};

bool by_text(const PathEntry& a, const PathEntry& b) { return compare_path_texts(a.steps, b.steps) < 0; }

// Entries sorted by text, places that share one in document order: of several entries
// for one place, only the last stays.
void drop_repeated_places(CallVector<PathEntry>& entries) {
  CallVector<size_t> group;
  size_t kept = 0;
  for (size_t from = 0; from < entries.size();) {
    size_t to = from + 1;
    while (to < entries.size() && compare_path_texts(entries[to].steps, entries[from].steps) == 0) ++to;
    // Mostly one place: every entry a repeat of the last.
    bool one_place = true;
    for (size_t k = from; k + 1 < to && one_place; ++k) one_place = same_steps(entries[k].steps, entries[to - 1].steps);
    if (one_place) {
      entries[kept++] = entries[to - 1];
    } else {
      group.clear();
      for (size_t k = from; k < to; ++k) group.push_back(k);
      std::stable_sort(group.begin(), group.end(),
                       [&](size_t a, size_t b) { return steps_less(entries[a].steps, entries[b].steps); });
      // Within a run of one place the last entry stands; the survivors keep document order.
      CallVector<bool> stays(to - from, false);
      for (size_t k = 0; k < group.size(); ++k)
        if (k + 1 == group.size() || !same_steps(entries[group[k]].steps, entries[group[k + 1]].steps))
          stays[group[k] - from] = true;
      for (size_t k = from; k < to; ++k)
        if (stays[k - from]) entries[kept++] = entries[k];
    }
    from = to;
  }
  entries.resize(kept);
}

}  // namespace

void PathMap::add(const Value& value, const SdlDocument& document, StepSpan prefix) {
  roots_.push_back({&value, &document, CallVector<PathStep>(prefix.begin(), prefix.end())});
}

void PathMap::finish(const PathFilter& keep) {
  auto walk_all = [&](bool sorted) {
    identities_.clear();
    steps_.clear();
    entries_.clear();
    for (Root& root : roots_) {
      CallVector<PathStep> steps = root.prefix;
      Walker(*root.document, sorted, {identities_, steps_}, keep, entries_).walk(*root.value, steps);
    }
  };

  // Walking in sorted order almost always yields sorted, distinct paths and saves
  // sorting long texts; anything else is walked again in document order and sorted,
  // which keeps places of one text in the order of the document.
  auto strictly_ascending = [&] {
    for (size_t i = 1; i < entries_.size(); ++i)
      if (compare_path_texts(entries_[i - 1].steps, entries_[i].steps) >= 0) return false;
    return true;
  };
  walk_all(true);
  texts_distinct_ = strictly_ascending();
  if (!texts_distinct_) {
    walk_all(false);
    std::stable_sort(entries_.begin(), entries_.end(), by_text);
    drop_repeated_places(entries_);
    // Sorted by text now, so ascending strictly means no two places share one.
    texts_distinct_ = strictly_ascending();
  }
  roots_.clear();
}

const Value* PathMap::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const PathEntry& entry, std::string_view p) { return path_text(entry.steps) < p; });
  return it != entries_.end() && path_text(it->steps) == path ? it->value : nullptr;
}

PathMap build_path_map(const Value& value, const SdlDocument& document, const PathFilter& keep) {
  PathMap map;
  map.add(value, document);
  map.finish(keep);
  return map;
}

const CallVector<SharedText::Place>& SharedText::gather(std::span<const std::span<const PathEntry>> groups) {
  members_.clear();
  places_.clear();
  firsts_.clear();
  for (size_t map = 0; map < groups.size(); ++map)
    for (size_t at = 0; at < groups[map].size(); ++at) members_.push_back({&groups[map][at], map, at});
  // The entries of one place side by side, the first map's first.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return steps_less(a.entry->steps, b.entry->steps); });
  for (size_t k = 0; k < members_.size(); ++k) {
    const Member& member = members_[k];
    if (k == 0 || !same_steps(members_[k - 1].entry->steps, member.entry->steps)) {
      places_.push_back({member.entry, {}});
      firsts_.push_back({member.map, member.at});
    }
    places_.back().values[member.map] = member.entry->value;
  }
  CallVector<size_t> order(places_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return firsts_[a] < firsts_[b]; });
  CallVector<Place> ordered;
  ordered.reserve(places_.size());
  for (size_t k : order) ordered.push_back(places_[k]);
  places_ = std::move(ordered);
  return places_;
}

std::vector<std::string> path_union(const std::vector<const PathMap*>& maps) {
  struct Seen {
    std::string path;
    StepSpan steps;
    size_t map;
    size_t at;
  };
  std::vector<Seen> all;
  for (size_t map = 0; map < maps.size(); ++map)
    for (size_t at = 0; at < maps[map]->entries().size(); ++at)
      all.push_back({path_text(maps[map]->entries()[at].steps), maps[map]->entries()[at].steps, map, at});
  auto first_seen = [](const Seen& a, const Seen& b) {
    if (a.path != b.path) return a.path < b.path;
    return std::pair(a.map, a.at) < std::pair(b.map, b.at);
  };
  // Each place once, where a map holds it first.
  std::sort(all.begin(), all.end(), [&](const Seen& a, const Seen& b) {
    if (a.path != b.path) return a.path < b.path;
    if (!same_steps(a.steps, b.steps)) return steps_less(a.steps, b.steps);
    return first_seen(a, b);
  });
  auto same_place = [](const Seen& a, const Seen& b) { return same_steps(a.steps, b.steps); };
  all.erase(std::unique(all.begin(), all.end(), same_place), all.end());
  std::sort(all.begin(), all.end(), first_seen);
  std::vector<std::string> paths;
  paths.reserve(all.size());
  for (Seen& seen : all) paths.push_back(std::move(seen.path));
  return paths;
}

}  // namespace tev::merge
