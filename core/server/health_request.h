#ifndef TEV_CORE_SERVER_HEALTH_REQUEST_H
#define TEV_CORE_SERVER_HEALTH_REQUEST_H

#include <chrono>
#include <string>

#include "core/result.h"

namespace tev::server {

struct HealthOutcome {
  enum class Kind { Status, TimedOut, Refused, Failed };
  Kind kind;
  long status = 0;    // for Status
  std::string error;  // the client's description, for Failed
};

// One plain-HTTP GET of a loopback URL with a total time-out, never through a proxy;
// the body is discarded. Fails only when the client cannot be built.
Result<HealthOutcome, std::string> loopback_get(const std::string& url, std::chrono::nanoseconds timeout);

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_HEALTH_REQUEST_H
