#include "core/huge_pages.h"

#include <sys/mman.h>

namespace tev::huge_pages {

void advise(uintptr_t from, uintptr_t to) { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); }

void give_back(uintptr_t from, uintptr_t to) { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED); }

}  // namespace tev::huge_pages
