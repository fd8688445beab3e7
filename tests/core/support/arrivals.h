#ifndef TEV_TESTS_SUPPORT_ARRIVALS_H
#define TEV_TESTS_SUPPORT_ARRIVALS_H

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "tests/core/support/hang_bound.h"

namespace tev::testing {

// Counts the arrivals of threads at one point, so others can wait until enough have come:
// one arrival is a signal, n arrivals a meeting of n threads.
class Arrivals {
 public:
  void arrive();
  // True once `count` arrivals have happened; false when the hang bound ran out first.
  bool wait_for(size_t count);
  // Arrives, then waits for `count` arrivals.
  bool arrive_and_wait_for(size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_ARRIVALS_H
