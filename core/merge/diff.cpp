#include "core/merge/diff.h"

#include <array>

#include "core/merge/json_equal.h"
#include "core/merge/json_object.h"
#include "core/merge/path_map.h"

namespace tev::merge::diff {

std::string_view change_op_name(ChangeOp op) {
  switch (op) {
    case ChangeOp::Added: return "added";
    case ChangeOp::Removed: return "removed";
    case ChangeOp::Modified: return "modified";
  }
  return "added";
}

json::Value DiffResult::to_json() const {
  json::Value list = json::Value::array();
  for (const Change& change : changes) {
    json::Value item = json::Value::object();
    append_member(item, "path", change.path);
    append_member(item, "op", std::string(change_op_name(change.op)));
    if (change.old_value) append_member(item, "old_value", *change.old_value);
    if (change.new_value) append_member(item, "new_value", *change.new_value);
    list.push_back(std::move(item));
  }
  json::Value out = json::Value::object();
  append_member(out, "changes", std::move(list));
  return out;
}

DiffResult diff(const json::Value& base, const json::Value& candidate, const SdlDocument& document) {
  PathMap base_map = build_path_map(base, document);
  PathMap candidate_map = build_path_map(candidate, document);
  DiffResult result;
  // Both maps are sorted, so one merge-join yields the changes already in path order;
  // places that share a text come in the order of the documents.
  for_each_union_path<2>({&base_map, &candidate_map}, [&](const PathEntry& place, const auto& values) {
    const json::Value* old_value = values[0];
    const json::Value* new_value = values[1];
    Change change;
    if (old_value && (!new_value || new_value->is_null())) {
      change.op = ChangeOp::Removed;
      change.old_value = old_value;
    } else if (old_value) {
      if (json_equal(*old_value, *new_value)) return;
      change.op = ChangeOp::Modified;
      change.old_value = old_value;
      change.new_value = new_value;
    } else {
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
