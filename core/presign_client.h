#ifndef TEV_CORE_PRESIGN_CLIENT_H
#define TEV_CORE_PRESIGN_CLIENT_H

#include <chrono>

#include "core/error.h"
#include "core/http_client.h"

namespace tev::presign {

inline constexpr http::ClientSettings kClientSettings{std::chrono::seconds(5), std::chrono::seconds(30)};

// The process-wide client of the presign requests, made on the first call. When making it
// failed, this and every later call fail with "failed to initialize presign HTTP client: {}"
// and the first failure's text; it is not tried again.
TevResult<const http::Client*> presign_http_client();

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_CLIENT_H
