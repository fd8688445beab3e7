/*
 * A thread-local flag that AsyncRuntimeScope sets for its lifetime and restores on destruction, so
 * nested scopes unwind to the outer value.
 */
#include "core/server/runtime_condition.h"

namespace tev::server {
namespace {
thread_local bool runtime_current = false;
}

bool async_runtime_current() { return runtime_current; }

AsyncRuntimeScope::AsyncRuntimeScope() : previous_(runtime_current) { runtime_current = true; }

AsyncRuntimeScope::~AsyncRuntimeScope() { runtime_current = previous_; }

}  // namespace tev::server
