#include "core/fork_generation.h"

#include <pthread.h>

namespace tev::fork {
namespace {

std::atomic<uint64_t> current{0};

// Runs in the child right after fork(), where only async-signal-safe work is allowed:
// it only marks every per-process state stale, and the child's first use rebuilds it.
void after_fork_in_child() { current.fetch_add(1, std::memory_order_relaxed); }

// Registered when the module is loaded, before any per-process state can exist.
const bool registered = pthread_atfork(nullptr, nullptr, &after_fork_in_child) == 0;

}  // namespace

uint64_t generation() { return current.load(std::memory_order_acquire); }

}  // namespace tev::fork
