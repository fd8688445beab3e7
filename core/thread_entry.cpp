#include "core/thread_entry.h"

#include <link.h>

#include <cstddef>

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

// The thread-local modules of the objects loaded when this module was: the libraries it
// runs on among them, fully loaded by then. Objects loaded later are left alone: one that
// another thread is still loading may be listed before its storage is set up.
struct LoadedModules {
  static constexpr size_t kCapacity = 256;
  unsigned long ids[kCapacity];
  size_t count = 0;
};

LoadedModules note_loaded_modules() {
  LoadedModules modules;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& noted = *static_cast<LoadedModules*>(data);
        if (info->dlpi_tls_modid != 0) noted.ids[noted.count++] = info->dlpi_tls_modid;
        return noted.count == LoadedModules::kCapacity ? 1 : 0;
      },
      &modules);
  return modules;
}

const LoadedModules g_modules = note_loaded_modules();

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
