#include "core/merge/hidden_changes.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/merge/json_equal.h"
#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

using Sides = std::array<const json::Value*, 3>;  // base, current, proposed; nullptr where absent

bool all_are(const Sides& sides, bool (json::Value::*kind)() const noexcept) {
  return std::all_of(sides.begin(), sides.end(), [&](const json::Value* v) { return v && (v->*kind)(); });
}

bool any_is(const Sides& sides, bool (json::Value::*kind)() const noexcept) {
  return std::any_of(sides.begin(), sides.end(), [&](const json::Value* v) { return v && (v->*kind)(); });
}

bool all_equal(const Sides& sides) {
  return sides[0] && sides[1] && sides[2] && json_equal(*sides[0], *sides[1]) && json_equal(*sides[1], *sides[2]);
}

// Three arrays of one length.
bool same_shape(const Sides& sides) {
  if (!all_are(sides, &json::Value::is_array)) return false;
  return sides[0]->size() == sides[1]->size() && sides[0]->size() == sides[2]->size();
}

// True when the three values at an array's path differ in a way that the paths below
// its items do not carry: a side without an array there, an item added or removed, or
// an item changed that is not an object (or array) on all three sides. With the paths
// below the items skipped as well, any change counts.
bool change_out_of_sight(const Sides& sides, bool members_walked) {
  if (!same_shape(sides)) return true;
  const json::Value& base = *sides[0];
  for (size_t i = 0; i < base.size(); ++i) {
    Sides items = {&base[i], &(*sides[1])[i], &(*sides[2])[i]};
    if (all_equal(items)) continue;
    if (!members_walked) return true;
    if (!all_are(items, &json::Value::is_object) && !all_are(items, &json::Value::is_array)) return true;
  }
  return false;
}

// Keys holding "." or "[" can give two places one path text; as in the path maps, the
// one found last stands.
void sort_by_path(std::vector<WholeArray>& arrays) {
  auto by_path = [](const WholeArray& a, const WholeArray& b) { return a.path < b.path; };
  std::stable_sort(arrays.begin(), arrays.end(), by_path);
  size_t kept = 0;
  for (size_t i = 0; i < arrays.size(); ++i) {
    if (i + 1 < arrays.size() && arrays[i + 1].path == arrays[i].path) continue;
    if (kept != i) arrays[kept] = std::move(arrays[i]);
    ++kept;
  }
  arrays.resize(kept);
}

class Search {
 public:
  Search(const SdlDocument& document, const PathFilter& walked, HiddenChanges& out)
      : document_(document), walked_(walked), out_(out) {}

  // `path` is shared by the whole search, as in the path maps. Recursion follows the
  // nesting of the documents, which their reader bounds.
  void visit(std::string& path, const Sides& sides) {
    if (any_is(sides, &json::Value::is_array) && merged_whole(path, sides)) return;
    const json::Value* base = sides[0];
    bool made_null = (sides[1] && sides[1]->is_null()) || (sides[2] && sides[2]->is_null());
    if (base && base->is_object() && made_null) out_.objects_made_null.push_back(path);
    if (any_is(sides, &json::Value::is_object)) visit_members(path, sides);
  }

 private:
  bool merged_whole(std::string& path, const Sides& sides) {
    const PropertyDef* def = document_.find_property(path);
    // Such arrays are entered whole by the maps and merged by their strategy.
    if (def && is_list_strategy(def->merge.type) && def->merge.identity) return false;
    size_t length = path.size();
    path += "[0]";
    bool items_walked = walked_(path);
    path += ".k";
    bool members_walked = walked_(path);
    path.resize(length);
    // The items of a top-level array are merged on their own paths, which carry their
    // changes but not a change of their number: writes replace items, never add or
    // remove one.
    bool whole = path.empty() ? !same_shape(sides) : !items_walked && change_out_of_sight(sides, members_walked);
    if (whole) {
      out_.whole_arrays.push_back({path, sides[0], sides[1], sides[2]});
      return true;
    }
    if (!all_equal(sides)) out_.arrays_by_position.push_back({path, sides[0], sides[1], sides[2]});
    visit_items(path, sides);
    return false;
  }

  void visit_items(std::string& path, const Sides& sides) {
    size_t count = 0;
    for (const json::Value* side : sides)
      if (side && side->is_array()) count = std::max(count, side->size());
    size_t length = path.size();
    for (size_t i = 0; i < count; ++i) {
      Sides items{};
      for (size_t s = 0; s < 3; ++s)
        if (sides[s] && sides[s]->is_array() && i < sides[s]->size()) items[s] = &(*sides[s])[i];
      if (!any_is(items, &json::Value::is_structured) || all_equal(items)) continue;
      path += '[';
      path += std::to_string(i);
      path += ']';
      visit(path, items);
      path.resize(length);
    }
  }

  // Only members that hold a container somewhere can hide a change; each is visited
  // once, from the first side that holds a container there.
  void visit_members(std::string& path, const Sides& sides) {
    std::array<std::optional<MemberIndex>, 3> indexes;
    for (size_t s = 0; s < 3; ++s)
      if (sides[s] && sides[s]->is_object()) indexes[s].emplace(*sides[s]);
    size_t length = path.size();
    for (size_t s = 0; s < 3; ++s) {
      if (!indexes[s]) continue;
      const Members& list = members(*sides[s]);
      for (size_t i = 0; i < list.size(); ++i) {
        const auto& [key, value] = list[i];
        if (!value.is_structured()) continue;
        Sides children{};
        bool seen = false;
        for (size_t t = 0; t < 3 && !seen; ++t) {
          if (t == s) {
            children[t] = &value;
          } else if (indexes[t]) {
            size_t at = indexes[t]->find(key, i);
            if (at != MemberIndex::npos) children[t] = &members(*sides[t])[at].second;
          }
          seen = t < s && children[t] && children[t]->is_structured();
        }
        if (seen) continue;
        if (length > 0) path += '.';
        path += key;
        visit(path, children);
        path.resize(length);
      }
    }
  }

  const SdlDocument& document_;
  const PathFilter& walked_;
  HiddenChanges& out_;
};

}  // namespace

HiddenChanges find_hidden_changes(const json::Value& base, const json::Value& current, const json::Value& proposed,
                                  const SdlDocument& document, const PathFilter& walked) {
  HiddenChanges out;
  std::string path;
  Search(document, walked, out).visit(path, {&base, &current, &proposed});

  sort_by_path(out.whole_arrays);
  sort_by_path(out.arrays_by_position);
  auto& nulled = out.objects_made_null;
  std::sort(nulled.begin(), nulled.end());
  nulled.erase(std::unique(nulled.begin(), nulled.end()), nulled.end());
  return out;
}

}  // namespace tev::merge
