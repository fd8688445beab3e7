#include "core/merge/merge_result.h"

#include "core/json_write.h"

namespace tev::merge {

void MergeResult::append_json(std::string& out) const {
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

}  // namespace tev::merge
