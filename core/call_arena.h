#ifndef TEV_CORE_CALL_ARENA_H
#define TEV_CORE_CALL_ARENA_H

#include <cstddef>

// Storage that a call uses for its own work, kept by the thread between calls, so that
// repeated calls of similar size touch the same pages again instead of taking fresh ones
// from the kernel and pay a pointer increment for each allocation.
//
// Each thread that opens a `CallScope` reserves one large range of address space on its
// first scope (`kReservedBytes`; address space costs nothing until touched, where the
// kernel overcommits), while the full reservations of the process stay within
// `kFullReservationsBudget`: past it, and under a strict overcommit policy or an
// address-space limit, a thread reserves `kKeptBytes` alone; a later call of such a thread
// that outgrew them tries a full reservation again. Allocations through `CallAllocator`
// made while a scope is open on the thread are carved from it in order and given back all
// at once when the outermost scope closes. Then the pages of the first `kKeptBytes` stay
// with the thread for the next call, and whatever a larger call touched above them goes
// back to the kernel, so a thread keeps at most `kKeptBytes` between calls whatever a call
// needed. What no longer fits the region is carved from blocks mapped for the call, each at
// least as large as those before it together, and unmapped when the outermost scope closes.
// Past the first few megabytes the range and the blocks ask for transparent huge pages, so a
// large call takes 512 times fewer page faults where the kernel has them, and the same 4 KB
// pages as ever where it does not. Outside any scope, where the kernel refuses a block, and
// on a thread whose reservation it refused, the ordinary heap (operator new) serves, and
// frees as usual. A thread that ends unmaps its region.
//
// What lives in the region belongs to the call that made it: a value made in a scope is
// destroyed, on the same thread, before the scope closes. Results leave a call as copies
// (Python objects), never as region memory; nothing kept across calls, cached or handed to
// another thread may be made with this allocator inside a scope. Scopes are opened by the
// bodies of module functions whose work is read, transform, write a text (the manifest,
// validation and merge functions), around exactly that work.
//
// In a process made by fork(), the regions and blocks of the threads it does not have are
// unmapped at once, and the forking thread's region keeps its kept bytes alone (all of it,
// and its blocks, if the fork came inside a scope), so that a child may cap its address
// space and still allocate.

namespace tev {

namespace call_arena {

// Pages kept by the thread between calls; with the kept text buffer (core/kept_text.h),
// 62 MB per thread at most.
inline constexpr size_t kKeptBytes = size_t{56} << 20;

// The address space a thread reserves: a call larger than this takes blocks of its own.
// Under a strict overcommit policy or an address-space limit, where a reservation is not
// free, or where the kernel refuses that much, the thread reserves only kKeptBytes.
inline constexpr size_t kReservedBytes = size_t{16} << 30;

// The address space all full reservations of the process may hold together: 512 of them,
// a sixteenth of the 128 TB a process may map, so that thousands of threads can make
// calls and still leave room to start more and to map large blocks.
inline constexpr size_t kFullReservationsBudget = size_t{8} << 40;

// From the thread's region while a scope is open and it fits, else from the call's blocks,
// else from the heap.
void* allocate(size_t bytes, size_t alignment);
// Region and block memory is given back with its scope (the last allocation at once); heap
// memory is freed. Memory made in a scope must be given back before the scope closes: the
// blocks are unmapped then.
void deallocate(void* p, size_t bytes, size_t alignment) noexcept;

// Registers the destructor of the thread's storage, which the C library does on first use
// of thread-local objects and cannot do without memory (core/thread_entry.h).
void register_thread();

// Threads holding a reserved region, in this process, and the address space the regions
// hold (the blocks of calls under way not counted).
size_t reserved_regions();
size_t reserved_bytes();

}  // namespace call_arena

// While at least one is open on a thread, CallAllocator draws from the thread's region.
// Scopes nest; the outermost gives everything carved in it back when it closes.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// A stateless allocator over call_arena: containers of the value model take it, so that
// the values a call builds inside a scope live in the thread's kept region. Any instance
// frees what any other allocated, since the memory's address tells where it came from.
template <class T>
struct CallAllocator {
  using value_type = T;

  CallAllocator() noexcept = default;
  template <class U>
  CallAllocator(const CallAllocator<U>&) noexcept {}

  // Containers keep n within max_size(), so the product does not overflow.
  T* allocate(size_t n) { return static_cast<T*>(call_arena::allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) noexcept { call_arena::deallocate(p, n * sizeof(T), alignof(T)); }

  template <class U>
  bool operator==(const CallAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tev

#endif  // TEV_CORE_CALL_ARENA_H
