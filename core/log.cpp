/*
 * Keeps one process-wide sink pointer in an atomic, so a sink set on one thread is seen by
 * emitters on other threads.
 */
#include "core/log.h"

#include <atomic>

namespace tev::log {
namespace {
std::atomic<Sink> installed_sink{nullptr};
}

void set_sink(Sink sink) { installed_sink.store(sink, std::memory_order_release); }

bool enabled() { return installed_sink.load(std::memory_order_acquire) != nullptr; }

void emit(Event event) {
  if (Sink sink = installed_sink.load(std::memory_order_acquire)) sink(event);
}

}  // namespace tev::log
