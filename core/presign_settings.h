#ifndef TEV_CORE_PRESIGN_SETTINGS_H
#define TEV_CORE_PRESIGN_SETTINGS_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/presign.h"
#include "core/url.h"

// Where a presigning takes its HTTP origin and bearer token from, and when it may ask the
// backend for a token of its own.
namespace tev::presign {

// `http_url`, else TEV_MIRD_HTTP_URL (also when empty); absent when neither is given.
std::optional<std::string> explicit_origin(const PresignOptions& options);

// The origin text of the local source: the explicit origin, else the one configured in
// `root`/provider.toml for the repository's server `remote_url` (derived, and then
// stored there, when the file names that server without one).
TevResult<std::string> local_origin(const PresignOptions& options, const std::filesystem::path& root,
                                    std::string_view remote_url);

// The origin text of the remote source. The configured origin of the server that `root`
// is set up for is worked out (and perhaps stored) on every call, and a failure there
// fails the call even when an explicit origin wins.
TevResult<std::string> remote_origin(const PresignOptions& options, const std::filesystem::path& root);

// An origin text accepted as an http(s) origin, parsed.
TevResult<Url> checked_origin(std::string_view origin);

// `bearer_token`, else TEV_MIRD_HTTP_TOKEN, else TEV_MIRD_GRPC_TOKEN: the first one given
// wins, also when it is empty (an empty token then sends no authorization).
std::optional<std::string> bearer_token(const PresignOptions& options);

// "localhost", an IPv4 address 127.x.x.x or the IPv6 address ::1 (in brackets, as URLs
// write it).
bool is_loopback_host(std::string_view host);

// A stored credential may only travel encrypted or to this machine.
bool allows_automatic_authentication(const Url& origin);

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_SETTINGS_H
