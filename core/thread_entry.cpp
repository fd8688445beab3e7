#include "core/thread_entry.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstring>

#include "core/call_arena.h"
#include "core/kept_text.h"

// The dynamic TLS entry point of the ELF TLS ABI, exported by the dynamic loader.
extern "C" void* __tls_get_addr(void* index);

namespace tev::thread_entry {
namespace {

struct TlsIndex {
  unsigned long module;
  unsigned long offset;
};

// The objects with thread-local storage loaded when this module was: the libraries it runs
// on among them, fully loaded by then. Objects loaded later are left alone: one that
// another thread is still loading may be listed before its storage is set up. They are
// noted by name, not by module id: any but this module's own dependencies may be unloaded
// later (ctypes, cffi and plugin loaders do), after which the C library no longer knows the
// id, or gives it to the next object it loads.
struct LoadedModules {
  static constexpr size_t kCapacity = 256;
  const char* names[kCapacity];  // copies, kept for the life of the process
  size_t count = 0;
};

LoadedModules note_loaded_modules() {
  LoadedModules modules;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& noted = *static_cast<LoadedModules*>(data);
        // The program itself, the only object without a name, is never unloaded, and its
        // block comes with every thread.
        if (info->dlpi_tls_modid == 0 || info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        if (const char* name = ::strdup(info->dlpi_name)) noted.names[noted.count++] = name;
        return noted.count == LoadedModules::kCapacity ? 1 : 0;
      },
      &modules);
  return modules;
}

const LoadedModules g_modules = note_loaded_modules();

// Takes the calling thread's block of the object loaded as `name`, if it still is: the
// handle keeps the object loaded while its block is taken, and its module id is read from
// it then.
void take_thread_local_block(const char* name) {
  void* const handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    ::dlerror();  // An object unloaded since leaves no message of ours behind.
    return;
  }
  size_t module = 0;
  if (::dlinfo(handle, RTLD_DI_TLS_MODID, &module) == 0 && module != 0) {
    TlsIndex index{module, 0};
    __tls_get_addr(&index);
  }
  ::dlclose(handle);
}

// Reaching it takes the module's own thread-local block.
thread_local bool t_prepared = false;

}  // namespace

void prepare() {
  if (t_prepared) return;
  // libstdc++'s block among them, with the exception state; a block the thread has is
  // found at once.
  for (size_t i = 0; i < g_modules.count; ++i) take_thread_local_block(g_modules.names[i]);
  call_arena::register_thread();
  KeptText::register_thread();
  t_prepared = true;
}

}  // namespace tev::thread_entry
