#ifndef TEV_CORE_PRESIGN_URL_H
#define TEV_CORE_PRESIGN_URL_H

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/url.h"

// The paths and URLs of the presign endpoint, and the texts that go into them.
namespace tev::presign {

// Lower-case hexadecimal, two digits per byte.
std::string format_mird_repository_id(std::string_view id_bytes);
// The text form of a stored content address: hash digits, "-", context digits.
std::string format_mird_address(std::string_view hash_bytes, std::string_view context_bytes);

// "/v1/repository/{}/content/{}/presign", the two texts inserted as they are.
std::string request_path(std::string_view repository_id, std::string_view address);
// "/v1/presigned/{}/{}".
std::string presigned_path(std::string_view repository_id, std::string_view address);

// The request path resolved against the origin; fails with
// "failed to construct Mird presign URL: {}" and the URL parser's description.
TevResult<Url> request_url(const Url& origin, std::string_view repository_id, std::string_view address);

// The presigned URL that `url_suffix` names on `origin`: a suffix beginning with exactly
// one "/", resolving to the origin's scheme, host and port, the expected path, and a query
// of exactly one pair "token" with a non-empty value (a fragment is kept).
TevResult<Url> validate_presigned_url(const Url& origin, std::string_view url_suffix,
                                      std::string_view expected_path);

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_URL_H
