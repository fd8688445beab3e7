/* An allocator preloaded into a test's interpreter (LD_PRELOAD) that refuses a chosen
 * allocation of the calling thread, as a process under memory pressure meets it: every
 * allocation of the C library passes here, operator new's and the C libraries' own
 * included, and is served by glibc's allocator unless refused. Refusals are counted per
 * thread, so other threads allocate freely. Its thread-local counters are in the static
 * thread-local block of a preloaded object, which every thread has from its start. */
#include <errno.h>
#include <stddef.h>

extern void* __libc_malloc(size_t bytes);
extern void* __libc_calloc(size_t count, size_t bytes);
extern void* __libc_realloc(void* p, size_t bytes);
extern void* __libc_memalign(size_t alignment, size_t bytes);
extern void* __libc_valloc(size_t bytes);
extern void* __libc_pvalloc(size_t bytes);
extern void __libc_free(void* p);

#define EXPORTED __attribute__((visibility("default")))

/* Allocations asked for since the thread armed its refusal; 0 when it has none. */
static __thread long t_asked;
static __thread long t_refused_from;
static __thread int t_refuses_only_one;

/* Whether the next allocation of this thread is refused. */
static int refused(void) {
  if (t_refused_from == 0) return 0;
  const long nth = ++t_asked;
  if (nth < t_refused_from || (t_refuses_only_one && nth != t_refused_from)) return 0;
  errno = ENOMEM;
  return 1;
}

/* Refuses the calling thread's `nth` allocation from now on (1 the next), and every one
 * after it unless `only_that_one`. */
EXPORTED void refusing_allocator_arm(long nth, int only_that_one) {
  t_asked = 0;
  t_refused_from = nth;
  t_refuses_only_one = only_that_one;
}

/* Refuses nothing more; the allocations the thread asked for while armed. */
EXPORTED long refusing_allocator_disarm(void) {
  t_refused_from = 0;
  return t_asked;
}

EXPORTED void* malloc(size_t bytes) { return refused() ? NULL : __libc_malloc(bytes); }
EXPORTED void* calloc(size_t count, size_t bytes) { return refused() ? NULL : __libc_calloc(count, bytes); }
EXPORTED void* realloc(void* p, size_t bytes) { return refused() ? NULL : __libc_realloc(p, bytes); }
EXPORTED void* memalign(size_t alignment, size_t bytes) {
  return refused() ? NULL : __libc_memalign(alignment, bytes);
}
EXPORTED void* aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
EXPORTED int posix_memalign(void** out, size_t alignment, size_t bytes) {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, bytes);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}
EXPORTED void* valloc(size_t bytes) { return refused() ? NULL : __libc_valloc(bytes); }
EXPORTED void* pvalloc(size_t bytes) { return refused() ? NULL : __libc_pvalloc(bytes); }
EXPORTED void* reallocarray(void* p, size_t count, size_t bytes) {
  size_t total;
  if (__builtin_mul_overflow(count, bytes, &total)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(p, total);
}
EXPORTED void free(void* p) { __libc_free(p); }
