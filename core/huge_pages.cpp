#include "core/huge_pages.h"

#include <sys/mman.h>

namespace tev::huge_pages {

void* map(size_t length, int flags) {
  // The kernel places a mapping on any page: one huge page more is asked for and the ends
  // cut off.
  const size_t span = length + kBytes;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t base = ceil(first);
  if (base != first) ::munmap(mapped, base - first);
  if (first + span != base + length) ::munmap(reinterpret_cast<void*>(base + length), first + span - (base + length));
  advise(base, base + length);
  return reinterpret_cast<void*>(base);
}

void advise(uintptr_t from, uintptr_t to) { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); }

void give_back(uintptr_t from, uintptr_t to) { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED); }

}  // namespace tev::huge_pages
