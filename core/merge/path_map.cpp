#include "core/merge/path_map.h"

#include <algorithm>

#include "core/merge/json_object.h"
#include "core/merge/value_text.h"

namespace tev::merge {

void PathMap::add(const json::Value& value, const SdlDocument& document, std::string_view prefix) {
  std::string path(prefix);
  add_value(value, document, path);
}

// `prefix` is a buffer shared by the whole walk: each level appends its segment and
// truncates it again, so building the paths costs no allocation per level.
void PathMap::add_value(const json::Value& value, const SdlDocument& document, std::string& prefix) {
  if (value.is_object()) {
    size_t length = prefix.size();
    for (const auto& [key, member] : members(value)) {
      if (length > 0) prefix += '.';
      prefix += key;
      add_value(member, document, prefix);
      prefix.resize(length);
    }
    return;
  }
  if (value.is_array()) {
    add_array(value, document, prefix);
    return;
  }
  entries_.push_back({prefix, &value});
}

void PathMap::add_array(const json::Value& array, const SdlDocument& document, std::string& prefix) {
  size_t length = prefix.size();
  const PropertyDef* def = document.find_property(prefix);
  if (def && is_list_strategy(def->merge.type) && def->merge.identity) {
    const IdentityRule& rule = *def->merge.identity;
    entries_.push_back({prefix, &array});
    for (const json::Value& item : array) {
      if (!rule.is_key()) {
        prefix += '[';
        append_value_text(prefix, item);
        prefix += ']';
        entries_.push_back({prefix, &item});
        prefix.resize(length);
        continue;
      }
      if (!item.is_object()) continue;
      const json::Value* name = find_member(item, rule.key);
      if (!name || !name->is_string()) continue;
      prefix += '[';
      prefix += name->get_ref<const std::string&>();
      prefix += ']';
      entries_.push_back({prefix, &item});
      add_value(item, document, prefix);
      prefix.resize(length);
    }
    return;
  }
  for (size_t i = 0; i < array.size(); ++i) {
    prefix += '[';
    prefix += std::to_string(i);
    prefix += ']';
    entries_.push_back({prefix, &array[i]});
    add_value(array[i], document, prefix);
    prefix.resize(length);
  }
}

void PathMap::finish() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const PathEntry& a, const PathEntry& b) { return a.path < b.path; });
  // Of equal paths the last added is kept, as if each insertion replaced the one before.
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].path == entries_[i].path) continue;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.resize(kept);
}

const json::Value* PathMap::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const PathEntry& entry, std::string_view p) { return entry.path < p; });
  return it != entries_.end() && it->path == path ? it->value : nullptr;
}

PathMap build_path_map(const json::Value& value, const SdlDocument& document) {
  PathMap map;
  map.add(value, document, "");
  map.finish();
  return map;
}

std::vector<std::string> path_union(const std::vector<const PathMap*>& maps) {
  std::vector<std::string> paths;
  for (const PathMap* map : maps)
    for (const PathEntry& entry : map->entries()) paths.push_back(entry.path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace tev::merge
