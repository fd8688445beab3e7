#include "core/call_arena.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <new>

#include "core/address_sanitizer.h"
#include "core/huge_pages.h"

#if defined(TEV_ADDRESS_SANITIZER)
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

// Small calls stay within these first bytes and touch only the 4 KB pages they need.
constexpr uintptr_t kSmallPagesBytes = uintptr_t{4} << 20;

// The thread's region. Trivially destructible, so that reaching it is a plain
// thread-local access on every allocation.
struct Region {
  uintptr_t base = 0;
  uintptr_t next = 0;
  uintptr_t end = 0;
  // Pages below kept_end stay with the thread between calls; the rest of what a call
  // touched, up to `touched`, goes back when the outermost scope closes.
  uintptr_t kept_end = 0;
  // The highest address carved since pages were last given back. Below it, under the
  // address sanitizer, every byte's poisoning is up to date.
  uintptr_t touched = 0;
  unsigned depth = 0;
  bool refused = false;  // the kernel refused any reservation: the heap serves this thread
};

thread_local Region t_region;

std::atomic<size_t> g_reserved_regions{0};

// Gives the region back when its thread ends.
struct RegionOwner {
  bool owns = false;
  ~RegionOwner() {
    if (!owns) return;
    ::munmap(reinterpret_cast<void*>(t_region.base), t_region.end - t_region.base);
    t_region = Region{};
    g_reserved_regions.fetch_sub(1, std::memory_order_relaxed);
  }
};

thread_local RegionOwner t_owner;

void* reserve_address_space(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Under a strict overcommit policy the kernel charges a reservation in full, whatever
// MAP_NORESERVE says, and under an address-space limit it counts against the limit: there a
// full reservation per thread would take from the rest of the process what no call may ever
// use, so threads reserve only the kept bytes.
bool full_reservations_cost_nothing() {
  static const bool answer = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    return static_cast<bool>(policy >> mode) && mode != 2;
  }();
  return answer;
}

void reserve(Region& region) {
  size_t bytes = full_reservations_cost_nothing() ? call_arena::kReservedBytes : call_arena::kKeptBytes;
  void* p = reserve_address_space(bytes);
  if (p == nullptr && bytes != call_arena::kKeptBytes) {
    bytes = call_arena::kKeptBytes;
    p = reserve_address_space(bytes);
  }
  if (p == nullptr) {
    region.refused = true;
    return;
  }
  region.base = region.next = region.touched = reinterpret_cast<uintptr_t>(p);
  region.end = region.base + bytes;
  if (bytes > call_arena::kKeptBytes) {
    // Kept pages end on a huge page's edge, so giving back what lies above splits none.
    region.kept_end = huge_pages::floor(region.base + call_arena::kKeptBytes);
    huge_pages::advise(huge_pages::ceil(region.base + kSmallPagesBytes), region.end);
  } else {
    region.kept_end = region.end;
  }
  t_owner.owns = true;
  g_reserved_regions.fetch_add(1, std::memory_order_relaxed);
}

// Pages a larger call touched above the kept ones go back to the kernel. Whole huge pages
// go, so that the next large call takes them as huge pages again rather than as 4 KB
// pieces of a split one.
void give_back_above_kept(Region& region) {
  if (region.touched <= region.kept_end) return;
  huge_pages::give_back(region.kept_end, std::min(huge_pages::ceil(region.touched), region.end));
  region.touched = region.kept_end;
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
      if (region.next > region.touched) {
        // Fresh memory, and memory given back, is poisoned before its first allocation.
        TEV_REGION_POISON(region.touched, region.next - region.touched);
        region.touched = region.next;
      }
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
  if (region.base != 0 && address - region.base < region.end - region.base) {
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
  TEV_REGION_POISON(region.base, region.touched - region.base);
  region.next = region.base;
  give_back_above_kept(region);
}

}  // namespace tev
