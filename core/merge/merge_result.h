#ifndef TEV_CORE_MERGE_MERGE_RESULT_H
#define TEV_CORE_MERGE_MERGE_RESULT_H

#include <variant>
#include <vector>

#include "core/json_write.h"
#include "core/merge/conflict.h"

namespace tev::merge {

// The outcome of a merge: the merged document, or every conflict found (never empty).
class MergeResult {
 public:
  static MergeResult merged(json::Value document) { return MergeResult(std::move(document)); }
  static MergeResult conflicts(std::vector<Conflict> conflicts) { return MergeResult(std::move(conflicts)); }

  bool is_merged() const { return state_.index() == 0; }
  const json::Value& document() const { return std::get<0>(state_); }
  const std::vector<Conflict>& conflict_list() const { return std::get<1>(state_); }

  // {"Merged": document} or {"Conflicts": [conflict, ...]}
  json::Value to_json() const&;
  // The same, taking the merged document over instead of copying it.
  json::Value to_json() &&;

 private:
  explicit MergeResult(json::Value document) : state_(std::in_place_index<0>, std::move(document)) {}
  explicit MergeResult(std::vector<Conflict> conflicts) : state_(std::in_place_index<1>, std::move(conflicts)) {}

  std::variant<json::Value, std::vector<Conflict>> state_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_MERGE_RESULT_H
