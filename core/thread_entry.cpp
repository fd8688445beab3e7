#include "core/thread_entry.h"

#include <cstddef>

#include "core/call_arena.h"
#include "core/dependency_closure.h"
#include "core/kept_text.h"

// The dynamic TLS entry point of the ELF TLS ABI, exported by the dynamic loader.
extern "C" void* __tls_get_addr(void* index);

namespace tev::thread_entry {
namespace {

struct TlsIndex {
  unsigned long module;
  unsigned long offset;
};

// The thread-local modules of this module and of the libraries it runs on, which the
// dynamic loader cannot unload while the module is loaded: their ids stay theirs. Other
// objects, loaded before the module or after it, are left alone: a call runs none of their
// code but the interpreter's, which the calling thread has run already, and any of them
// may be unloaded (ctypes, cffi and plugin loaders do), after which the C library no
// longer knows its id, or gives it to the next object it loads.
struct DependencyModules {
  static constexpr size_t kCapacity = 256;
  size_t ids[kCapacity];
  size_t count = 0;
};

DependencyModules note_dependency_modules() {
  DependencyModules modules;
  dependency_closure::for_each_thread_local_module([&](size_t id) {
    if (modules.count < DependencyModules::kCapacity) modules.ids[modules.count++] = id;
  });
  return modules;
}

const DependencyModules g_modules = note_dependency_modules();

// Reaching it takes the module's own thread-local block.
thread_local bool t_prepared = false;

}  // namespace

void prepare() {
  if (t_prepared) return;
  // libstdc++'s block among them, with the exception state; a block the thread has is
  // found at once.
  for (size_t i = 0; i < g_modules.count; ++i) {
    TlsIndex index{g_modules.ids[i], 0};
    __tls_get_addr(&index);
  }
  call_arena::register_thread();
  KeptText::register_thread();
  t_prepared = true;
}

}  // namespace tev::thread_entry
