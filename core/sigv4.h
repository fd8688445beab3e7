#ifndef TEV_CORE_SIGV4_H
#define TEV_CORE_SIGV4_H

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// AWS Signature Version 4 for requests with an "Authorization" header. The canonical
// request and the string to sign are built for signing only: they, the secret and the
// derived keys never belong in errors or logs.
namespace tev::sigv4 {

struct Credentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;  // empty when the credentials are not temporary
};

struct Scope {
  std::string amz_date;  // "20150830T123600Z"
  std::string region;
  std::string service;

  std::string date() const { return amz_date.substr(0, 8); }
  std::string text() const { return date() + "/" + region + "/" + service + "/aws4_request"; }
};

struct Request {
  std::string method;
  std::string canonical_uri;    // the path exactly as sent, already percent-encoded
  std::string canonical_query;  // sorted and encoded "k=v&k=v", or empty
  std::vector<std::pair<std::string, std::string>> headers;  // every header to sign
  std::string payload_sha256;   // lower-case hex
};

// The request line, the signed headers and the payload hash, one per line.
std::string canonical_request(const Request& request);
// The ";"-joined lower-case names of the signed headers, sorted.
std::string signed_headers(const Request& request);
std::string string_to_sign(const Request& request, const Scope& scope);
std::string signature(const Request& request, const Scope& scope, const std::string& secret_access_key);
// The value of the "Authorization" header.
std::string authorization(const Request& request, const Scope& scope, const Credentials& credentials);

// "YYYYMMDDTHHMMSSZ" in UTC.
std::string amz_date(std::chrono::system_clock::time_point time);

std::string sha256_hex(std::span<const uint8_t> data);
inline std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (and "/" when kept), with
// upper-case hexadecimal digits.
std::string uri_encode(std::string_view text, bool keep_slash);

}  // namespace tev::sigv4

#endif  // TEV_CORE_SIGV4_H
