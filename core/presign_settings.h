#ifndef TEV_CORE_PRESIGN_SETTINGS_H
#define TEV_CORE_PRESIGN_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "core/presign.h"
#include "core/url.h"

// Where a presigning takes its HTTP origin and bearer token from, and when it may ask the
// backend for a token of its own.
namespace tev::presign {

// `http_url`, else TEV_MIRD_HTTP_URL (also when empty); absent when neither is given.
std::optional<std::string> explicit_origin(const PresignOptions& options);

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
