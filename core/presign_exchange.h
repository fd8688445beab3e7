#ifndef TEV_CORE_PRESIGN_EXCHANGE_H
#define TEV_CORE_PRESIGN_EXCHANGE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http_client.h"
#include "core/presign.h"
#include "core/url.h"

// One exchange with the presign endpoint of the server's HTTP API: the POST, its bounded
// reply and the reading of the reply's status and body. Neither tokens nor the returned
// suffix appear in any error.
namespace tev::presign {

inline constexpr uint64_t kReplyLimit = 65536;

// The two ways of running the exchange differ in how an invalid bearer value is reported,
// in the one repetition after a 401 (local only) and in the texts of refused requests.
enum class Variant { Local, Remote };

struct BoundedResponse {
  uint16_t status;
  std::string body;
};

// The status and the whole body, refused with "Mird presign response exceeded {} bytes"
// (the limit) as soon as the announced length or the bytes received pass the limit.
TevResult<BoundedResponse> read_bounded_response(http::Response response, uint64_t limit);

// The error for a status outside 200-299 with the body received.
TevError status_error(Variant variant, uint16_t status, std::string_view body);

struct ExchangeInput {
  Url origin;
  std::string repository_id;
  std::string address;
  std::optional<std::string> token;  // empty counts as none
  std::string format;
  std::optional<uint64_t> ttl_seconds;
};

using ClientSource = std::function<TevResult<const http::Client*>()>;

// Asked when the request went without a token and was answered 401, before that answer's
// body is read: a token for one more request, none to report the 401, or the error that
// ends the presigning.
using RetryToken = std::function<TevResult<std::optional<std::string>>()>;

TevResult<MirdPresignResponse> exchange_local(const ExchangeInput& input, const ClientSource& client,
                                              const RetryToken& on_unauthorized);
TevResult<MirdPresignResponse> exchange_remote(const ExchangeInput& input, const ClientSource& client);

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_EXCHANGE_H
