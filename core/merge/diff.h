#ifndef TEV_CORE_MERGE_DIFF_H
#define TEV_CORE_MERGE_DIFF_H

#include <string>
#include <string_view>

#include "core/call_storage.h"
#include "core/merge/sdl.h"
#include "core/merge/value.h"

// The changes between two documents, path by path. Its change types live apart from the
// change records of commits.
namespace tev::merge::diff {

enum class ChangeOp { Added, Removed, Modified };

std::string_view change_op_name(ChangeOp op);

// The values point into the two documents given to diff(), which must outlive the
// change; copying whole subtrees (a changed array is reported whole) would cost more
// than the rest of the diff.
struct Change {
  Text path;  // "root." followed by the path text
  ChangeOp op = ChangeOp::Added;
  const Value* old_value = nullptr;  // removed and modified
  const Value* new_value = nullptr;  // added and modified
};

struct DiffResult {
  CallVector<Change> changes;  // in byte order of the paths

  // {"changes":[{"path":..,"op":..,"old_value":..,"new_value":..}]}, absent values left
  // out, compact. Into std::string or tev::ResultText (core/result_text.h), the two texts
  // instantiated in diff.cpp.
  template <class Out>
  void append_json(Out& out) const;
};

// Every path that has its own entry in either document's path map: removed when the
// candidate lacks it or holds null there, added when only the candidate has it (and not
// as null), modified when the values differ.
DiffResult diff(const Value& base, const Value& candidate, const SdlDocument& document);

}  // namespace tev::merge::diff

#endif  // TEV_CORE_MERGE_DIFF_H
