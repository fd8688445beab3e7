/*
 * Maps a configured Mird server URL to the HTTP API origin of that server. server_identity reduces
 * a URL to its security, host and effective port, and same_server compares two URLs by that
 * identity. default_origin derives an origin from the URL, and validate_origin checks origins that
 * were stored. configured_origin reads provider.toml in a directory and trusts its "http_url" only
 * when the file names the same server as the caller. When a matching file has no "http_url", the
 * derived origin is written back into it.
 */
#include "core/provider_http.h"

#include <cerrno>

#include "core/file_io.h"
#include "core/provider.h"
#include "core/text.h"
#include "core/toml_text.h"

namespace tev::provider::http {
namespace {

// Schemes are compared exactly as Url::scheme returns them. Any scheme outside these six yields
// nullopt, which every caller treats as unusable.
std::optional<bool> scheme_security(std::string_view scheme) {
  if (scheme == "mird" || scheme == "grpc" || scheme == "http") return false;
  if (scheme == "mirds" || scheme == "grpcs" || scheme == "https") return true;
  return std::nullopt;
}

// The server URL that provider.toml names: its "remote_url", else the one its type implies.
std::string configured_server_of(const toml::table& document) {
  // A string "remote_url" wins over "provider_type". get_as gives null for a key of another TOML
  // type, so such a key is passed over.
  if (const auto* remote = document.get_as<std::string>("remote_url")) return remote->get();
  if (const auto* type = document.get_as<std::string>("provider_type")) {
    if (type->get() == "brenlow-cloud") return std::string(kHostedServerUrl);
    if (type->get() == "local") return std::string(kDefaultServerUrl);
  }
  return "";
}

}  // namespace

std::optional<ServerIdentity> server_identity(std::string_view server_url) {
  auto url = Url::parse(server_url);
  if (!url) return std::nullopt;
  auto secure = scheme_security(url->scheme());
  if (!secure) return std::nullopt;
  auto host = url->host();
  if (!host) return std::nullopt;
  const uint16_t port = url->port().value_or(*secure ? kSecureDefaultPort : kInsecureDefaultPort);
  return ServerIdentity{*secure, std::move(*host), port};
}

bool same_server(std::string_view a, std::string_view b) {
  auto left = server_identity(a);
  auto right = server_identity(b);
  // An identity can be missing for either text. The raw texts are then compared, so an unusable
  // URL only matches identical text.
  if (!left || !right) return a == b;
  return *left == *right;
}

ChainResult<std::string> default_origin(std::string_view server_url) {
  if (server_url.empty()) return std::string(kDefaultOrigin);
  auto url = Url::parse(server_url);
  if (!url) return fail(ChainError::wrap("invalid Mird remote URL", url.error()));
  if (!url->username().empty() || !url->password().empty() || url->query() || url->fragment()) {
    return fail(ChainError::plain("Mird remote URL must not contain credentials, query, or fragment"));
  }
  auto secure = scheme_security(url->scheme());
  if (!secure) return fail(ChainError::plain("unsupported Mird remote scheme"));
  auto host = url->host();
  if (!host) return fail(ChainError::plain("Mird remote URL has no host"));
  // The hosted service host always gets a bare https origin, whatever scheme or port the URL
  // carried.
  if (*host == kHostedServiceHost) return "https://" + *host;
  const std::string api_port = ":" + std::to_string(kHttpApiPort);
  if (!*secure) return "http://" + *host + api_port;
  if (url->port() && *url->port() != kSecureDefaultPort) return "https://" + *host + api_port;
  return "https://" + *host;
}

ChainResult<Url> validate_origin(std::string_view origin) {
  auto url = Url::parse(origin);
  if (!url) return fail(ChainError::wrap("invalid Mird HTTP origin", url.error()));
  const bool accepted = (url->scheme() == "http" || url->scheme() == "https") && url->host() &&
                        url->username().empty() && url->password().empty() && !url->query() &&
                        !url->fragment() && (url->path().empty() || url->path() == "/");
  if (!accepted) {
    return fail(ChainError::plain(
        "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment"));
  }
  return std::move(*url);
}

ChainResult<std::string> configured_origin(const std::filesystem::path& dir, std::string_view server_url) {
  const std::filesystem::path file = dir / kConfigFileName;
  auto text = file_io::read_text_file(file);
  if (!text) {
    // A missing file is not an error: the derived origin is returned and nothing is created. Any
    // other read failure is reported.
    if (text.error().code == ENOENT) return default_origin(server_url);
    return fail(ChainError::plain(text.error().to_string()));
  }
  std::string parse_error;
  auto document = toml_text::parse(*text, &parse_error);
  if (!document) return fail(ChainError::wrap("invalid provider.toml", parse_error));

  // The file describes some other server, so its "http_url" does not apply. The file is left as it
  // is.
  if (!same_server(configured_server_of(*document), server_url)) return default_origin(server_url);

  if (const auto* stored = document->get_as<std::string>("http_url")) {
    TEV_TRY(validate_origin(stored->get()));
    std::string origin = stored->get();
    while (origin.ends_with('/')) origin.pop_back();
    return origin;
  }

  TEV_ASSIGN_OR_RETURN(std::string origin, default_origin(server_url));
  // The key is set on the parsed document, so every other setting in provider.toml is written back
  // with it.
  document->insert_or_assign("http_url", origin);
  auto saved = file_io::write_file_atomic(file, toml_text::write_document(*document), 0600);
  if (!saved) {
    // A failed rename gets context added; other write failures are passed on as their bare text.
    if (saved.error().at_rename) {
      return fail(ChainError::wrap("failed to save Mird HTTP endpoint", saved.error().error.to_string()));
    }
    return fail(ChainError::plain(saved.error().error.to_string()));
  }
  return origin;
}

}  // namespace tev::provider::http
