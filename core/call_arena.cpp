#include "core/call_arena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer, region memory that no live allocation holds is poisoned, so
// a use after its scope closed is reported like a use after free.
#define TEV_REGION_POISON(p, n) ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(p), (n))
#define TEV_REGION_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(p), (n))
#else
#define TEV_REGION_POISON(p, n) ((void)(p), (void)(n))
#define TEV_REGION_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tev {
namespace {

// The thread's region. Trivially destructible, so that reaching it is a plain
// thread-local access on every allocation.
struct Region {
  uintptr_t base = 0;
  uintptr_t next = 0;
  uintptr_t end = 0;
  unsigned depth = 0;
  bool refused = false;  // the kernel refused the reservation: the heap serves this thread
};

thread_local Region t_region;

std::atomic<size_t> g_reserved_regions{0};

// Gives the region back when its thread ends.
struct RegionOwner {
  bool owns = false;
  ~RegionOwner() {
    if (!owns) return;
    ::munmap(reinterpret_cast<void*>(t_region.base), call_arena::kRegionBytes);
    t_region = Region{};
    g_reserved_regions.fetch_sub(1, std::memory_order_relaxed);
  }
};

thread_local RegionOwner t_owner;

void reserve(Region& region) {
  // Address space only: pages are taken as they are first touched.
  void* p = ::mmap(nullptr, call_arena::kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) {
    region.refused = true;
    return;
  }
  region.base = region.next = reinterpret_cast<uintptr_t>(p);
  region.end = region.base + call_arena::kRegionBytes;
  TEV_REGION_POISON(region.base, call_arena::kRegionBytes);
  t_owner.owns = true;
  g_reserved_regions.fetch_add(1, std::memory_order_relaxed);
}

bool over_aligned(size_t alignment) { return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__; }

}  // namespace

namespace call_arena {

void* allocate(size_t bytes, size_t alignment) {
  Region& region = t_region;
  if (region.depth != 0) {
    uintptr_t start = (region.next + alignment - 1) & ~(alignment - 1);
    if (start < region.end && bytes <= region.end - start) {
      region.next = start + bytes;
      TEV_REGION_UNPOISON(start, bytes);
      return reinterpret_cast<void*>(start);
    }
  }
  if (over_aligned(alignment)) return ::operator new(bytes, std::align_val_t(alignment));
  return ::operator new(bytes);
}

void deallocate(void* p, size_t bytes, size_t alignment) noexcept {
  Region& region = t_region;
  auto address = reinterpret_cast<uintptr_t>(p);
  if (address - region.base < call_arena::kRegionBytes && region.base != 0) {
    // The latest allocation (a growing buffer's old block, a temporary) is reused at once.
    if (address + bytes == region.next) region.next = address;
    TEV_REGION_POISON(address, bytes);
    return;
  }
  if (over_aligned(alignment)) {
    ::operator delete(p, bytes, std::align_val_t(alignment));
  } else {
    ::operator delete(p, bytes);
  }
}

size_t reserved_regions() { return g_reserved_regions.load(std::memory_order_relaxed); }

}  // namespace call_arena

CallScope::CallScope() {
  Region& region = t_region;
  if (region.base == 0 && !region.refused) reserve(region);
  ++region.depth;
}

CallScope::~CallScope() {
  Region& region = t_region;
  if (--region.depth != 0) return;
  TEV_REGION_POISON(region.base, region.next - region.base);
  region.next = region.base;
}

}  // namespace tev
