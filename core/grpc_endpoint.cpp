#include "core/grpc_endpoint.h"

namespace tev {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !is_alpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded to lowercase, so `b` must already be lowercase, as "https" is.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The target of "host[:port]" (user information dropped); the host in brackets for IPv6.
std::optional<std::string> authority_target(std::string_view authority, bool tls) {
  // The last "@" is used, so "u:p@x@host:1" leaves "host:1".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    // Only the first colon splits, so "h:1:2" leaves ":1:2" and is refused by the digit check.
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  // An empty bracket pair "[]" names no host.
  if (host.empty() || (host.size() == 2 && host[0] == '[')) return std::nullopt;
  std::string port = tls ? "443" : "80";
  if (!rest.empty()) {
    std::string_view digits = rest.substr(1);
    // At most five digits keep value below 100000, so the sum cannot overflow; "65536" passes here
    // and is refused just below.
    if (rest[0] != ':' || digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    // The digits are kept as written, so ":0080" gives port "0080".
    port = std::string(digits);
  }
  // gRPC reads a bare target as a URI of its own when it can ("unix:80" is a socket
  // file), so the host is handed to its DNS resolver by name.
  return "dns:///" + std::string(host) + ":" + port;
}

}  // namespace

std::optional<GrpcEndpoint> parse_grpc_endpoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Blanks, control characters and bytes beyond ASCII make no URI.
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  }
  size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    // Without a scheme, any path, query or fragment makes the text invalid.
    if (text.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
    auto target = authority_target(text, false);
    if (!target) return std::nullopt;
    return GrpcEndpoint{std::move(*target), false};
  }
  std::string_view scheme = text.substr(0, separator);
  if (!valid_scheme(scheme)) return std::nullopt;
  std::string_view rest = text.substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Every other valid scheme, such as "grpc", means a plain connection with port 80 by default.
  bool tls = iequals(scheme, "https");
  auto target = authority_target(authority, tls);
  if (!target) return std::nullopt;
  return GrpcEndpoint{std::move(*target), tls};
}

}  // namespace tev
