/*
 * Computes the changes between a base and a candidate document and writes them as JSON. diff
 * builds a path map of each document under the same SDL document and walks the union of their
 * paths in one pass. It classifies each place as added, removed or modified and records its path
 * text with pointers into the two documents. append_json then writes the list in that order.
 */
#include "core/merge/diff.h"

#include <array>

#include "core/json_write.h"
#include "core/merge/json_equal.h"
#include "core/merge/path_map.h"
#include "core/result_text.h"

namespace tev::merge::diff {

std::string_view change_op_name(ChangeOp op) {
  switch (op) {
    case ChangeOp::Added: return "added";
    case ChangeOp::Removed: return "removed";
    case ChangeOp::Modified: return "modified";
  }
  // Fallback for a value outside the enumerators.
  return "added";
}

template <class Out>
void DiffResult::append_json(Out& out) const {
  out += '{';
  json::append_member_name(out, "changes", true);
  out += '[';
  bool first = true;
  for (const Change& change : changes) {
    // Each change after the first is preceded by a comma.
    out += first ? "{" : ",{";
    first = false;
    json::append_member_name(out, "path", true);
    json::append_string(out, change.path);
    json::append_member_name(out, "op", false);
    json::append_string(out, change_op_name(change.op));
    if (change.old_value) {
      json::append_member_name(out, "old_value", false);
      json::append(out, *change.old_value);
    }
    if (change.new_value) {
      json::append_member_name(out, "new_value", false);
      json::append(out, *change.new_value);
    }
    out += '}';
  }
  out += "]}";
}

template void DiffResult::append_json(std::string&) const;
template void DiffResult::append_json(ResultText&) const;

DiffResult diff(const Value& base, const Value& candidate, const SdlDocument& document) {
  PathMap base_map = build_path_map(base, document);
  PathMap candidate_map = build_path_map(candidate, document);
  DiffResult result;
  // Both maps are sorted, so one merge-join yields the changes already in path order;
  // places that share a text come in the order of the documents.
  for_each_union_path<2>({&base_map, &candidate_map}, [&](const PathEntry& place, const auto& values) {
    const Value* old_value = values[0];
    const Value* new_value = values[1];
    Change change;
    // A candidate null counts as removal, so base 1 against candidate null is reported as removed
    // with no new value, never as modified.
    if (old_value && (!new_value || new_value->is_null())) {
      change.op = ChangeOp::Removed;
      change.old_value = old_value;
    } else if (old_value) {
      if (json_equal(*old_value, *new_value)) return;
      change.op = ChangeOp::Modified;
      change.old_value = old_value;
      change.new_value = new_value;
    } else {
      // A path that only the candidate holds, and holds as null, is no change, which matches the
      // reading of null as absence above.
      if (new_value->is_null()) return;
      change.op = ChangeOp::Added;
      change.new_value = new_value;
    }
    change.path = "root.";
    append_path_text(change.path, place.steps);
    result.changes.push_back(std::move(change));
  });
  return result;
}

}  // namespace tev::merge::diff
