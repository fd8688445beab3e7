#ifndef TEV_CORE_RESULT_TEXT_H
#define TEV_CORE_RESULT_TEXT_H

#include <cstddef>
#include <string>

// The string type a module function writes its result text into before Python copies it
// out (core/kept_text.h). Its large blocks are mappings of their own, never blocks of the
// C library: the C library keeps the touched pages of freed blocks in the arena of the
// thread that freed them, even after the thread ends, so a text growing there in doubling
// steps would leave about its own size behind in every thread that wrote a large one.
// Small blocks come from the heap as usual, which costs no system call and keeps no more
// than a few hundred kilobytes.
namespace tev {

namespace result_text {

// Blocks of at least this size are mappings of their own.
inline constexpr size_t kMappedFromBytes = size_t{256} << 10;

// Throws std::bad_alloc when the kernel refuses the mapping, as operator new would.
void* allocate(size_t bytes);
void deallocate(void* p, size_t bytes) noexcept;

// The length of the mapping that holds a block of `bytes` (at least kMappedFromBytes):
// whole huge pages from 2 MB on, so that the block starts and ends on their edges.
size_t mapped_length(size_t bytes);

}  // namespace result_text

template <class T>
struct ResultTextAllocator {
  using value_type = T;

  ResultTextAllocator() noexcept = default;
  template <class U>
  ResultTextAllocator(const ResultTextAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return static_cast<T*>(result_text::allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { result_text::deallocate(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const ResultTextAllocator<U>&) const noexcept {
    return true;
  }
};

using ResultText = std::basic_string<char, std::char_traits<char>, ResultTextAllocator<char>>;

}  // namespace tev

#endif  // TEV_CORE_RESULT_TEXT_H
