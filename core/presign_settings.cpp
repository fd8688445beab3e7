/*
 * Decides the HTTP origin and bearer token for a presigning. Explicit options win over environment
 * variables, which win over the origin configured for the server in provider.toml. Errors from the
 * origin rules are reduced to their message text in a plain TevError.
 */
#include "core/presign_settings.h"

#include "core/environment.h"
#include "core/provider_http.h"
#include "core/vcs_mird.h"

namespace tev::presign {
namespace {

// The caller sees only the outermost message of the origin rules' errors.
TevResult<std::string> configured_origin(const std::filesystem::path& root, std::string_view server_url) {
  auto origin = provider::http::configured_origin(root, server_url);
  if (!origin.ok()) return fail(TevError::other(origin.error().message));
  return std::move(origin).value();
}

}  // namespace

std::optional<std::string> explicit_origin(const PresignOptions& options) {
  if (options.http_url) return options.http_url;
  return env_text("TEV_MIRD_HTTP_URL");
}

TevResult<std::string> local_origin(const PresignOptions& options, const std::filesystem::path& root,
                                    std::string_view remote_url) {
  // The configured origin is looked up only when no explicit origin is given, unlike in
  // remote_origin.
  if (auto origin = explicit_origin(options)) return std::move(*origin);
  return configured_origin(root, remote_url);
}

TevResult<std::string> remote_origin(const PresignOptions& options, const std::filesystem::path& root) {
  std::optional<std::string> origin = explicit_origin(options);
  // Evaluated before the choice, so a failing configuration fails the call even when the explicit
  // origin is used.
  TEV_ASSIGN_OR_RETURN(std::string configured, configured_origin(root, MirdBackend::configured_server_url(root)));
  return origin ? std::move(*origin) : std::move(configured);
}

TevResult<Url> checked_origin(std::string_view origin) {
  auto url = provider::http::validate_origin(origin);
  if (!url.ok()) return fail(TevError::other(url.error().message));
  return std::move(url).value();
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
  // A URL without a host is checked as "", which is not loopback, so only https then allows it.
  return origin.scheme() == "https" || is_loopback_host(origin.host().value_or(""));
}

}  // namespace tev::presign
