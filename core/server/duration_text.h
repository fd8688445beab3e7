#ifndef TEV_CORE_SERVER_DURATION_TEXT_H
#define TEV_CORE_SERVER_DURATION_TEXT_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tev::server {

// "10s", "1.5s", "250ms", "1.25ms", "40µs", "7ns": the largest unit that keeps the
// value at one or more, with the fraction's trailing zeros dropped.
std::string duration_text(std::chrono::nanoseconds duration);

uint64_t whole_ms(std::chrono::nanoseconds duration);

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_DURATION_TEXT_H
