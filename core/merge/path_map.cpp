#include "core/merge/path_map.h"

#include <algorithm>
#include <charconv>

#include "core/merge/json_object.h"
#include "core/merge/value_text.h"

namespace tev::merge {
namespace {

// Appends 0 .. n-1 in byte order of their decimal texts: 0, 1, 10, 100, 11, ..., 2, 20, ...
void push_decimal_order(std::vector<size_t>& out, size_t n) {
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

void append_decimal(std::string& out, size_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Walks a value and records every path with its value. In document order, entries come
// in the order the document holds them and must be sorted afterwards. In sorted order,
// the children of each container are visited in byte order of their path segments,
// which yields byte order of the whole paths unless keys or identities hold "." "[" "]"
// or characters that sort below them, or a path repeats; the caller checks.
// `store` keeps a path text for as long as the map lives and returns its view.
template <class Store>
class Walker {
 public:
  Walker(const SdlDocument& document, bool sorted, Store store, const PathFilter& keep, std::vector<PathEntry>& out)
      : document_(document), sorted_(sorted), store_(store), keep_(keep), out_(out) {}

  // `prefix` is shared by the whole walk: each level appends its segment and truncates
  // it again. Recursion follows the nesting of the document, which its reader bounds.
  void walk(const json::Value& value, std::string& prefix) {
    if (value.is_object()) {
      walk_object(value, prefix);
    } else if (value.is_array()) {
      walk_array(value, prefix);
    } else {
      emit(prefix, value);
    }
  }

 private:
  void emit(const std::string& path, const json::Value& value) {
    if (!keep_ || keep_(path)) out_.push_back({store_(path), &value});
  }

  void walk_object(const json::Value& object, std::string& prefix) {
    const Members& list = members(object);
    size_t first = order_.size();
    for (size_t i = 0; i < list.size(); ++i) order_.push_back(i);
    // Keys mostly differ in their first byte, which decides without a call to compare.
    auto by_key = [&](size_t a, size_t b) {
      const std::string& x = list[a].first;
      const std::string& y = list[b].first;
      if (!x.empty() && !y.empty() && x[0] != y[0]) return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
      return x < y;
    };
    if (sorted_ && !std::is_sorted(order_.begin() + first, order_.end(), by_key))
      std::sort(order_.begin() + first, order_.end(), by_key);
    size_t length = prefix.size();
    for (size_t k = first; k < first + list.size(); ++k) {
      const auto& [key, member] = list[order_[k]];
      if (length > 0) prefix += '.';
      prefix += key;
      walk(member, prefix);
      prefix.resize(length);
    }
    order_.resize(first);
  }

  void walk_array(const json::Value& array, std::string& prefix) {
    const PropertyDef* def = document_.find_property(prefix);
    if (def && is_list_strategy(def->merge.type) && def->merge.identity) {
      walk_identities(array, *def->merge.identity, prefix);
      return;
    }
    size_t first = order_.size();
    if (sorted_) {
      push_decimal_order(order_, array.size());
    } else {
      for (size_t i = 0; i < array.size(); ++i) order_.push_back(i);
    }
    size_t length = prefix.size();
    for (size_t k = first; k < first + array.size(); ++k) {
      size_t i = order_[k];
      prefix += '[';
      append_decimal(prefix, i);
      prefix += ']';
      // A scalar item's own entry is all that walking it would add.
      emit(prefix, array[i]);
      if (array[i].is_structured()) walk(array[i], prefix);
      prefix.resize(length);
    }
    order_.resize(first);
  }

  // The whole array, then each item under its identity. Key identities are entered.
  void walk_identities(const json::Value& array, const IdentityRule& rule, std::string& prefix) {
    emit(prefix, array);
    struct Named {
      std::string_view identity;
      const json::Value* item;
    };
    std::vector<std::string> texts;  // identities that are not strings of the items
    texts.reserve(rule.is_key() ? 0 : array.size());
    std::vector<Named> items;
    items.reserve(array.size());
    for (const json::Value& item : array) {
      if (!rule.is_key()) {
        texts.emplace_back();
        items.push_back({value_text(item, texts.back()), &item});
        continue;
      }
      if (!item.is_object()) continue;
      const json::Value* name = find_member(item, rule.key);
      if (name && name->is_string()) items.push_back({name->get_ref<const std::string&>(), &item});
    }
    auto by_identity = [](const Named& a, const Named& b) { return a.identity < b.identity; };
    if (sorted_ && !std::is_sorted(items.begin(), items.end(), by_identity))
      std::stable_sort(items.begin(), items.end(), by_identity);
    size_t length = prefix.size();
    for (const Named& named : items) {
      prefix += '[';
      prefix += named.identity;
      prefix += ']';
      emit(prefix, *named.item);
      if (rule.is_key()) walk(*named.item, prefix);
      prefix.resize(length);
    }
  }

  const SdlDocument& document_;
  bool sorted_;
  Store store_;
  const PathFilter& keep_;
  std::vector<PathEntry>& out_;
  std::vector<size_t> order_;  // child orders of the containers being walked, as a stack
};

}  // namespace

std::string_view PathMap::TextStore::keep(std::string_view text) {
  if (blocks_.empty() || kBlock - used_ < text.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, text.size())));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ = std::min(kBlock, used_ + text.size());
  return {at, text.size()};
}

void PathMap::TextStore::clear() {
  blocks_.clear();
  used_ = kBlock;
}

void PathMap::add(const json::Value& value, const SdlDocument& document, std::string_view prefix) {
  roots_.push_back({&value, &document, std::string(prefix)});
}

void PathMap::finish(const PathFilter& keep) {
  auto walk_all = [&](bool sorted) {
    texts_.clear();
    entries_.clear();
    auto store = [this](std::string_view text) { return texts_.keep(text); };
    for (Root& root : roots_) {
      std::string prefix = root.prefix;
      Walker(*root.document, sorted, store, keep, entries_).walk(*root.value, prefix);
    }
  };
  auto by_path = [](const PathEntry& a, const PathEntry& b) { return a.path < b.path; };

  // Walking in sorted order almost always yields sorted, distinct paths and saves
  // sorting long texts; anything else is walked again in document order and sorted,
  // which settles repeated paths by the order of the document.
  walk_all(true);
  bool strictly_sorted = true;
  for (size_t i = 1; i < entries_.size() && strictly_sorted; ++i)
    strictly_sorted = entries_[i - 1].path < entries_[i].path;
  if (!strictly_sorted) {
    walk_all(false);
    std::stable_sort(entries_.begin(), entries_.end(), by_path);
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && entries_[i + 1].path == entries_[i].path) continue;
      entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
  }
  roots_.clear();
}

const json::Value* PathMap::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const PathEntry& entry, std::string_view p) { return entry.path < p; });
  return it != entries_.end() && it->path == path ? it->value : nullptr;
}

PathMap build_path_map(const json::Value& value, const SdlDocument& document, const PathFilter& keep) {
  PathMap map;
  map.add(value, document, "");
  map.finish(keep);
  return map;
}

std::vector<std::string> path_union(const std::vector<const PathMap*>& maps) {
  std::vector<std::string> paths;
  for (const PathMap* map : maps)
    for (const PathEntry& entry : map->entries()) paths.emplace_back(entry.path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace tev::merge
