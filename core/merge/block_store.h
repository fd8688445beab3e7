#ifndef TEV_CORE_MERGE_BLOCK_STORE_H
#define TEV_CORE_MERGE_BLOCK_STORE_H

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>

#include "core/call_storage.h"

namespace tev::merge {

// Keeps copies of runs of trivially copyable values in blocks that never move, so the
// views it hands out stay valid until clear(). Blocks are left uninitialised and taken from
// the call's storage: a map touches only the pages it fills, and a repeated call the pages
// the last one filled. The first block is small and each next one twice the last, up to a
// megabyte: a small document takes a few kilobytes, where a block of a megabyte would cost
// what the heap does for large blocks (a mapping of its own, outside a call's scope, and
// under the address sanitizer the poisoning of all of it), and a large one soon takes
// blocks of full size, a few more allocations in all.
template <class T>
class BlockStore {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  BlockStore() = default;
  BlockStore(BlockStore&& other) noexcept
      : blocks_(std::move(other.blocks_)), free_(other.free_), room_(other.room_) {
    other.blocks_.clear();
    other.free_ = nullptr;
    other.room_ = 0;
  }
  BlockStore& operator=(BlockStore&& other) noexcept {
    if (this != &other) {
      clear();
      blocks_.swap(other.blocks_);
      std::swap(free_, other.free_);
      std::swap(room_, other.room_);
    }
    return *this;
  }
  ~BlockStore() { clear(); }

  std::span<const T> keep(std::span<const T> run) {
    if (run.size() > room_) {
      const size_t grown = kFirstBlockBytes << std::min(blocks_.size(), kDoublings);
      size_t size = std::max(run.size(), grown / sizeof(T));
      // Room first, so that a failing push_back cannot lose the block.
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(4, 2 * blocks_.capacity()));
      blocks_.push_back({CallAllocator<T>().allocate(size), size});
      free_ = blocks_.back().data;
      room_ = size;
    }
    T* at = free_;
    std::copy(run.begin(), run.end(), at);
    free_ += run.size();
    room_ -= run.size();
    return {at, run.size()};
  }

  void clear() {
    for (const Block& block : blocks_) CallAllocator<T>().deallocate(block.data, block.size);
    blocks_.clear();
    free_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr size_t kFirstBlockBytes = size_t{4} << 10;
  // From the first block's size to a megabyte.
  static constexpr size_t kDoublings = 8;

  struct Block {
    T* data;
    size_t size;
  };

  CallVector<Block> blocks_;
  T* free_ = nullptr;
  size_t room_ = 0;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_BLOCK_STORE_H
