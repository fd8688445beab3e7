#ifndef TEV_CORE_REMOTE_ENDPOINT_H
#define TEV_CORE_REMOTE_ENDPOINT_H

#include <optional>
#include <string>
#include <string_view>

namespace tev {

// The gRPC endpoint of a Mird server URL: a leading "mird://" or "grpc://" becomes
// "http://", a leading "mirds://" or "grpcs://" becomes "https://" (exact, case-sensitive
// prefixes); the rest, and any other URL, stays byte for byte.
std::string grpc_endpoint_of(std::string_view server_url);

// The bearer token for the server's gRPC services, read from the environment on every
// call: TEV_MIRD_GRPC_TOKEN whenever it is set, even empty (an empty token sends no
// authorization and still hides TEV_REMOTE_AUTH_TOKEN), else TEV_REMOTE_AUTH_TOKEN.
// A value that is not valid UTF-8 counts as unset.
std::optional<std::string> remote_grpc_token();

}  // namespace tev

#endif  // TEV_CORE_REMOTE_ENDPOINT_H
