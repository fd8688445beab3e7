/*
 * Counts arrivals under a mutex and wakes every waiter after each one; waits give up after
 * kHangBound and then return false.
 */
#include "tests/core/support/arrivals.h"

namespace tev::testing {

void Arrivals::arrive() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

bool Arrivals::wait_for(size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kHangBound, [&] { return count_ >= count; });
}

bool Arrivals::arrive_and_wait_for(size_t count) {
  arrive();
  return wait_for(count);
}

}  // namespace tev::testing
