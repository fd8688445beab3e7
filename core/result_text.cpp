/*
 * Allocates and frees ResultText blocks. Blocks under kMappedFromBytes come from operator new.
 * Larger ones are private anonymous mappings, rounded to whole pages, or to whole huge pages from
 * huge_pages::kBytes on. deallocate recomputes the mapping length from the byte count, so it must
 * receive the same size that was passed to allocate.
 */
#include "core/result_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "core/huge_pages.h"

namespace tev::result_text {
namespace {

size_t page_bytes() {
  // The page size is queried once and then reused.
  static const size_t bytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return bytes;
}

// Larger requests cannot be rounded up to a mapping's length without overflowing.
constexpr size_t kLargestBytes = SIZE_MAX / 2;

void* map(size_t length) {
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// Whole huge pages on a huge page's edge.
void* map_on_huge_pages(size_t length) {
  void* p = huge_pages::map(length, 0);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

size_t mapped_length(size_t bytes) {
  const size_t unit = bytes >= huge_pages::kBytes ? huge_pages::kBytes : page_bytes();
  // Rounds up by masking, which needs a power-of-two unit. With 4096-byte pages, 300000 bytes
  // become 303104.
  return (bytes + unit - 1) & ~(unit - 1);
}

void* allocate(size_t bytes) {
  if (bytes < kMappedFromBytes) return ::operator new(bytes);
  if (bytes > kLargestBytes) throw std::bad_alloc();
  const size_t length = mapped_length(bytes);
  return length >= huge_pages::kBytes ? map_on_huge_pages(length) : map(length);
}

void deallocate(void* p, size_t bytes) noexcept {
  if (bytes < kMappedFromBytes) {
    ::operator delete(p, bytes);
    return;
  }
  ::munmap(p, mapped_length(bytes));
}

}  // namespace tev::result_text
