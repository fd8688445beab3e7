#ifndef TEV_CORE_LEAF_RANGES_H
#define TEV_CORE_LEAF_RANGES_H

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tev {

// The [start, end) byte ranges of the leaves placed so far in one content read.
// Overlap tests are logarithmic, so a tree at the node limit stays cheap to check.
class LeafRanges {
 public:
  // True when [start, end) intersects a recorded range: start < its end and end > its
  // start. A zero-length range meets only a range that strictly contains its point.
  bool overlaps(uint64_t start, uint64_t end) const;
  // Records a range that overlaps none recorded before.
  void add(uint64_t start, uint64_t end);
  // True when the ranges, ordered by start, follow one another without gap from 0
  // to exactly `size`.
  bool cover(uint64_t size) const;

 private:
  std::map<uint64_t, uint64_t> filled_;  // non-empty ranges, start to end; pairwise disjoint
  std::multiset<uint64_t> points_;       // zero-length ranges
  std::vector<std::pair<uint64_t, uint64_t>> all_;
};

}  // namespace tev

#endif  // TEV_CORE_LEAF_RANGES_H
