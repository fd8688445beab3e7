#include "core/presign_settings.h"

#include "core/env.h"

namespace tev::presign {

std::optional<std::string> explicit_origin(const PresignOptions& options) {
  if (options.http_url) return options.http_url;
  return env_text("TEV_MIRD_HTTP_URL");
}

std::optional<std::string> bearer_token(const PresignOptions& options) {
  if (options.bearer_token) return options.bearer_token;
  if (auto token = env_text("TEV_MIRD_HTTP_TOKEN")) return token;
  return env_text("TEV_MIRD_GRPC_TOKEN");
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // URL hosts hold IPv4 addresses in their normalised dotted form only.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool allows_automatic_authentication(const Url& origin) {
  return origin.scheme() == "https" || is_loopback_host(origin.host().value_or(""));
}

}  // namespace tev::presign
