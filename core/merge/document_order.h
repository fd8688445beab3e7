#ifndef TEV_CORE_MERGE_DOCUMENT_ORDER_H
#define TEV_CORE_MERGE_DOCUMENT_ORDER_H

#include <array>
#include <cstddef>

#include "core/merge/value.h"
#include "core/merge/path_step.h"

namespace tev::merge {

// Orders two places that share a path text, as the path maps do: the place that an
// earlier document holds (base, then current, then proposed) comes first, and of two
// places that the same document holds first, the one that document holds first.
class DocumentOrder {
 public:
  explicit DocumentOrder(const std::array<const Value*, 3>& documents) : documents_(documents) {}

  // `x_side` and `y_side` are the first documents that hold each place. The steps that
  // decide must be keys or positions: items named by identity are merged by their list
  // strategy and never reach a comparison.
  bool before(StepSpan x, size_t x_side, StepSpan y, size_t y_side) const;

 private:
  std::array<const Value*, 3> documents_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_DOCUMENT_ORDER_H
