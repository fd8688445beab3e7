#include "core/merge/merge_result.h"

#include <initializer_list>

#include "core/json_write.h"
#include "core/result_text.h"

namespace tev::merge {

MergeResult::~MergeResult() {
  if (Value* document = std::get_if<0>(&state_)) json::release(*document);
  if (Conflicts* conflicts = std::get_if<1>(&state_)) {
    for (Conflict& conflict : *conflicts)
      for (Value* side : {&conflict.base, &conflict.current, &conflict.proposed}) json::release(*side);
  }
}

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

template void MergeResult::append_json(std::string&) const;
template void MergeResult::append_json(ResultText&) const;

}  // namespace tev::merge
