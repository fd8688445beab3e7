#ifndef TEV_CORE_PROVIDER_HTTP_H
#define TEV_CORE_PROVIDER_HTTP_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/chain_error.h"
#include "core/url.h"

// The rules that connect a configured Mird server URL with the server's HTTP API origin.
namespace tev::provider::http {

inline constexpr uint16_t kInsecureDefaultPort = 41337;
inline constexpr uint16_t kSecureDefaultPort = 443;
inline constexpr uint16_t kHttpApiPort = 41339;
inline constexpr std::string_view kDefaultOrigin = "http://127.0.0.1:41339";

struct ServerIdentity {
  bool secure;
  std::string host;
  uint16_t port;
  bool operator==(const ServerIdentity&) const = default;
};

// Absent for text that does not parse, a scheme outside mird/grpc/http and
// mirds/grpcs/https, or a URL without a host.
std::optional<ServerIdentity> server_identity(std::string_view server_url);

// Same security, host and port; texts without an identity are compared byte for byte.
bool same_server(std::string_view a, std::string_view b);

// The API origin of a server URL; the empty text gives the default origin.
ChainResult<std::string> default_origin(std::string_view server_url);

// Accepts an http(s) origin without credentials, path, query or fragment.
ChainResult<Url> validate_origin(std::string_view origin);

// The origin for a repository base path: the stored "http_url" of its provider.toml when
// that file names the same server as `server_url`; otherwise the derived origin, which is
// stored in the file (atomically) when the file names the same server but has none.
ChainResult<std::string> configured_origin(const std::filesystem::path& dir, std::string_view server_url);

}  // namespace tev::provider::http

#endif  // TEV_CORE_PROVIDER_HTTP_H
