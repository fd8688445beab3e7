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

// Module ids of the loaded objects whose thread-local block this thread lacks. The
// loader's list is only read here; the blocks are taken once its lock is released.
struct Missing {
  static constexpr size_t kCapacity = 64;
  size_t ids[kCapacity];
  size_t count = 0;
};

int note_missing_block(dl_phdr_info* info, size_t, void* data) {
  auto& missing = *static_cast<Missing*>(data);
  if (info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr) return 0;
  missing.ids[missing.count++] = info->dlpi_tls_modid;
  return missing.count == Missing::kCapacity ? 1 : 0;
}

void take_thread_local_blocks() {
  for (;;) {
    Missing missing;
    ::dl_iterate_phdr(&note_missing_block, &missing);
    for (size_t i = 0; i < missing.count; ++i) {
      TlsIndex index{missing.ids[i], 0};
      __tls_get_addr(&index);
    }
    if (missing.count < Missing::kCapacity) return;
  }
}

// Reaching it takes the module's own thread-local block.
thread_local bool t_prepared = false;

}  // namespace

void prepare() {
  if (t_prepared) return;
  // libstdc++'s block among them, with the exception state.
  take_thread_local_blocks();
  call_arena::register_thread();
  KeptText::register_thread();
  t_prepared = true;
}

}  // namespace tev::thread_entry
