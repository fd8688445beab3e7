#ifndef TEV_CORE_GRPC_ENDPOINT_H
#define TEV_CORE_GRPC_ENDPOINT_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace grpc {
class Channel;
}

namespace tev {

// Where a channel connects: "host:port" and whether the connection is TLS.
struct GrpcEndpoint {
  std::string target;
  bool tls = false;
};

// Reads endpoint text as an absolute URI ("scheme://authority[/...]") or as a bare
// authority ("host[:port]"); none when it is neither. The "https" scheme (any letter
// case) means TLS; the port defaults to 443 with TLS and 80 without.
std::optional<GrpcEndpoint> parse_grpc_endpoint(std::string_view text);

// A lazily connected channel with the client's fixed settings: nothing is sent until
// the first call, and the channel has a connection of its own that closes with it.
std::shared_ptr<grpc::Channel> create_grpc_channel(const GrpcEndpoint& endpoint);

}  // namespace tev

#endif  // TEV_CORE_GRPC_ENDPOINT_H
