/*
 * Computes AWS Signature Version 4 values with OpenSSL. Header canonicalisation feeds both the
 * canonical request and the signed-header list. The canonical request is hashed into the string to
 * sign, and a key chained through date, region, service and "aws4_request" signs that string for
 * the Authorization value. Helpers for the timestamp, SHA-256 hex and URI encoding sit alongside.
 * Every function is stateless and rebuilds the canonical headers from the request on each call.
 */
#include "core/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "core/content.h"

namespace tev::sigv4 {
namespace {

using Digest = std::vector<uint8_t>;

Digest hmac_sha256(std::span<const uint8_t> key, std::string_view message) {
  // The buffer is sized for the largest digest and then shrunk to the length OpenSSL reports,
  // which is 32 bytes for SHA-256.
  Digest out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length);
  out.resize(length);
  return out;
}

// Only ASCII A-Z is changed, so bytes of UTF-8 sequences pass through untouched whatever the
// locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Leading and trailing blanks removed, inner runs of blanks written as one space.
std::string canonical_value(std::string_view value) {
  std::string out;
  bool pending_space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // Blanks before any kept character leave the flag false, so leading blanks vanish; trailing
      // blanks set it, but nothing follows to emit it. For example, " a  b\t" becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// Name and value pairs, names lower-cased and sorted, repeated names joined by ",".
std::vector<std::pair<std::string, std::string>> canonical_headers(const Request& request) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : request.headers) headers.emplace_back(lower(name), canonical_value(value));
  // The sort is stable, so repeated names keep their request order when joined: "X-A: 1" then
  // "x-a: 2" gives "x-a" with "1,2".
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::string>> merged;
  for (auto& header : headers) {
    // Merging only works because the sort has already made equal names adjacent.
    if (!merged.empty() && merged.back().first == header.first) {
      merged.back().second += "," + header.second;
    } else {
      merged.push_back(std::move(header));
    }
  }
  return merged;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string signed_headers(const Request& request) {
  std::string out;
  // This goes through canonical_headers, so names come out lower-cased, sorted and deduplicated:
  // Host and X-Amz-Date give "host;x-amz-date".
  for (const auto& header : canonical_headers(request)) {
    if (!out.empty()) out += ';';
    out += header.first;
  }
  return out;
}

std::string canonical_request(const Request& request) {
  std::string out = request.method + "\n" + request.canonical_uri + "\n" + request.canonical_query + "\n";
  for (const auto& [name, value] : canonical_headers(request)) out += name + ":" + value + "\n";
  // Each header line already ends in "\n", so the extra "\n" leaves the blank line that ends the
  // header block.
  out += "\n" + signed_headers(request) + "\n" + request.payload_sha256;
  return out;
}

std::string string_to_sign(const Request& request, const Scope& scope) {
  return "AWS4-HMAC-SHA256\n" + scope.amz_date + "\n" + scope.text() + "\n" +
         sha256_hex(canonical_request(request));
}

std::string signature(const Request& request, const Scope& scope, const std::string& secret_access_key) {
  // The key chain starts from "AWS4" plus the secret and uses the first eight characters of
  // amz_date; changing any scope field changes the final key.
  Digest key = hmac_sha256(bytes_of("AWS4" + secret_access_key), scope.date());
  key = hmac_sha256(key, scope.region);
  key = hmac_sha256(key, scope.service);
  key = hmac_sha256(key, "aws4_request");
  Digest signed_digest = hmac_sha256(key, string_to_sign(request, scope));
  return lower_hex(signed_digest.data(), signed_digest.size());
}

std::string authorization(const Request& request, const Scope& scope, const Credentials& credentials) {
  return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + scope.text() +
         ", SignedHeaders=" + signed_headers(request) +
         ", Signature=" + signature(request, scope, credentials.secret_access_key);
}

std::string amz_date(std::chrono::system_clock::time_point time) {
  // to_time_t drops fractions of a second, and gmtime_r yields UTC regardless of the local time
  // zone.
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // 17 bytes hold the 16 characters of "YYYYMMDDTHHMMSSZ" plus the terminator.
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string sha256_hex(std::span<const uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return lower_hex(digest, length);
}

std::string uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Iterating as unsigned char keeps c >> 4 in 0..15 for bytes above 0x7F. A space (0x20) becomes
  // "%20", and "/" becomes "%2F" unless keep_slash is set.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

}  // namespace tev::sigv4
