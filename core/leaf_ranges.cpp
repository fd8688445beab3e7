#include "core/leaf_ranges.h"

#include <algorithm>

namespace tev {

bool LeafRanges::overlaps(uint64_t start, uint64_t end) const {
  // Disjoint ranges ordered by start also have ordered ends: among those starting
  // before `end`, the last one reaches furthest.
  auto after = filled_.lower_bound(end);
  if (after != filled_.begin() && std::prev(after)->second > start) return true;
  auto point = points_.upper_bound(start);
  return point != points_.end() && *point < end;
}

void LeafRanges::add(uint64_t start, uint64_t end) {
  if (start == end) {
    points_.insert(start);
  } else {
    filled_.emplace(start, end);
  }
  all_.emplace_back(start, end);
}

bool LeafRanges::cover(uint64_t size) const {
  std::vector<std::pair<uint64_t, uint64_t>> ordered = all_;
  std::sort(ordered.begin(), ordered.end());
  uint64_t cursor = 0;
  for (const auto& [start, end] : ordered) {
    if (start != cursor) return false;
    cursor = end;
  }
  return cursor == size;
}

}  // namespace tev
