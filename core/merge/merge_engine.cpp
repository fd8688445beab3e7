#include "core/merge/merge_engine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "core/log.h"
#include "core/merge/canonical_path.h"
#include "core/merge/document_order.h"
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
const Value kNull;

const Value& item_or_null(const Value& array, size_t i) { return i < array.size() ? array[i] : kNull; }

// An item's identity member, present only when the item is an object holding it.
const Value* identity_member(const Value& item, const std::string& key) {
  return item.is_object() ? find_member(item, key) : nullptr;
}

// Removing, inserting or reordering items within base's length changes the identity
// found at some position; the first such position, comparing current before proposed,
// is reported. Appending and editing other members pass.
std::optional<Conflict> identity_mutation(std::string_view schema_path, const std::string& key,
                                          const Value& base, const Value& current,
                                          const Value& proposed) {
  for (const Value* other : {&current, &proposed}) {
    size_t common = std::min(base.size(), other->size());
    for (size_t i = 0; i < common; ++i) {
      const Value* before = identity_member(base[i], key);
      const Value* after = identity_member((*other)[i], key);
      bool same = before && after ? json_equal(*before, *after) : before == after;
      if (same) continue;
      Text path = "root.";
      path += schema_path;
      path += '[';
      path += before && before->is_string() ? std::string_view(before->get_ref<const Text&>()) : "?";
      path += ']';
      return Conflict{std::move(path), ConflictType::IdentityMutation, base[i], item_or_null(current, i),
                      item_or_null(proposed, i)};
    }
  }
  return std::nullopt;
}

StrategyResult dispatch(const MergeStrategyDef& def, std::string_view path, const Value& b,
                        const Value& c, const Value& p) {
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
  auto parsed = CanonicalPath::parse(path);
  if (!parsed) return false;
  std::vector<PathStep> steps = parsed->steps();
  Text parent;
  return is_identity_array_subpath(steps, parent);
}

bool MergeEngine::is_identity_array_subpath(StepSpan steps, Text& parent) const {
  if (steps.size() < 2) return false;
  // Most paths pass through no item at all and can never be skipped.
  if (std::none_of(steps.begin(), steps.end(), [](const PathStep& step) { return step.is_item(); })) return false;
  // An item directly inside an item has no text that names it: it is merged on its own,
  // and its write fails, so that a change there is a conflict rather than lost.
  if (has_item_in_item(steps)) return false;
  // The schema names the array above an item in its own notation: every step after the
  // first joined with ".", items included ("a.[x].b").
  parent.clear();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].is_item()) {
      const PropertyDef* def = document_.find_property(parent);
      if (def && is_list_strategy(def->merge.type)) return true;
      if (i + 1 == steps.size()) return true;
    }
    if (i > 0) parent += '.';
    append_step_text(parent, parent.size(), steps[i]);
  }
  return false;
}

namespace {

// What a walk over the paths reads; all of it outlives the walk.
struct Walk {
  const Value& base;
  std::array<const PathMap*, 3> maps;  // base, current, proposed
  const HiddenChanges& hidden;
  const SdlDocument& document;
  const DocumentOrder& order;
};

// A place the walk has reached, and the first side that holds it.
struct Reached {
  StepSpan steps;
  size_t side;
};

// Merges every path of the maps that the arrays merged whole leave uncovered, and those
// arrays, then writes the merged values into a copy of base. A write that finds, in an
// array entered by position, an item at another position than its steps name goes to
// `misplaced` (that array's steps) when given, else fails like any other write.
MergeResult walk_paths(const Walk& walk, const CallVector<WholeArray>& whole_arrays,
                       CallVector<StepSpan>* misplaced) {
  // The walk decides every path first; the values are written afterwards, into a copy
  // of base that leaves out the members about to be replaced whole.
  struct Write {
    StepSpan steps;
    Text strategy_path;
    const Value* b;
    const Value* c;
    const Value* p;
    Value value;
  };
  struct Found {
    Conflicts conflicts;
    StepSpan origin;  // the place merged
  };
  CallVector<std::variant<Found, Write>> steps;
  ReplacedMembers replaced;
  Text text;
  Text strategy_path;

  // `whole`: merged as one value by the three-way rule, whatever the definition says.
  auto merge_at = [&](std::string_view path, StepSpan place, const Value& b, const Value& c,
                      const Value& p, bool whole) {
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
          return fail(Conflicts{std::move(*mutation)});
      }
      return dispatch(def->merge, strategy_path, b, c, p);
    }();
    if (!merged) {
      steps.emplace_back(Found{std::move(merged).error(), place});
      return;
    }
    // Only containers are worth leaving out of the copy.
    if (b.is_structured()) replaced.add(place);
    steps.emplace_back(Write{place, strategy_path, &b, &c, &p, std::move(merged).value()});
  };

  // Arrays merged whole whose descendants may still lie ahead in the walk; the text of
  // each entry begins with the one below it. The walk and the arrays go in one byte
  // order of the text, so an entry whose text a path does not begin with has nothing
  // left below it.
  CallVector<const WholeArray*> open;
  auto covered = [&](StepSpan place) {
    while (!open.empty() && !path_text_begins(place, open.back()->steps)) open.pop_back();
    return std::any_of(open.begin(), open.end(),
                       [&](const WholeArray* array) { return steps_lead_to(array->steps, place); });
  };
  auto comes_first = [&](const WholeArray& array, const Reached& reached) {
    if (same_steps(array.steps, reached.steps)) return true;
    if (int order = compare_path_texts(array.steps, reached.steps)) return order < 0;
    return walk.order.before(array.steps, array.first_side(), reached.steps, reached.side);
  };
  size_t next_array = 0;
  auto merge_whole_arrays_up_to = [&](const Reached* limit) {
    for (; next_array < whole_arrays.size(); ++next_array) {
      const WholeArray& array = whole_arrays[next_array];
      if (limit && !comes_first(array, *limit)) return;
      if (covered(array.steps)) continue;
      open.push_back(&array);
      merge_at(array.path, array.steps, array.base ? *array.base : kNull, array.current ? *array.current : kNull,
               array.proposed ? *array.proposed : kNull, true);
    }
  };
  auto made_null = [&](StepSpan place) {
    return find_place(walk.hidden.objects_made_null, place) != nullptr;
  };

  for_each_union_path<3>(walk.maps, [&](const PathEntry& place, const auto& values) {
    const Reached reached{place.steps, values[0] ? 0u : values[1] ? 1u : 2u};
    merge_whole_arrays_up_to(&reached);
    if (covered(place.steps)) return;
    const Value& b = values[0] ? *values[0] : kNull;
    const Value& c = values[1] ? *values[1] : kNull;
    const Value& p = values[2] ? *values[2] : kNull;
    // Objects have no entries, so a null that replaced base's object would look like no
    // change; it is merged like any other value in the object's place.
    if (json_equal(b, c) && json_equal(c, p) && !(!values[0] && made_null(place.steps))) return;
    text.clear();
    append_path_text(text, place.steps);
    merge_at(text, place.steps, b, c, p, false);
  });
  merge_whole_arrays_up_to(nullptr);

  Value result = replaced.copy(walk.base);
  const CallVector<WholeArray>& by_position = walk.hidden.arrays_by_position;
  DocumentWriter writer(result, [&](StepSpan array_steps) {
    return find_place(by_position, array_steps) != nullptr;
  });
  Conflicts conflicts;
  CallVector<StepSpan> origins;  // of each conflict
  // A strategy may report a conflict below its own place that the walk, visiting that
  // place as well, finds again: each is listed once. Conflicts of other places that
  // share the text stay apart.
  TextTable<CallVector<size_t>> reported;
  auto report = [&](Conflict conflict, StepSpan origin) {
    CallVector<size_t>& same_path = reported[conflict.path];
    for (size_t i : same_path)
      if (origins[i].size() < origin.size() && steps_lead_to(origins[i], origin) &&
          same_conflict(conflicts[i], conflict))
        return;
    same_path.push_back(conflicts.size());
    conflicts.push_back(std::move(conflict));
    origins.push_back(origin);
  };
  // Failed writes are logged once the walk is known to be the last one.
  CallVector<std::pair<StepSpan, std::string>> failed;
  for (auto& step : steps) {
    if (auto* found = std::get_if<Found>(&step)) {
      for (Conflict& conflict : found->conflicts) report(std::move(conflict), found->origin);
      continue;
    }
    Write& write = std::get<Write>(step);
    auto written = writer.set(write.steps, std::move(write.value));
    if (written) continue;
    if (misplaced && writer.misplaced_in()) {
      misplaced->push_back(*writer.misplaced_in());
      continue;
    }
    report(Conflict::structural(write.strategy_path, *write.b, *write.c, *write.p), write.steps);
    failed.emplace_back(write.steps, std::move(written).error());
  }
  bool walked_again = misplaced && !misplaced->empty();
  if (!walked_again) {
    for (const auto& [place, error] : failed) {
      std::string path = path_text(place);
      TEV_LOG(Debug, kLogTarget, "merge_engine: failed to set value at path '" + path + "': " + error, {"path", path},
              {"error", error});
    }
  }

  if (conflicts.empty()) return MergeResult::merged(std::move(result));
  return MergeResult::conflicts(std::move(conflicts));
}

MergeResult as_result(StrategyResult merged) {
  if (!merged) return MergeResult::conflicts(std::move(merged).error());
  return MergeResult::merged(std::move(merged).value());
}

}  // namespace

MergeResult MergeEngine::merge(const Value& base, const Value& current,
                               const Value& proposed) const {
  // A side that already holds every member of base is used as it is, uncopied.
  Value current_filled, proposed_filled;
  const Value* current_full = &current;
  const Value* proposed_full = &proposed;
  if (side_lacks_members(base, current)) current_full = &(current_filled = merge_missing(base, current));
  if (side_lacks_members(base, proposed)) proposed_full = &(proposed_filled = merge_missing(base, proposed));
  // Paths merged as part of their array are decided by their steps alone and have no
  // effect, so the maps leave them out rather than carry them through the walk.
  Text parent;
  PathFilter merged_alone = [&](StepSpan steps) { return !is_identity_array_subpath(steps, parent); };
  const PathMap base_map = build_path_map(base, document_, merged_alone);
  const PathMap current_map = build_path_map(*current_full, document_, merged_alone);
  const PathMap proposed_map = build_path_map(*proposed_full, document_, merged_alone);
  const HiddenChanges hidden = find_hidden_changes(base, *current_full, *proposed_full, document_, merged_alone);
  // A top-level array merged as one value is the whole document.
  auto whole_document = [&] {
    return as_result(strategies::merge_atomic("root.", base, *current_full, *proposed_full));
  };
  auto is_root = [](StepSpan steps) { return steps.empty(); };
  if (std::any_of(hidden.whole_arrays.begin(), hidden.whole_arrays.end(),
                  [&](const WholeArray& array) { return is_root(array.steps); }))
    return whole_document();
  const DocumentOrder order({&base, current_full, proposed_full});
  const Walk walk{base, {&base_map, &current_map, &proposed_map}, hidden, document_, order};

  CallVector<StepSpan> misplaced;
  MergeResult merged = walk_paths(walk, hidden.whole_arrays, &misplaced);
  if (misplaced.empty()) return merged;
  // A position's text found another item by identity, so a change would land on an item
  // it was not made to: each array where that happened is merged as one value, and the
  // paths are walked again; outside those arrays the writes go as they went.
  if (std::any_of(misplaced.begin(), misplaced.end(), is_root)) return whole_document();
  CallVector<const WholeArray*> chosen;
  for (StepSpan steps : misplaced)
    if (const WholeArray* array = find_place(hidden.arrays_by_position, steps))
      chosen.push_back(array);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  CallVector<WholeArray> whole = hidden.whole_arrays;
  for (const WholeArray* array : chosen) whole.push_back(*array);
  const WholeArrayOrder by_place{order};
  auto added = whole.begin() + static_cast<std::ptrdiff_t>(hidden.whole_arrays.size());
  std::sort(added, whole.end(), by_place);
  std::inplace_merge(whole.begin(), added, whole.end(), by_place);
  return walk_paths(walk, whole, nullptr);
}

}  // namespace tev::merge
