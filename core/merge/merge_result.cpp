#include "core/merge/merge_result.h"

#include "core/merge/json_object.h"

namespace tev::merge {

namespace {

json::Value conflicts_json(const std::vector<Conflict>& conflicts) {
  json::Value list = json::Value::array();
  for (const Conflict& conflict : conflicts) list.push_back(conflict.to_json());
  json::Value out = json::Value::object();
  append_member(out, "Conflicts", std::move(list));
  return out;
}

}  // namespace

json::Value MergeResult::to_json() const& {
  if (!is_merged()) return conflicts_json(conflict_list());
  json::Value out = json::Value::object();
  append_member(out, "Merged", document());
  return out;
}

json::Value MergeResult::to_json() && {
  if (!is_merged()) return conflicts_json(conflict_list());
  json::Value out = json::Value::object();
  append_member(out, "Merged", std::move(std::get<0>(state_)));
  return out;
}

}  // namespace tev::merge
