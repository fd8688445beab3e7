#include "core/merge/merge_engine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "core/log.h"
#include "core/merge/document_writer.h"
#include "core/merge/hidden_changes.h"
#include "core/merge/json_equal.h"
#include "core/merge/json_object.h"
#include "core/merge/normalization.h"
#include "core/merge/path_map.h"
#include "core/merge/replaced_members.h"
#include "core/merge/strategies/atomic.h"
#include "core/merge/strategies/deep_merge.h"
#include "core/merge/strategies/edge_list.h"
#include "core/merge/strategies/identity.h"
#include "core/merge/strategies/ordered_unique.h"
#include "core/merge/strategies/set_union.h"

namespace tev::merge {
namespace {

constexpr std::string_view kLogTarget = "tev_core::merge::merge_engine";
const json::Value kNull;

const json::Value& item_or_null(const json::Value& array, size_t i) { return i < array.size() ? array[i] : kNull; }

// An item's identity member, present only when the item is an object holding it.
const json::Value* identity_member(const json::Value& item, const std::string& key) {
  return item.is_object() ? find_member(item, key) : nullptr;
}

// Removing, inserting or reordering items within base's length changes the identity
// found at some position; the first such position, comparing current before proposed,
// is reported. Appending and editing other members pass.
std::optional<Conflict> identity_mutation(std::string_view schema_path, const std::string& key,
                                          const json::Value& base, const json::Value& current,
                                          const json::Value& proposed) {
  for (const json::Value* other : {&current, &proposed}) {
    size_t common = std::min(base.size(), other->size());
    for (size_t i = 0; i < common; ++i) {
      const json::Value* before = identity_member(base[i], key);
      const json::Value* after = identity_member((*other)[i], key);
      bool same = before && after ? json_equal(*before, *after) : before == after;
      if (same) continue;
      std::string path = "root.";
      path += schema_path;
      path += '[';
      path += before && before->is_string() ? before->get_ref<const std::string&>() : "?";
      path += ']';
      return Conflict{std::move(path), ConflictType::IdentityMutation, base[i], item_or_null(current, i),
                      item_or_null(proposed, i)};
    }
  }
  return std::nullopt;
}

StrategyResult dispatch(const MergeStrategyDef& def, std::string_view path, const json::Value& b,
                        const json::Value& c, const json::Value& p) {
  using namespace strategies;
  if (!is_list_strategy(def.type))
    return def.type == MergeStrategyType::DeepMerge ? merge_deep(path, b, c, p) : merge_atomic(path, b, c, p);
  static const IdentityRule kByValue = IdentityRule::primitive_value();
  static const IdentityRule kById = IdentityRule::by_key("id");
  const IdentityRule& rule = def.identity ? *def.identity : def.type == MergeStrategyType::EdgeList ? kById : kByValue;
  // Items without an identity of their own would all be the one item "unknown", and
  // all but one of them lost: such an array is merged as one value instead.
  if (!every_item_identified(b, rule) || !every_item_identified(c, rule) || !every_item_identified(p, rule))
    return merge_atomic(path, b, c, p);
  switch (def.type) {
    case MergeStrategyType::OrderedUnique:
      return merge_ordered_unique(path, b, c, p, rule);
    case MergeStrategyType::SetUnion:
      return merge_set_union(path, b, c, p, rule);
    default:
      return merge_edge_list(path, b, c, p, rule, def.source_key.value_or("source"), def.target_key.value_or("target"));
  }
}

bool same_conflict(const Conflict& a, const Conflict& b) {
  return a.conflict_type == b.conflict_type && json_equal(a.base, b.base) && json_equal(a.current, b.current) &&
         json_equal(a.proposed, b.proposed);
}

}  // namespace

bool MergeEngine::is_identity_array_subpath(std::string_view path) const {
  std::vector<SegmentView> segments;
  std::string parent;
  return is_identity_array_subpath(path, segments, parent);
}

bool MergeEngine::is_identity_array_subpath(std::string_view path, std::vector<SegmentView>& segments,
                                            std::string& parent) const {
  // Most paths hold no bracket at all and can never be skipped.
  if (path.find('[') == std::string_view::npos) return false;
  if (!scan_path(path, segments) || segments.size() < 2) return false;
  parent.clear();
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].identity) {
      const PropertyDef* def = document_.find_property(parent);
      if (def && is_list_strategy(def->merge.type)) return true;
      if (i + 1 == segments.size()) return true;
    }
    if (i > 0) parent += '.';
    if (segments[i].identity) {
      parent += '[';
      parent += segments[i].text;
      parent += ']';
    } else {
      parent += segments[i].text;
    }
  }
  return false;
}

namespace {

// What a walk over the paths reads; all of it outlives the walk.
struct Walk {
  const json::Value& base;
  std::array<const PathMap*, 3> maps;  // base, current, proposed
  const HiddenChanges& hidden;
  const SdlDocument& document;
};

// Merges every path of the maps that the arrays merged whole leave uncovered, and those
// arrays, then writes the merged values into a copy of base. A write that finds, in an
// array entered by position, an item at another position than its path names goes to
// `misplaced` (that array's path) when given, else fails like any other write.
MergeResult walk_paths(const Walk& walk, const std::vector<WholeArray>& whole_arrays,
                       std::vector<std::string_view>* misplaced) {
  std::vector<SegmentView> segments;
  // The walk decides every path first; the values are written afterwards, into a copy
  // of base that leaves out the members about to be replaced whole.
  struct Write {
    std::string_view path;
    std::string strategy_path;
    const json::Value* b;
    const json::Value* c;
    const json::Value* p;
    json::Value value;
  };
  std::vector<std::variant<std::vector<Conflict>, Write>> steps;
  ReplacedMembers replaced;
  std::string strategy_path;

  // `whole`: merged as one value by the three-way rule, whatever the definition says.
  auto merge_at = [&](std::string_view path, const json::Value& b, const json::Value& c, const json::Value& p,
                      bool whole) {
    // A top-level member named "root" must not be mistaken for the prefix of results.
    std::string_view schema_path = path.starts_with("root.") ? path.substr(5) : path;
    strategy_path = "root.";
    strategy_path += schema_path;
    const PropertyDef* def = whole ? nullptr : walk.document.find_property(schema_path);

    StrategyResult merged = [&]() -> StrategyResult {
      if (!def) return strategies::merge_atomic(strategy_path, b, c, p);
      const std::optional<IdentityRule>& rule = def->merge.identity;
      if (rule && rule->is_key() && b.is_array() && c.is_array() && p.is_array()) {
        if (auto mutation = identity_mutation(schema_path, rule->key, b, c, p))
          return fail(std::vector<Conflict>{std::move(*mutation)});
      }
      return dispatch(def->merge, strategy_path, b, c, p);
    }();
    if (!merged) {
      steps.emplace_back(std::move(merged).error());
      return;
    }
    // Only containers are worth leaving out of the copy.
    if (b.is_structured() && scan_path(path, segments)) replaced.add(segments);
    steps.emplace_back(Write{path, strategy_path, &b, &c, &p, std::move(merged).value()});
  };

  // Arrays merged whole whose descendants may still lie ahead in the walk; each entry
  // begins with the one below it. The walk and the arrays go in one byte order, so an
  // entry that a path does not begin with has nothing left below it.
  std::vector<std::string_view> open;
  auto covered = [&](std::string_view path) {
    while (!open.empty() && !path.starts_with(open.back())) open.pop_back();
    if (open.empty()) return false;
    if (path.size() == open.back().size()) return true;
    char next = path[open.back().size()];
    return next == '.' || next == '[';
  };
  size_t next_array = 0;
  auto merge_whole_arrays_up_to = [&](std::optional<std::string_view> limit) {
    for (; next_array < whole_arrays.size(); ++next_array) {
      const WholeArray& array = whole_arrays[next_array];
      if (limit && array.path > *limit) return;
      if (covered(array.path)) continue;
      open.push_back(array.path);
      merge_at(array.path, array.base ? *array.base : kNull, array.current ? *array.current : kNull,
               array.proposed ? *array.proposed : kNull, true);
    }
  };
  auto made_null = [&](std::string_view path) {
    return std::binary_search(walk.hidden.objects_made_null.begin(), walk.hidden.objects_made_null.end(), path);
  };

  for_each_union_path<3>(walk.maps, [&](std::string_view path, const auto& values) {
    merge_whole_arrays_up_to(path);
    if (covered(path)) return;
    const json::Value& b = values[0] ? *values[0] : kNull;
    const json::Value& c = values[1] ? *values[1] : kNull;
    const json::Value& p = values[2] ? *values[2] : kNull;
    // Objects have no entries, so a null that replaced base's object would look like no
    // change; it is merged like any other value in the object's place.
    if (json_equal(b, c) && json_equal(c, p) && !(!values[0] && made_null(path))) return;
    merge_at(path, b, c, p, false);
  });
  merge_whole_arrays_up_to(std::nullopt);

  json::Value result = replaced.copy(walk.base);
  const std::vector<WholeArray>& by_position = walk.hidden.arrays_by_position;
  DocumentWriter writer(result, [&](std::string_view array_path) {
    auto at = std::lower_bound(by_position.begin(), by_position.end(), array_path,
                               [](const WholeArray& array, std::string_view path) { return array.path < path; });
    return at != by_position.end() && at->path == array_path;
  });
  std::vector<Conflict> conflicts;
  // A strategy may report a conflict below its own path that the walk, visiting that
  // path as well, finds again: each is listed once.
  TextTable<std::vector<size_t>> reported;
  auto report = [&](Conflict conflict) {
    std::vector<size_t>& same_path = reported[conflict.path];
    for (size_t i : same_path)
      if (same_conflict(conflicts[i], conflict)) return;
    same_path.push_back(conflicts.size());
    conflicts.push_back(std::move(conflict));
  };
  // Failed writes are logged once the walk is known to be the last one.
  std::vector<std::pair<std::string_view, std::string>> failed;
  for (auto& step : steps) {
    if (auto* found = std::get_if<std::vector<Conflict>>(&step)) {
      for (Conflict& conflict : *found) report(std::move(conflict));
      continue;
    }
    Write& write = std::get<Write>(step);
    auto written = writer.set(write.path, std::move(write.value));
    if (written) continue;
    if (misplaced && writer.misplaced_in()) {
      misplaced->push_back(*writer.misplaced_in());
      continue;
    }
    report(Conflict::structural(write.strategy_path, *write.b, *write.c, *write.p));
    failed.emplace_back(write.path, std::move(written).error());
  }
  bool walked_again = misplaced && !misplaced->empty();
  if (!walked_again) {
    for (const auto& [path, error] : failed)
      TEV_LOG(Debug, kLogTarget, "merge_engine: failed to set value at path '" + std::string(path) + "': " + error,
              {"path", std::string(path)}, {"error", error});
  }

  if (conflicts.empty()) return MergeResult::merged(std::move(result));
  return MergeResult::conflicts(std::move(conflicts));
}

MergeResult as_result(StrategyResult merged) {
  if (!merged) return MergeResult::conflicts(std::move(merged).error());
  return MergeResult::merged(std::move(merged).value());
}

}  // namespace

MergeResult MergeEngine::merge(const json::Value& base, const json::Value& current,
                               const json::Value& proposed) const {
  // A side that already holds every member of base is used as it is, uncopied.
  json::Value current_filled, proposed_filled;
  const json::Value* current_full = &current;
  const json::Value* proposed_full = &proposed;
  if (side_lacks_members(base, current)) current_full = &(current_filled = merge_missing(base, current));
  if (side_lacks_members(base, proposed)) proposed_full = &(proposed_filled = merge_missing(base, proposed));
  // Paths merged as part of their array are decided by their text alone and have no
  // effect, so the maps leave them out rather than carry them through the walk.
  std::vector<SegmentView> segments;
  std::string parent;
  PathFilter merged_alone = [&](std::string_view path) {
    return !is_identity_array_subpath(path, segments, parent);
  };
  const PathMap base_map = build_path_map(base, document_, merged_alone);
  const PathMap current_map = build_path_map(*current_full, document_, merged_alone);
  const PathMap proposed_map = build_path_map(*proposed_full, document_, merged_alone);
  const HiddenChanges hidden = find_hidden_changes(base, *current_full, *proposed_full, document_, merged_alone);
  // A top-level array merged as one value is the whole document.
  auto whole_document = [&] {
    return as_result(strategies::merge_atomic("root.", base, *current_full, *proposed_full));
  };
  if (!hidden.whole_arrays.empty() && hidden.whole_arrays.front().path.empty()) return whole_document();
  const Walk walk{base, {&base_map, &current_map, &proposed_map}, hidden, document_};

  std::vector<std::string_view> misplaced;
  MergeResult merged = walk_paths(walk, hidden.whole_arrays, &misplaced);
  if (misplaced.empty()) return merged;
  // A position's text found another item by identity, so a change would land on an item
  // it was not made to: each array where that happened is merged as one value, and the
  // paths are walked again; outside those arrays the writes go as they went.
  std::sort(misplaced.begin(), misplaced.end());
  if (misplaced.front().empty()) return whole_document();
  std::vector<WholeArray> whole = hidden.whole_arrays;
  for (const WholeArray& array : hidden.arrays_by_position)
    if (std::binary_search(misplaced.begin(), misplaced.end(), std::string_view(array.path))) whole.push_back(array);
  std::inplace_merge(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(hidden.whole_arrays.size()),
                     whole.end(), [](const WholeArray& a, const WholeArray& b) { return a.path < b.path; });
  return walk_paths(walk, whole, nullptr);
}

}  // namespace tev::merge
