#ifndef TEV_CORE_PRESIGN_JSON_H
#define TEV_CORE_PRESIGN_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_error.h"
#include "core/presign.h"
#include "core/result.h"

namespace tev::presign {

// The request body: {"ttl_seconds":N,"content_type":"..."}, each member only when given.
std::string request_body(std::optional<uint64_t> ttl_seconds, std::optional<std::string_view> content_type);

// One MirdPresignResponse (object, or the array [url_suffix, expires_at]) and nothing
// but white space after it; other members are skipped.
Result<MirdPresignResponse, json::JsonError> read_response(std::string_view body);

// The seven members in their fixed order.
std::string to_json(const PresignedRepresentation& presigned);

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_JSON_H
