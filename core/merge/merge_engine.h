#ifndef TEV_CORE_MERGE_MERGE_ENGINE_H
#define TEV_CORE_MERGE_MERGE_ENGINE_H

#include <string_view>

#include "core/merge/merge_result.h"
#include "core/merge/path_step.h"
#include "core/merge/sdl.h"
#include "core/merge/value.h"

namespace tev::merge {

// Three-way merge of JSON documents under a schema of per-property strategies, for one
// call. Every disagreement becomes a conflict record; nothing is an error.
class MergeEngine {
 public:
  explicit MergeEngine(SdlDocument document) : document_(std::move(document)) {}

  // The inputs are left unchanged. The result starts as a copy of base, and every path
  // of the three documents' path maps is merged by its strategy and written into it.
  // An array whose items the walk skips is merged as one value, by the three-way rule,
  // when a change to it would otherwise be lost; so is a list whose key rule leaves an
  // item without an identity of its own, a top-level array whose item count or kind
  // changed, and an array entered by position where a write, finding items by identity
  // text, would reach another item than the one at its position.
  MergeResult merge(const Value& base, const Value& current, const Value& proposed) const;

  // True for paths that are merged as part of an enclosing array: items of an array
  // with a list strategy and everything inside them, and a last step that is an item on
  // a path of more steps. One-step paths and those with an item directly inside an item
  // are merged on their own. Here for a path text read back into steps (bracket segments
  // as identities); unparsable texts are merged on their own.
  bool is_identity_array_subpath(std::string_view path) const;

 private:
  // The same on the steps themselves; `parent` is a buffer the caller reuses.
  bool is_identity_array_subpath(StepSpan steps, Text& parent) const;

  SdlDocument document_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_MERGE_ENGINE_H
