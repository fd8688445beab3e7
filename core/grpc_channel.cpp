#include "core/grpc_channel.h"

#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "core/grpc_rest.h"

namespace tev {
namespace {

constexpr const char* kUserAgent = "tev-core/0.8.25";
constexpr int kKeepAliveIntervalMs = 30'000;
constexpr int kKeepAliveTimeoutMs = 20'000;
constexpr int kMaxReceivedMessageBytes = 4 * 1024 * 1024;
constexpr const char* kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

// The operating system's trust roots, from the file that OpenSSL's SSL_CERT_FILE names
// when it is set. When they cannot be read nothing is trusted: an empty set would
// make gRPC fall back to its own bundle, so a set without any certificate is given,
// which fails every TLS connection.
std::string system_trust_roots() {
  const char* chosen = std::getenv("SSL_CERT_FILE");
  std::ifstream file(chosen != nullptr && *chosen != '\0' ? chosen : kSystemTrustStore, std::ios::binary);
  std::ostringstream roots;
  roots << file.rdbuf();
  std::string text = roots.str();
  return text.empty() ? "no trust roots" : text;
}

// The remote client emits no log events; gRPC would otherwise write its own
// (handshake failures, refused connections) to the host's standard error.
void discard_grpc_log(gpr_log_func_args*) {}

// gRPC shuts down whenever the last channel is gone, but its default polling engine
// keeps one epoll set for the life of the process, and a child made by fork() would
// register its connections in the very set its parent waits on (this gRPC registers no
// fork handlers). The poll() engine keeps nothing between runs, so each process polls
// only what it opened itself. gRPC takes its engine from GRPC_POLL_STRATEGY once, when it
// first starts, so the host's own value, which the programs it starts inherit, is put
// back right after.
void choose_poll_engine() {
  constexpr const char* kPollStrategy = "GRPC_POLL_STRATEGY";
  const char* given = std::getenv(kPollStrategy);
  const std::optional<std::string> host_value = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
  ::setenv(kPollStrategy, "poll", 1);
  grpc_init();
  if (host_value) {
    ::setenv(kPollStrategy, host_value->c_str(), 1);
  } else {
    ::unsetenv(kPollStrategy);
  }
  grpc_shutdown();
}

// Settings gRPC takes once, before it first starts.
void configure_grpc() {
  gpr_set_log_function(discard_grpc_log);
  choose_poll_engine();
}

}  // namespace

TevResult<std::shared_ptr<grpc::Channel>> create_grpc_channel(const GrpcEndpoint& endpoint) {
  // Configuring and credentials start gRPC as well, so they happen inside the counted opening.
  return grpc_rest::open_counted([&endpoint] {
    static std::once_flag configured;
    std::call_once(configured, configure_grpc);
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveIntervalMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    // gRPC stops pinging after two pings without client data by default, which would leave
    // a long server stream unpinged after about a minute.
    arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    arguments.SetUserAgentPrefix(kUserAgent);
    arguments.SetMaxReceiveMessageSize(kMaxReceivedMessageBytes);
    // Identity only: no message compression is offered to the server.
    arguments.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 1 << GRPC_COMPRESS_NONE);
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (endpoint.tls) {
      grpc::SslCredentialsOptions options;
      options.pem_root_certs = system_trust_roots();
      credentials = grpc::SslCredentials(options);
    } else {
      credentials = grpc::InsecureChannelCredentials();
    }
    return grpc::CreateCustomChannel(endpoint.target, credentials, arguments);
  });
}

}  // namespace tev
