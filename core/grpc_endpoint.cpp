#include "core/grpc_endpoint.h"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tev {
namespace {

constexpr const char* kUserAgent = "tev-core/0.8.25";
constexpr int kKeepAliveIntervalMs = 30'000;
constexpr int kKeepAliveTimeoutMs = 20'000;
constexpr int kMaxReceivedMessageBytes = 4 * 1024 * 1024;
constexpr const char* kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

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
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// "host[:port]" (user information dropped); the host in brackets for IPv6.
std::optional<std::string> authority_target(std::string_view authority, bool tls) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (host.empty() || (host.size() == 2 && host[0] == '[')) return std::nullopt;
  std::string port = tls ? "443" : "80";
  if (!rest.empty()) {
    std::string_view digits = rest.substr(1);
    if (rest[0] != ':' || digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    port = std::string(digits);
  }
  return std::string(host) + ":" + port;
}

// The operating system's trust roots, from the file that OpenSSL's SSL_CERT_FILE names
// when it is set. When they cannot be read nothing is trusted: an empty set would
// make gRPC fall back to its own bundle, so a set without any certificate is given,
// which fails every TLS connection.
std::string system_trust_roots() {
  const char* chosen = std::getenv("SSL_CERT_FILE");
  std::ifstream file(chosen != nullptr && *chosen != '\0' ? chosen : kSystemTrustStore, std::ios::binary);
  std::ostringstream roots;
  roots << file.rdbuf();
  if (roots.str().empty()) return "no trust roots";
  return roots.str();
}

// The remote client emits no log events; gRPC would otherwise write its own
// (handshake failures, refused connections) to the host's standard error.
void discard_grpc_log(gpr_log_func_args*) {}

}  // namespace

std::optional<GrpcEndpoint> parse_grpc_endpoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  }
  size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    if (text.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
    auto target = authority_target(text, false);
    if (!target) return std::nullopt;
    return GrpcEndpoint{std::move(*target), false};
  }
  std::string_view scheme = text.substr(0, separator);
  if (!valid_scheme(scheme)) return std::nullopt;
  std::string_view rest = text.substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  bool tls = iequals(scheme, "https");
  auto target = authority_target(authority, tls);
  if (!target) return std::nullopt;
  return GrpcEndpoint{std::move(*target), tls};
}

std::shared_ptr<grpc::Channel> create_grpc_channel(const GrpcEndpoint& endpoint) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { gpr_set_log_function(discard_grpc_log); });
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveIntervalMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  arguments.SetUserAgentPrefix(kUserAgent);
  arguments.SetMaxReceiveMessageSize(kMaxReceivedMessageBytes);
  // A private connection per channel, so that none outlives the client that made it.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (endpoint.tls) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = system_trust_roots();
    credentials = grpc::SslCredentials(options);
  } else {
    credentials = grpc::InsecureChannelCredentials();
  }
  return grpc::CreateCustomChannel(endpoint.target, credentials, arguments);
}

}  // namespace tev
