#include "core/grpc_endpoint.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

// gRPC reads a channel target as a URI of its own: "unix:1" is a socket file and
// "ipv4:1" an address list. The endpoint's host must stay a host name whatever it is
// called, so the target always names gRPC's DNS resolver.
TEST(GrpcEndpoint, TheHostIsAlwaysResolvedAsAHostName) {
  struct EndpointCase {
    const char* endpoint;
    const char* target;
    bool tls;
  };
  const EndpointCase cases[] = {
      {"http://127.0.0.1:50051", "dns:///127.0.0.1:50051", false},
      {"https://mird.example", "dns:///mird.example:443", true},
      {"HTTPS://mird.example:8443/ignored?q", "dns:///mird.example:8443", true},
      {"mird://h", "dns:///h:80", false},
      {"h:7", "dns:///h:7", false},
      {"grpc://user@h:7", "dns:///h:7", false},
      {"http://[::1]:5", "dns:///[::1]:5", false},
      {"http://unix:12345", "dns:///unix:12345", false},
      {"http://unix-abstract:1", "dns:///unix-abstract:1", false},
      {"http://ipv4:1", "dns:///ipv4:1", false},
      {"https://dns", "dns:///dns:443", true},
      {"unix:80", "dns:///unix:80", false},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto endpoint = parse_grpc_endpoint(c.endpoint);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->target, c.target);
    EXPECT_EQ(endpoint->tls, c.tls);
  }
}

}  // namespace
}  // namespace tev
