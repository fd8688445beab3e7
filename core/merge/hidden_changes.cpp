#include "core/merge/hidden_changes.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "core/merge/document_order.h"
#include "core/merge/json_equal.h"
#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

using Sides = std::array<const Value*, 3>;  // base, current, proposed; nullptr where absent

bool all_are(const Sides& sides, bool (Value::*kind)() const noexcept) {
  return std::all_of(sides.begin(), sides.end(), [&](const Value* v) { return v && (v->*kind)(); });
}

bool any_is(const Sides& sides, bool (Value::*kind)() const noexcept) {
  return std::any_of(sides.begin(), sides.end(), [&](const Value* v) { return v && (v->*kind)(); });
}

bool all_equal(const Sides& sides) {
  return sides[0] && sides[1] && sides[2] && json_equal(*sides[0], *sides[1]) && json_equal(*sides[1], *sides[2]);
}

// Three arrays of one length.
bool same_shape(const Sides& sides) {
  if (!all_are(sides, &Value::is_array)) return false;
  return sides[0]->size() == sides[1]->size() && sides[0]->size() == sides[2]->size();
}

// True when the three values at an array's path differ in a way that the paths below
// its items do not carry: a side without an array there, an item added or removed, or
// an item changed that is not an object (or array) on all three sides. With the paths
// below the items skipped as well, any change counts.
bool change_out_of_sight(const Sides& sides, bool members_walked) {
  if (!same_shape(sides)) return true;
  const Value& base = *sides[0];
  for (size_t i = 0; i < base.size(); ++i) {
    Sides items = {&base[i], &(*sides[1])[i], &(*sides[2])[i]};
    if (all_equal(items)) continue;
    if (!members_walked) return true;
    if (!all_are(items, &Value::is_object) && !all_are(items, &Value::is_array)) return true;
  }
  return false;
}

class Search {
 public:
  Search(const SdlDocument& document, const PathFilter& walked, HiddenChanges& out)
      : document_(document), walked_(walked), out_(out) {}

  // `path` and `steps_` are shared by the whole search, as in the path maps. Recursion
  // follows the nesting of the documents, which their reader bounds.
  void visit(Text& path, const Sides& sides) {
    if (any_is(sides, &Value::is_array) && merged_whole(path, sides)) return;
    const Value* base = sides[0];
    bool made_null = (sides[1] && sides[1]->is_null()) || (sides[2] && sides[2]->is_null());
    if (base && base->is_object() && made_null) out_.objects_made_null.push_back(place(path));
    if (any_is(sides, &Value::is_object)) visit_members(path, sides);
  }

 private:
  Place place(const Text& path) { return {path, out_.steps.keep(steps_)}; }

  // Whether the walk merges a path one or two steps below the current one on its own.
  bool walked_below(std::initializer_list<PathStep> below) {
    steps_.insert(steps_.end(), below);
    bool walked = walked_(steps_);
    steps_.resize(steps_.size() - below.size());
    return walked;
  }

  bool merged_whole(Text& path, const Sides& sides) {
    const PropertyDef* def = document_.find_property(path);
    // Such arrays are entered whole by the maps and merged by their strategy.
    if (def && is_list_strategy(def->merge.type) && def->merge.identity) return false;
    bool items_walked = walked_below({PathStep::position(0)});
    bool members_walked = walked_below({PathStep::position(0), PathStep::key("k")});
    // The items of a top-level array are merged on their own paths, which carry their
    // changes but not a change of their number: writes replace items, never add or
    // remove one.
    bool whole = steps_.empty() ? !same_shape(sides) : !items_walked && change_out_of_sight(sides, members_walked);
    if (whole) {
      out_.whole_arrays.push_back({place(path), sides[0], sides[1], sides[2]});
      return true;
    }
    if (!all_equal(sides)) out_.arrays_by_position.push_back({place(path), sides[0], sides[1], sides[2]});
    visit_items(path, sides);
    return false;
  }

  // Enters one child, on both the text and the steps, then back out.
  void visit_child(const PathStep& step, Text& path, const Sides& children) {
    size_t length = path.size();
    append_step_text(path, 0, step);
    steps_.push_back(step);
    visit(path, children);
    steps_.pop_back();
    path.resize(length);
  }

  void visit_items(Text& path, const Sides& sides) {
    size_t count = 0;
    for (const Value* side : sides)
      if (side && side->is_array()) count = std::max(count, side->size());
    for (size_t i = 0; i < count; ++i) {
      Sides items{};
      for (size_t s = 0; s < 3; ++s)
        if (sides[s] && sides[s]->is_array() && i < sides[s]->size()) items[s] = &(*sides[s])[i];
      if (!any_is(items, &Value::is_structured) || all_equal(items)) continue;
      visit_child(PathStep::position(i), path, items);
    }
  }

  // Only members that hold a container somewhere can hide a change; each is visited
  // once, from the first side that holds a container there.
  void visit_members(Text& path, const Sides& sides) {
    std::array<std::optional<MemberIndex>, 3> indexes;
    for (size_t s = 0; s < 3; ++s)
      if (sides[s] && sides[s]->is_object()) indexes[s].emplace(*sides[s]);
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
        if (!seen) visit_child(PathStep::key(key), path, children);
      }
    }
  }

  const SdlDocument& document_;
  const PathFilter& walked_;
  HiddenChanges& out_;
  CallVector<PathStep> steps_;
};

bool by_text(const Place& a, const Place& b) { return a.path < b.path; }

}  // namespace

HiddenChanges find_hidden_changes(const Value& base, const Value& current, const Value& proposed,
                                  const SdlDocument& document, const PathFilter& walked) {
  HiddenChanges out;
  Text path;
  Search(document, walked, out).visit(path, {&base, &current, &proposed});

  const DocumentOrder order({&base, &current, &proposed});
  std::stable_sort(out.whole_arrays.begin(), out.whole_arrays.end(), WholeArrayOrder{order});
  std::stable_sort(out.arrays_by_position.begin(), out.arrays_by_position.end(), by_text);
  std::stable_sort(out.objects_made_null.begin(), out.objects_made_null.end(), by_text);
  return out;
}

}  // namespace tev::merge
