#ifndef TEV_CORE_GRPC_AUTH_H
#define TEV_CORE_GRPC_AUTH_H

#include <optional>
#include <string>

#include "core/grpc_call.h"
#include "core/grpc_status.h"
#include "core/result.h"

namespace tev {

// Writes the metadata of every request of one service client: the bearer token and,
// when the client is bound to a repository, its id under the two binary keys.
struct GrpcAuthInterceptor {
  std::string repository_id;
  std::optional<std::string> token;

  // The request's metadata, or the failed status that stops the call before
  // anything is sent. A token that would make an invalid header value is refused
  // here: gRPC itself would abort the process on it.
  Result<GrpcMetadata, GrpcStatus> call() const;
};

}  // namespace tev

#endif  // TEV_CORE_GRPC_AUTH_H
