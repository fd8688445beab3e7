/*
 * Sends presign requests to Mird and turns the replies into MirdPresignResponse values. Both
 * exchanges build the same JSON POST from the origin, repository id, address, ttl and the format's
 * MIME type. They attach a bearer token when one is non-empty, read the reply under kReplyLimit
 * and map a non-2xx status through status_error. exchange_local also answers a 401 to a tokenless
 * request by asking on_unauthorized for a token and sending once more. exchange_remote sends once
 * and leaves token checking to the client.
 */
#include "core/presign_exchange.h"

#include "core/http_status.h"
#include "core/presign_json.h"
#include "core/presign_mime.h"
#include "core/presign_url.h"
#include "core/text.h"

namespace tev::presign {
namespace {

TevError exceeded(uint64_t limit) {
  return TevError::other("Mird presign response exceeded " + std::to_string(limit) + " bytes");
}

// An empty token counts as none, so no bare "Bearer " header is sent and a 401 can still lead to
// the retry.
std::optional<std::string> usable_token(const std::optional<std::string>& token) {
  if (token && !token->empty()) return token;
  return std::nullopt;
}

http::Header authorization(std::string_view token) { return {"authorization", "Bearer " + std::string(token)}; }

// The request without its authorization header.
TevResult<http::Request> unauthorized_request(const ExchangeInput& input) {
  TEV_ASSIGN_OR_RETURN(Url url, request_url(input.origin, input.repository_id, input.address));
  return http::Request{url.serialize(),
                       {{"content-type", "application/json"}},
                       request_body(input.ttl_seconds, format_to_mime_type(input.format))};
}

TevResult<http::Response> send(const http::Client& client, const http::Request& request) {
  auto response = client.post(request);
  if (!response.ok()) return fail(TevError::other("Mird presign request failed: " + response.error()));
  return std::move(response).value();
}

TevResult<MirdPresignResponse> read_reply(http::Response response, Variant variant) {
  TEV_ASSIGN_OR_RETURN(BoundedResponse reply, read_bounded_response(std::move(response), kReplyLimit));
  if (reply.status < 200 || reply.status > 299) return fail(status_error(variant, reply.status, reply.body));
  auto decoded = read_response(reply.body);
  if (!decoded.ok()) return fail(TevError::other("invalid Mird presign response: " + decoded.error().text()));
  return std::move(decoded).value();
}

}  // namespace

TevResult<BoundedResponse> read_bounded_response(http::Response response, uint64_t limit) {
  const uint16_t status = response.status();
  // A declared length over the limit fails before any body byte is read.
  if (const auto announced = response.announced_length(); announced && *announced > limit) {
    return fail(exceeded(limit));
  }
  std::string body;
  const auto end = response.read_body([&body, limit](std::string_view piece) {
    // body.size() never exceeds limit, so limit minus size cannot wrap. With limit 100 and 90
    // bytes held, a 20-byte piece stops the read.
    if (piece.size() > limit - body.size()) {
      // Swapping with an empty string frees the partial body at once instead of only clearing it.
      std::string().swap(body);
      return false;
    }
    body.append(piece);
    return true;
  });
  if (!end.ok()) return fail(TevError::other("failed to read Mird presign response: " + end.error()));
  // The callback returns false only when a piece would pass the limit, so a stopped read is
  // reported as exceeding it.
  if (*end == http::Response::BodyEnd::Stopped) return fail(exceeded(limit));
  return BoundedResponse{status, std::move(body)};
}

TevError status_error(Variant variant, uint16_t status, std::string_view body) {
  const std::string text = text::lossy_utf8(body);
  // Only the local variant gets its own messages for 404, 403 and 401. Other statuses, and every
  // remote status, get the generic text with the reason phrase and the trimmed body.
  if (variant == Variant::Local) {
    switch (status) {
      case 404:
        // A 404 body mentioning "not enabled" means presigning is switched off on the server; any
        // other 404 means the content is missing.
        if (text.find("not enabled") != std::string::npos) {
          return TevError::other(
              "Mird presigned URLs are disabled; configure server.http.presigned_url_hmac_key and restart Mird");
        }
        return TevError::other(
            "representation content is not available in the Mird remote; push the pinned revision before "
            "presigning");
      case 403:
        return TevError::other("Mird denied permission to presign this repository representation");
      case 401:
        return TevError::other("Mird requires an authenticated repository identity; run tev auth login and retry");
      default:
        break;
    }
  }
  const std::string_view reason = http_status::reason_phrase(status).value_or("<unknown status code>");
  return TevError::other("Mird presign failed with HTTP " + std::to_string(status) + " " + std::string(reason) +
                         ": " + std::string(text::trim_unicode_whitespace(text)));
}

TevResult<MirdPresignResponse> exchange_local(const ExchangeInput& input, const ClientSource& client,
                                              const RetryToken& on_unauthorized) {
  TEV_ASSIGN_OR_RETURN(http::Request request, unauthorized_request(input));
  const std::optional<std::string> token = usable_token(input.token);
  // The request is built before the client is fetched, so a bad URL fails without making the
  // client.
  TEV_ASSIGN_OR_RETURN(const http::Client* http, client());
  // Kept for the one repetition, which differs from the first request only by its token.
  const http::Request unauthorized = request;
  if (token) {
    request.headers.push_back(authorization(*token));
    // An invalid caller token fails here, before anything is sent.
    if (!http::is_valid_header_value(request.headers.back().value)) {
      return fail(TevError::other("bearer token is not a valid HTTP header value"));
    }
  }
  std::optional<http::Response> response;
  {
    TEV_ASSIGN_OR_RETURN(http::Response first, send(*http, request));
    response.emplace(std::move(first));
  }
  // Retries only when no token was sent; a 401 after a token was sent is reported as it is.
  // Example: a tokenless request gets 401, on_unauthorized returns "abc", and the copy goes out
  // with "Bearer abc". If the callback returns nothing or empty text, the first 401 reply is read
  // instead.
  if (response->status() == 401 && !token) {
    TEV_ASSIGN_OR_RETURN(std::optional<std::string> retry_token, on_unauthorized());
    retry_token = usable_token(retry_token);
    if (retry_token) {
      http::Request retry = unauthorized;
      retry.headers.push_back(authorization(*retry_token));
      if (!http::is_valid_header_value(retry.headers.back().value)) {
        return fail(TevError::other("invalid Mird bearer token"));
      }
      // The first response is destroyed before the retry is sent, so only one response is alive at
      // a time.
      response.reset();
      TEV_ASSIGN_OR_RETURN(http::Response second, send(*http, retry));
      response.emplace(std::move(second));
    }
  }
  return read_reply(std::move(*response), Variant::Local);
}

// There is no retry here: a 401 goes straight to status_error's generic message.
TevResult<MirdPresignResponse> exchange_remote(const ExchangeInput& input, const ClientSource& client) {
  TEV_ASSIGN_OR_RETURN(http::Request request, unauthorized_request(input));
  const std::optional<std::string> token = usable_token(input.token);
  TEV_ASSIGN_OR_RETURN(const http::Client* http, client());
  // The client checks the value when sending: an invalid one fails the request itself.
  if (token) request.headers.push_back(authorization(*token));
  TEV_ASSIGN_OR_RETURN(http::Response response, send(*http, request));
  return read_reply(std::move(response), Variant::Remote);
}

}  // namespace tev::presign
