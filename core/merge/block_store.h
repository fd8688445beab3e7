#ifndef TEV_CORE_MERGE_BLOCK_STORE_H
#define TEV_CORE_MERGE_BLOCK_STORE_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tev::merge {

// Keeps copies of runs of trivially copyable values in blocks that never move, so the
// views it hands out stay valid until clear(). Blocks are large and left uninitialised:
// a small map touches only the pages it fills.
template <class T>
class BlockStore {
 public:
  std::span<const T> keep(std::span<const T> run) {
    if (run.size() > room_) {
      size_t size = std::max(run.size(), kBlock);
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(size));
      free_ = blocks_.back().get();
      room_ = size;
    }
    T* at = free_;
    std::copy(run.begin(), run.end(), at);
    free_ += run.size();
    room_ -= run.size();
    return {at, run.size()};
  }

  void clear() {
    blocks_.clear();
    free_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr size_t kBlock = (size_t{1} << 20) / sizeof(T);

  std::vector<std::unique_ptr<T[]>> blocks_;
  T* free_ = nullptr;
  size_t room_ = 0;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_BLOCK_STORE_H
