#ifndef TEV_CORE_MIRD_TOKEN_H
#define TEV_CORE_MIRD_TOKEN_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tev {

// True when the comma-separated domain list names `host`: equal ignoring ASCII case,
// or `host` is a subdomain (ends with "." and the domain).
bool authorized_domains_name_host(std::string_view authorized_domains, std::string_view host);

// The token of the "authIdentity" events in `auth_list_output` that are for `resource`
// and `user_id`, unexpired at `now_ms`, authorised for `host` and carry a token.
// Absent when none counts; an error when a line is not JSON or two counting sign-ins
// carry different tokens. Token values never appear in an error.
TevResult<std::optional<std::string>> select_http_token(std::string_view auth_list_output, std::string_view resource,
                                                        std::string_view user_id, std::string_view host,
                                                        uint64_t now_ms);

}  // namespace tev

#endif  // TEV_CORE_MIRD_TOKEN_H
