/*
 * Formats a nanosecond duration as text in the largest unit that keeps it at one or more, with an
 * exact decimal fraction, and converts a duration to whole milliseconds; negative durations count
 * as zero in both.
 */
#include "core/server/duration_text.h"

namespace tev::server {
namespace {

std::string with_fraction(uint64_t value, uint64_t unit, const char* suffix) {
  std::string out = std::to_string(value / unit);
  uint64_t rest = value % unit;
  if (rest != 0) {
    std::string digits = std::to_string(rest);
    // Left-pads the remainder to the unit's zero count, so a rest of 5'000'000 in unit
    // 1'000'000'000 becomes "005000000", trimmed below to "005", giving "1.005s".
    digits.insert(0, std::to_string(unit).size() - 1 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + suffix;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds duration) {
  const uint64_t ns = duration.count() < 0 ? 0 : static_cast<uint64_t>(duration.count());
  if (ns >= 1'000'000'000) return with_fraction(ns, 1'000'000'000, "s");
  if (ns >= 1'000'000) return with_fraction(ns, 1'000'000, "ms");
  if (ns >= 1'000) return with_fraction(ns, 1'000, "\u00B5s");
  return std::to_string(ns) + "ns";
}

uint64_t whole_ms(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace tev::server
