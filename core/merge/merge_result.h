#ifndef TEV_CORE_MERGE_MERGE_RESULT_H
#define TEV_CORE_MERGE_MERGE_RESULT_H

#include <string>
#include <variant>

#include "core/merge/conflict.h"
#include "core/merge/value.h"

namespace tev::merge {

// The outcome of a merge: the merged document, or every conflict found (never empty).
class MergeResult {
 public:
  static MergeResult merged(Value document) { return MergeResult(std::move(document)); }
  static MergeResult conflicts(Conflicts conflicts) { return MergeResult(std::move(conflicts)); }
  MergeResult(MergeResult&&) = default;
  MergeResult& operator=(MergeResult&&) = default;

  bool is_merged() const { return state_.index() == 0; }
  const Value& document() const { return std::get<0>(state_); }
  const Conflicts& conflict_list() const { return std::get<1>(state_); }

  // {"Merged": document} or {"Conflicts": [conflict, ...]}, compact. Into std::string or
  // tev::ResultText (core/result_text.h), the two texts instantiated in merge_result.cpp.
  template <class Out>
  void append_json(Out& out) const;

 private:
  explicit MergeResult(Value document) : state_(std::in_place_index<0>, std::move(document)) {}
  explicit MergeResult(Conflicts conflicts) : state_(std::in_place_index<1>, std::move(conflicts)) {}

  std::variant<Value, Conflicts> state_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_MERGE_RESULT_H
