#include "core/merge/merge_result.h"

#include "core/merge/json_object.h"

namespace tev::merge {

json::Value MergeResult::to_json() const {
  json::Value out = json::Value::object();
  if (is_merged()) {
    append_member(out, "Merged", document());
    return out;
  }
  json::Value list = json::Value::array();
  for (const Conflict& conflict : conflict_list()) list.push_back(conflict.to_json());
  append_member(out, "Conflicts", std::move(list));
  return out;
}

}  // namespace tev::merge
