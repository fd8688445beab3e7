#include "core/grpc_auth.h"

namespace tev {

// Builds per-call metadata. A bearer authorization entry is added when a non-empty token is set,
// and the call is refused unless every byte is printable ASCII. The repository id goes under two
// binary-valued keys when it is non-empty.
Result<GrpcMetadata, GrpcStatus> GrpcAuthInterceptor::call() const {
  GrpcMetadata metadata;
  if (token && !token->empty()) {
    std::string value = "Bearer " + *token;
    for (unsigned char c : value) {
      if (c < 0x20 || c > 0x7E) {
        return fail(GrpcStatus{grpc_code::kInvalidArgument, "bad token metadata: failed to parse metadata value"});
      }
    }
    metadata.emplace_back("authorization", std::move(value));
  }
  if (!repository_id.empty()) {
    metadata.emplace_back("mird-partition-bin", repository_id);
    metadata.emplace_back("wek-repository-id-bin", repository_id);
  }
  return metadata;
}

}  // namespace tev
