/*
 * Writes a merge outcome as compact JSON: one member holding either the merged document or an
 * array of conflicts, each written by the conflict itself.
 */
#include "core/merge/merge_result.h"

#include "core/json_write.h"
#include "core/result_text.h"

namespace tev::merge {

template <class Out>
void MergeResult::append_json(Out& out) const {
  if (is_merged()) {
    out += '{';
    json::append_member_name(out, "Merged", true);
    json::append(out, document());
    out += '}';
    return;
  }
  out += '{';
  json::append_member_name(out, "Conflicts", true);
  out += '[';
  bool first = true;
  for (const Conflict& conflict : conflict_list()) {
    if (!first) out += ',';
    first = false;
    conflict.append_json(out);
  }
  out += "]}";
}

// The template body is defined only here, so these two are the output types callers can use.
template void MergeResult::append_json(std::string&) const;
template void MergeResult::append_json(ResultText&) const;

}  // namespace tev::merge
