#ifndef TEV_TESTS_SUPPORT_ARRIVALS_H
#define TEV_TESTS_SUPPORT_ARRIVALS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tev::testing {

// How long a test waits for an event before it fails instead of hanging: generous, so
// that only an event that never comes runs into it.
inline constexpr std::chrono::seconds kHangBound{60};

// Counts the arrivals of threads at one point, so others can wait until enough have come:
// one arrival is a signal, n arrivals a meeting of n threads.
class Arrivals {
 public:
  void arrive();
  // True once `count` arrivals have happened; false when the bound ran out first.
  bool wait_for(size_t count, std::chrono::milliseconds bound = kHangBound);
  // Arrives, then waits for `count` arrivals.
  bool arrive_and_wait_for(size_t count, std::chrono::milliseconds bound = kHangBound);
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_ARRIVALS_H
