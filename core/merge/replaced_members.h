#ifndef TEV_CORE_MERGE_REPLACED_MEMBERS_H
#define TEV_CORE_MERGE_REPLACED_MEMBERS_H

#include "core/call_storage.h"
#include "core/merge/path_step.h"
#include "core/merge/value.h"

namespace tev::merge {

// Members, named by chains of keys from the root, whose values a merge is going to
// replace whole. Copying base for the result can leave them out: a path of keys sorts
// before every path below it, so nothing reads such a member before it is replaced.
class ReplacedMembers {
 public:
  ReplacedMembers() : nodes_(1) {}

  // Notes the member a path of keys names; paths through items are not noted.
  void add(StepSpan steps);
  // A copy of `base` in which each noted member reached through objects holds null.
  Value copy(const Value& base) const;

 private:
  struct Node {
    bool replaced = false;
    CallMap<Text, size_t> children;
  };

  Value copy_under(const Value& value, const Node& node) const;

  CallVector<Node> nodes_;  // nodes_[0] is the root
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_REPLACED_MEMBERS_H
