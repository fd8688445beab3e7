/*
 * Decides which of two places that share a path text comes first. An earlier side wins. On one
 * side, a place comes before the places inside it. Otherwise the walk descends that side's
 * document along the shared steps and compares the positions of the two diverging children.
 */
#include "core/merge/document_order.h"

#include <optional>

#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

// Where a step leads within `container`: a member's or an item's position.
std::optional<size_t> child_position(const Value& container, const PathStep& step) {
  // A position step counts only in an array it fits within; anything else that is not a key falls
  // through to no position.
  if (step.kind() == PathStep::Kind::Position && container.is_array() && step.position() < container.size())
    return step.position();
  if (step.kind() != PathStep::Kind::Key || !container.is_object()) return std::nullopt;
  const Members& list = members(container);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].first == step.text()) return i;
  return std::nullopt;
}

}  // namespace

bool DocumentOrder::before(StepSpan x, size_t x_side, StepSpan y, size_t y_side) const {
  if (x_side != y_side) return x_side < y_side;
  size_t common = common_steps(x, y);
  // A place comes before the places inside it.
  if (common == x.size() || common == y.size()) return x.size() < y.size();
  const Value* at = documents_[x_side];
  for (size_t i = 0; i < common; ++i) {
    std::optional<size_t> position = child_position(*at, x[i]);
    // A step that leads nowhere leaves the two unordered: neither comes before the other.
    if (!position) return false;
    at = at->is_object() ? &members(*at)[*position].second : &(*at)[*position];
  }
  std::optional<size_t> x_position = child_position(*at, x[common]);
  std::optional<size_t> y_position = child_position(*at, y[common]);
  return x_position && y_position && *x_position < *y_position;
}

}  // namespace tev::merge
