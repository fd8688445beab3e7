/*
 * Turns a Mird server URL into a gRPC endpoint by swapping the scheme prefix, and reads the gRPC
 * bearer token from the environment.
 */
#include "core/remote_endpoint.h"

#include <utility>

#include "core/environment.h"

namespace tev {

std::string grpc_endpoint_of(std::string_view server_url) {
  static constexpr std::pair<std::string_view, std::string_view> kSchemes[] = {
      {"mird://", "http://"}, {"grpc://", "http://"}, {"mirds://", "https://"}, {"grpcs://", "https://"}};
  for (const auto& [prefix, replacement] : kSchemes) {
    if (server_url.starts_with(prefix)) {
      std::string endpoint(replacement);
      endpoint += server_url.substr(prefix.size());
      return endpoint;
    }
  }
  return std::string(server_url);
}

std::optional<std::string> remote_grpc_token() {
  // When TEV_MIRD_GRPC_TOKEN is set, even to empty text, its value is returned here. The fallback
  // variable is read only when it is unset.
  if (auto token = env_text("TEV_MIRD_GRPC_TOKEN")) return token;
  return env_text("TEV_REMOTE_AUTH_TOKEN");
}

}  // namespace tev
