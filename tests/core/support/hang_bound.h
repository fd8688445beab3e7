#ifndef TEV_TESTS_SUPPORT_HANG_BOUND_H
#define TEV_TESTS_SUPPORT_HANG_BOUND_H

#include <chrono>

namespace tev::testing {

// How long a test waits for an event before it fails instead of hanging: generous, so
// that only an event that never comes runs into it.
inline constexpr std::chrono::seconds kHangBound{60};
// The same bound as poll() takes it.
inline constexpr int kHangBoundPollMs = static_cast<int>(std::chrono::milliseconds(kHangBound).count());

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_HANG_BOUND_H
