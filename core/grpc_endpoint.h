#ifndef TEV_CORE_GRPC_ENDPOINT_H
#define TEV_CORE_GRPC_ENDPOINT_H

#include <optional>
#include <string>
#include <string_view>

namespace tev {

// Where a channel connects: gRPC's target for the host and port, and whether the
// connection is TLS.
struct GrpcEndpoint {
  std::string target;
  bool tls = false;
};

// Reads endpoint text as an absolute URI ("scheme://authority[/...]") or as a bare
// authority ("host[:port]"); none when it is neither. The "https" scheme (any letter
// case) means TLS; the port defaults to 443 with TLS and 80 without.
std::optional<GrpcEndpoint> parse_grpc_endpoint(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_GRPC_ENDPOINT_H
