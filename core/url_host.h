#ifndef TEV_CORE_URL_HOST_H
#define TEV_CORE_URL_HOST_H

#include <string>
#include <string_view>

#include "core/result.h"

namespace tev::url_host {

// The host parser of the URL rules: `special` selects domain processing (percent-decode,
// lower case, Punycode, IPv4 forms); otherwise the host is opaque and only
// percent-encoded. IPv6 addresses in brackets are parsed in both cases. The result is
// the serialised host; the error text is the parser's description.
Result<std::string, std::string> parse(std::string_view input, bool special);

// Punycode (RFC 3492) of one label's code points, without the "xn--" prefix.
Result<std::string, std::string> punycode_encode(const std::u32string& label);

}  // namespace tev::url_host

#endif  // TEV_CORE_URL_HOST_H
