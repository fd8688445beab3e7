#include "core/call_arena.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <new>

#include "core/address_sanitizer.h"
#include "core/huge_pages.h"
#include "core/thread_list.h"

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

// Mappings a call takes when its region is full, given back when its outermost scope
// closes: whatever a call needed, the thread keeps its region alone between calls, and no
// block of the C library's heap keeps the pages a large call touched. Each block is at
// least as large as all before it together, so a call of any size takes few of them.
struct Overflow {
  static constexpr size_t kMaxBlocks = 24;
  static constexpr size_t kFirstBlockBytes = size_t{64} << 20;

  struct Block {
    uintptr_t base;
    uintptr_t end;
    // The highest address carved: below it, under the address sanitizer, the poisoning is
    // up to date and must be cleared before the block is unmapped.
    uintptr_t carved;
  };
  Block blocks[kMaxBlocks] = {};
  size_t count = 0;
  size_t mapped = 0;
  // Carving goes on in the latest block.
  uintptr_t next = 0;
  uintptr_t end = 0;
  // The kernel refused a block: the heap serves the rest of the call, which does not ask
  // again on every allocation.
  bool refused = false;
};

// The thread's region. Constant-initialized and trivially destructible, so that reaching it
// is a plain thread-local access on every allocation, with no guard.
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
  // The highest address ever carved: the sanitizer's shadow may be poisoned up to here,
  // and must be cleared before the range is unmapped, since a later mapping at the same
  // addresses would inherit it.
  uintptr_t carved = 0;
  unsigned depth = 0;
  bool refused = false;  // the kernel refused any reservation: the heap serves this thread
  // A call outgrew a region of the kept bytes alone: the next call tries a full one.
  bool outgrown = false;
  // Blocks and reservation change under the owners' lock, so that a fork finds them whole.
  Overflow overflow;
};

constinit thread_local Region t_region;

bool is_full(const Region& region) { return region.end - region.base > call_arena::kKeptBytes; }

void unmap(Region& region, uintptr_t from) {
  TEV_REGION_UNPOISON(from, region.carved > from ? region.carved - from : 0);
  ::munmap(reinterpret_cast<void*>(from), region.end - from);
}

void unmap_overflow(Overflow& overflow) {
  for (size_t i = 0; i < overflow.count; ++i) {
    const Overflow::Block& block = overflow.blocks[i];
    TEV_REGION_UNPOISON(block.base, block.carved - block.base);
    ::munmap(reinterpret_cast<void*>(block.base), block.end - block.base);
  }
  overflow = Overflow{};
}

// Each thread with a region has an owner on this list, so that a process made by fork()
// can give back the regions of the threads it does not have. Whoever changes the list, a
// region's reservation or the total below holds the list's lock.
struct RegionOwner {
  Region* region = nullptr;
  ThreadList<RegionOwner>::Links links;
  ~RegionOwner();
};

ThreadList<RegionOwner> g_owners;
// Address space held by full reservations, within kFullReservationsBudget.
size_t g_full_bytes = 0;

thread_local RegionOwner t_owner;

// Gives the region back, with its share of the budget; the owner's lock is held.
void release(Region& region) {
  if (is_full(region)) g_full_bytes -= region.end - region.base;
  unmap_overflow(region.overflow);
  unmap(region, region.base);
  region = Region{};
}

RegionOwner::~RegionOwner() {
  if (region == nullptr) return;
  const std::lock_guard lock(g_owners.lock);
  release(*region);
  g_owners.delist(*this);
  // Destructors of the thread's other storage run after this one: the heap serves them.
  region->refused = true;
}

void* reserve_address_space(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Under a strict overcommit policy the kernel charges a reservation in full, whatever
// MAP_NORESERVE says, and under an address-space limit it counts against the limit: there a
// full reservation per thread would take from the rest of the process what no call may ever
// use, so threads reserve only the kept bytes. The policy is the machine's; the limit may be
// set at any time, so it is read afresh.
bool full_reservations_cost_nothing() {
  static const bool strict_overcommit = [] {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    return !(policy >> mode) || mode == 2;
  }();
  rlimit limit{};
  return !strict_overcommit && ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// A full reservation, if the budget has room for it and the kernel grants it; the owners'
// lock is held, so that a fork finds every reservation on the list.
void* reserve_full() {
  if (g_full_bytes + call_arena::kReservedBytes > call_arena::kFullReservationsBudget) return nullptr;
  if (!full_reservations_cost_nothing()) return nullptr;
  void* p = reserve_address_space(call_arena::kReservedBytes);
  if (p != nullptr) g_full_bytes += call_arena::kReservedBytes;
  return p;
}

void place(Region& region, void* p, size_t bytes) {
  region = Region{};
  region.base = region.next = region.touched = region.carved = reinterpret_cast<uintptr_t>(p);
  region.end = region.base + bytes;
  if (bytes > call_arena::kKeptBytes) {
    // Kept pages end on a huge page's edge, so giving back what lies above splits none.
    region.kept_end = huge_pages::floor(region.base + call_arena::kKeptBytes);
    huge_pages::advise(huge_pages::ceil(region.base + kSmallPagesBytes), region.end);
  } else {
    region.kept_end = region.end;
  }
}

void reserve(Region& region) {
  // Reached before the lock: its first use registers its destructor, which takes the
  // loader's lock and memory.
  RegionOwner& owner = t_owner;
  const std::lock_guard lock(g_owners.lock);
  size_t bytes = call_arena::kReservedBytes;
  void* p = reserve_full();
  if (p == nullptr) {
    bytes = call_arena::kKeptBytes;
    p = reserve_address_space(bytes);
  }
  if (p == nullptr) {
    region.refused = true;
    return;
  }
  place(region, p, bytes);
  owner.region = &region;
  g_owners.enlist(owner);
}

// A region of the kept bytes alone that a call outgrew is traded for a full one, when the
// limits of this moment allow it; between calls it holds nothing.
void reserve_more(Region& region) {
  const std::lock_guard lock(g_owners.lock);
  region.outgrown = false;
  void* p = reserve_full();
  if (p == nullptr) return;
  unmap(region, region.base);
  place(region, p, call_arena::kReservedBytes);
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

uintptr_t aligned(uintptr_t address, size_t alignment) { return (address + alignment - 1) & ~(alignment - 1); }

// A block of at least `needed` bytes, and as large as those before it together where the
// kernel grants it; false when no block can be had (then the heap serves).
bool add_overflow_block(Region& region, size_t needed) {
  Overflow& overflow = region.overflow;
  if (overflow.refused || overflow.count == Overflow::kMaxBlocks || needed > call_arena::kReservedBytes) return false;
  const size_t least = huge_pages::ceil(needed);
  const std::lock_guard lock(g_owners.lock);
  size_t length = std::max({least, Overflow::kFirstBlockBytes, overflow.mapped});
  void* p = huge_pages::map(length, MAP_NORESERVE);
  if (p == nullptr && length != least) p = huge_pages::map(length = least, MAP_NORESERVE);
  if (p == nullptr) {
    overflow.refused = true;
    return false;
  }
  const auto base = reinterpret_cast<uintptr_t>(p);
  overflow.blocks[overflow.count++] = {base, base + length, base};
  overflow.mapped += length;
  overflow.next = base;
  overflow.end = base + length;
  return true;
}

// Off the path of allocations the region serves, which stays a few instructions.
[[gnu::noinline]] void* carve_overflow(Region& region, size_t bytes, size_t alignment) {
  Overflow& overflow = region.overflow;
  uintptr_t start = aligned(overflow.next, alignment);
  if (overflow.count == 0 || start >= overflow.end || bytes > overflow.end - start) {
    if (bytes > SIZE_MAX - alignment || !add_overflow_block(region, bytes + alignment)) return nullptr;
    start = aligned(overflow.next, alignment);
  }
  overflow.next = start + bytes;
  Overflow::Block& block = overflow.blocks[overflow.count - 1];
  if (overflow.next > block.carved) {
    // As in the region: fresh memory is poisoned before its first allocation, `carved`
    // first, so that a fork meanwhile unpoisons all of it.
    const uintptr_t from = block.carved;
    block.carved = overflow.next;
    TEV_REGION_POISON(from, overflow.next - from);
  }
  TEV_REGION_UNPOISON(start, bytes);
  return reinterpret_cast<void*>(start);
}

// True when `address` lies in one of the call's blocks, which takes it back.
[[gnu::noinline]] bool give_back_to_overflow(Overflow& overflow, uintptr_t address, size_t bytes) {
  for (size_t i = 0; i < overflow.count; ++i) {
    if (address - overflow.blocks[i].base >= overflow.blocks[i].end - overflow.blocks[i].base) continue;
    if (address + bytes == overflow.next) overflow.next = address;
    TEV_REGION_POISON(address, bytes);
    return true;
  }
  return false;
}

// The pages go first, outside the lock, since giving back gigabytes takes a while; the
// mappings go under it, so that a fork finds every block listed while it is mapped.
void give_back_overflow(Region& region) {
  Overflow& overflow = region.overflow;
  if (overflow.count == 0) {
    overflow.refused = false;
    return;
  }
  for (size_t i = 0; i < overflow.count; ++i) huge_pages::give_back(overflow.blocks[i].base, overflow.blocks[i].carved);
  const std::lock_guard lock(g_owners.lock);
  unmap_overflow(overflow);
}

// The child has the forking thread alone: the regions of the others go back to the kernel,
// and the forking thread keeps its kept bytes, reserving again, under the limits of the
// child, should a call need more. A region in use by a scope open across the fork stays.
void give_back_for_the_child() {
  Region& own = t_region;
  g_owners.for_each([&](RegionOwner& owner) {
    if (owner.region == &own) return;
    unmap_overflow(owner.region->overflow);
    unmap(*owner.region, owner.region->base);
  });
  g_full_bytes = 0;
  if (own.base != 0 && own.depth == 0 && is_full(own)) {
    unmap(own, own.kept_end);
    own.end = own.kept_end;
    own.touched = std::min(own.touched, own.end);
    own.carved = std::min(own.carved, own.end);
  }
  if (is_full(own)) g_full_bytes = own.end - own.base;
  // The owner is reached only when the thread has a region: its first use would register
  // its destructor, which takes memory.
  g_owners.keep_only(own.base != 0 ? &t_owner : nullptr);
  g_owners.unlock_after_fork();
}

// Registered when the module is loaded, before any region can exist.
[[maybe_unused]] const bool registered_for_fork = ::pthread_atfork(
    [] { g_owners.lock_for_fork(); }, [] { g_owners.unlock_after_fork(); }, &give_back_for_the_child) == 0;

}  // namespace

namespace call_arena {

void* allocate(size_t bytes, size_t alignment) {
  Region& region = t_region;
  if (region.depth != 0) {
    uintptr_t start = aligned(region.next, alignment);
    if (start < region.end && bytes <= region.end - start) {
      region.next = start + bytes;
      if (region.next > region.touched) {
        // Fresh memory, and memory given back, is poisoned before its first allocation;
        // `carved` first, so that a fork meanwhile unpoisons all of it.
        region.carved = std::max(region.carved, region.next);
        TEV_REGION_POISON(region.touched, region.next - region.touched);
        region.touched = region.next;
      }
      TEV_REGION_UNPOISON(start, bytes);
      return reinterpret_cast<void*>(start);
    }
    if (region.base != 0) {
      if (!is_full(region)) region.outgrown = true;
      if (void* p = carve_overflow(region, bytes, alignment)) return p;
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
  if (region.overflow.count != 0 && give_back_to_overflow(region.overflow, address, bytes)) return;
  if (over_aligned(alignment)) {
    ::operator delete(p, bytes, std::align_val_t(alignment));
  } else {
    ::operator delete(p, bytes);
  }
}

void register_thread() {
  [[maybe_unused]] RegionOwner& owner = t_owner;
}

size_t reserved_regions() {
  const std::lock_guard lock(g_owners.lock);
  size_t count = 0;
  g_owners.for_each([&](const RegionOwner&) { ++count; });
  return count;
}

size_t reserved_bytes() {
  const std::lock_guard lock(g_owners.lock);
  size_t total = 0;
  g_owners.for_each([&](const RegionOwner& owner) { total += owner.region->end - owner.region->base; });
  return total;
}

}  // namespace call_arena

CallScope::CallScope() {
  Region& region = t_region;
  if (region.depth == 0) {
    if (region.base == 0 && !region.refused) {
      reserve(region);
    } else if (region.outgrown) {
      reserve_more(region);
    }
  }
  ++region.depth;
}

CallScope::~CallScope() {
  Region& region = t_region;
  if (--region.depth != 0) return;
  TEV_REGION_POISON(region.base, region.touched - region.base);
  region.next = region.base;
  give_back_above_kept(region);
  give_back_overflow(region);
}

}  // namespace tev
