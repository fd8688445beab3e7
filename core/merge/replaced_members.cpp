/*
 * Keeps the noted key paths as a tree with one node per key, flagging the node where each path
 * ends; copy then rebuilds base only along that tree, so objects off it are copied whole.
 */
#include "core/merge/replaced_members.h"

#include "core/merge/json_object.h"

namespace tev::merge {

void ReplacedMembers::add(StepSpan steps) {
  // Any item step drops the whole path.
  for (const PathStep& step : steps)
    if (step.is_item()) return;
  size_t at = 0;
  for (const PathStep& step : steps) {
    auto it = nodes_[at].children.find(step.text());
    if (it != nodes_[at].children.end()) {
      at = it->second;
      continue;
    }
    size_t child = nodes_.size();
    nodes_[at].children.emplace(Text(step.text()), child);
    nodes_.emplace_back();
    at = child;
  }
  nodes_[at].replaced = true;
}

Value ReplacedMembers::copy(const Value& base) const { return copy_under(base, nodes_[0]); }

// Recursion follows the noted paths, which are no deeper than the documents.
Value ReplacedMembers::copy_under(const Value& value, const Node& node) const {
  if (node.children.empty() || !value.is_object()) return value;
  Value out = Value::object();
  members(out).reserve(members(value).size());
  for (const auto& [key, member] : members(value)) {
    auto it = node.children.find(std::string_view(key));
    if (it == node.children.end()) {
      append_member(out, key, member);
      continue;
    }
    const Node& child = nodes_[it->second];
    // A flagged member becomes null even when longer paths were noted below it; e.g. noting a.b
    // turns {"a":{"b":1,"c":2}} into {"a":{"b":null,"c":2}}.
    append_member(out, key, child.replaced ? Value() : copy_under(member, child));
  }
  return out;
}

}  // namespace tev::merge
