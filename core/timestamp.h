#ifndef TEV_CORE_TIMESTAMP_H
#define TEV_CORE_TIMESTAMP_H

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tev {

// A point in time in UTC with nanosecond resolution. A leap second is second 59 of its
// minute with `nanos` from 1'000'000'000 up (written as second 60).
struct Timestamp {
  int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;   // below 2'000'000'000

  bool operator==(const Timestamp&) const = default;
  auto operator<=>(const Timestamp&) const = default;
};

// RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits only when
// needed, then `zone` ("Z" for manifests, "+00:00" for commit identities). Years outside
// 0..9999 carry a sign and at least four digits.
std::string format_timestamp(const Timestamp& time, std::string_view zone = "Z");

// Reads a date-time by the relaxed RFC 3339 rule shared by the YAML and JSON readers and
// converts it to UTC. The error is one of "input is out of range", "input contains
// invalid characters", "premature end of input", "trailing input".
Result<Timestamp, std::string> parse_timestamp(std::string_view text);

// The current time from the system clock.
Timestamp timestamp_now();

}  // namespace tev

#endif  // TEV_CORE_TIMESTAMP_H
