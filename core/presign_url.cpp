/*
 * Builds the presign request URL for a repository and content address, and checks the presigned
 * URL the server returns against the origin it was asked at. Identifiers become lower-case hex.
 * The returned suffix is resolved against the origin and accepted only when scheme, host, port and
 * path match and its query, read as form data, is a single non-empty token.
 */
#include "core/presign_url.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/content.h"
#include "core/hex.h"

namespace tev::presign {
namespace {

std::string hex(std::string_view bytes) {
  return lower_hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Origins are compared as (scheme, host, port) tuples; other schemes have opaque origins,
// which equal nothing.
bool same_origin(const Url& a, const Url& b) {
  const std::string& scheme = a.scheme();
  // Only these schemes have tuple origins. For any other scheme, even a URL compared with itself
  // is not the same origin.
  const bool tuple = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  return tuple && scheme == b.scheme() && a.host() == b.host() &&
         a.port_or_known_default() == b.port_or_known_default();
}

// One name or value of form data: "+" is a blank, "%XX" a byte, anything else itself.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

struct FormPair {
  std::string name;
  std::string value;
};

// The query as form data: "&"-separated, empty pieces skipped, split at the first "=".
std::vector<FormPair> form_pairs(std::string_view query) {
  std::vector<FormPair> pairs;
  size_t start = 0;
  // The condition is <= so that a query ending in "&" still yields its trailing empty piece, which
  // is then skipped. Setting start to end + 1 past the last piece ends the loop. Example:
  // "token=ab&&x" gives (token, ab) and (x, empty).
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.push_back({form_decode(piece), ""});
      } else {
        pairs.push_back({form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1))});
      }
    }
    start = end + 1;
  }
  return pairs;
}

bool has_single_token(const std::optional<std::string>& query) {
  if (!query) return false;
  const std::vector<FormPair> pairs = form_pairs(*query);
  // The name is compared after decoding, so "tok%65n=a" counts as a token pair.
  return pairs.size() == 1 && pairs[0].name == "token" && !pairs[0].value.empty();
}

}  // namespace

std::string format_mird_repository_id(std::string_view id_bytes) { return hex(id_bytes); }

std::string format_mird_address(std::string_view hash_bytes, std::string_view context_bytes) {
  return hex(hash_bytes) + "-" + hex(context_bytes);
}

std::string request_path(std::string_view repository_id, std::string_view address) {
  return "/v1/repository/" + std::string(repository_id) + "/content/" + std::string(address) + "/presign";
}

std::string presigned_path(std::string_view repository_id, std::string_view address) {
  return "/v1/presigned/" + std::string(repository_id) + "/" + std::string(address);
}

TevResult<Url> request_url(const Url& origin, std::string_view repository_id, std::string_view address) {
  auto url = Url::parse(request_path(repository_id, address), &origin);
  if (!url) return fail(TevError::other("failed to construct Mird presign URL: " + url.error()));
  return std::move(url).value();
}

TevResult<Url> validate_presigned_url(const Url& origin, std::string_view url_suffix,
                                      std::string_view expected_path) {
  // A suffix starting with "//" would be parsed as naming its own host, so it is refused before
  // resolving.
  if (!url_suffix.starts_with('/') || url_suffix.starts_with("//")) {
    return fail(TevError::other("Mird returned an unexpected presigned URL path"));
  }
  auto url = Url::parse(url_suffix, &origin);
  if (!url) return fail(TevError::other("invalid Mird presigned URL: " + url.error()));
  if (!same_origin(*url, origin) || url->path() != expected_path || !has_single_token(url->query())) {
    return fail(TevError::other("Mird returned a cross-origin or malformed presigned URL"));
  }
  return std::move(url).value();
}

}  // namespace tev::presign
