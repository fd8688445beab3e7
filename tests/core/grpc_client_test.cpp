/*
 * Checks MirdGrpcClient end to end against GrpcStandin, an in-process server that records each
 * call's method, metadata and raw request bytes and can be scripted to give one reply per method.
 * The tests cover endpoint checks in the Builder, lazy connection, the force_http rewrite, the
 * headers each call carries (user agent, bearer token, binary repository id once bound), how
 * lookups map replies and statuses to TevError kinds and messages, and the 4 MiB receive limit. A
 * client built inside one block_on_grpc run is used in the next. The TlsServer fixture makes a
 * self-signed certificate so TLS verification can be checked against SSL_CERT_FILE.
 */
#include "core/grpc_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/grpc_bridge.h"
#include "tests/core/support/grpc_standin_demo.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::GrpcStandin;
using testing::RecordedCall;
using testing::ScriptedReply;

// Reduces a build to one string, "built" or the error message, so valid and invalid endpoints are
// checked with the same equality.
std::string build_error(MirdGrpcClient::Builder builder) {
  auto client = std::move(builder).build();
  return client.ok() ? "built" : client.error().message();
}

// A loopback port with nothing listening on it.
int closed_port() {
  // Binding with the value-initialised port 0 makes the kernel pick a free loopback port, which
  // getsockname reads back. The socket never listens and is closed before returning, so a connect
  // to that port is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

TEST(Builder, RefusesWhatIsNoEndpoint) {
  // Even with token, repository id and force_http set, a missing endpoint fails at build, and the
  // message names both ways to give one.
  const std::string required = "gRPC error: gRPC endpoint is required \u2014 set via .endpoint() or TEV_MIRD_GRPC_ENDPOINT";
  EXPECT_EQ(build_error(MirdGrpcClient::Builder().token("t").repository_id("r").force_http(true)), required);
  EXPECT_EQ(build_error(MirdGrpcClient::Builder().endpoint("http://exa mple:1")),
            "gRPC error: invalid gRPC endpoint 'http://exa mple:1': invalid URI");
  // Each bad endpoint gives the same message, with the text quoted as passed, including the empty
  // string and the raw UTF-8 bytes.
  const char* invalid[] = {"", "http://", "http:///path", "http://h:port", "http://h:99999", "1http://h",
                           "http://h\xC3\xA9", "/only/a/path", "h:1/path", "http://[::1"};
  for (const char* endpoint : invalid) {
    EXPECT_EQ(build_error(MirdGrpcClient::Builder().endpoint(endpoint)),
              std::string("gRPC error: invalid gRPC endpoint '") + endpoint + "': invalid URI")
        << endpoint;
  }
  // These pass because build only parses them: schemes other than http(s), a bare host:port, a
  // bracketed IPv6 host, user info, a path and a query are all accepted.
  const char* valid[] = {"http://127.0.0.1:1", "https://h", "https://h:443/x?y", "Mird://h", "h:1", "http://[::1]:5",
                         "grpc://user@h:7"};
  for (const char* endpoint : valid) EXPECT_EQ(build_error(MirdGrpcClient::Builder().endpoint(endpoint)), "built");
}

// Build succeeds against a port with no server because no connection is made then. The refusal
// surfaces at the first call as a Grpc error whose message starts with the unavailable status
// text, and rfind at position 0 tests that prefix.
TEST(Builder, ConnectsLazilyAndReportsAnUnreachableServerAtTheCall) {
  std::string endpoint = "http://127.0.0.1:" + std::to_string(closed_port());
  auto client = MirdGrpcClient::Builder().endpoint(endpoint).build();
  ASSERT_TRUE(client.ok()) << client.error();
  auto repository = client->get_repository_by_name("demo");
  ASSERT_FALSE(repository.ok());
  EXPECT_EQ(repository.error().kind(), TevErrorKind::Grpc);
  EXPECT_EQ(repository.error().message().rfind("gRPC error: RepositoryGet (The service is currently unavailable): ", 0),
            0u)
      << repository.error();
}

TEST(Builder, ForceHttpRewritesOnlyALowerCaseHttpsPrefix) {
  GrpcStandin standin(testing::demo_data());
  std::string rest = "://127.0.0.1:" + std::to_string(standin.port());
  auto forced = MirdGrpcClient::Builder().endpoint("https" + rest).force_http(true).build();
  ASSERT_TRUE(forced.ok());
  EXPECT_TRUE(forced->get_repository_by_name("demo").ok()) << "plain HTTP/2 reached the plain server";

  // The rewrite matches "https" case-sensitively. "HTTPS" is left as it is, so the client tries
  // TLS against a plain server and the call fails as unavailable.
  auto upper = MirdGrpcClient::Builder().endpoint("HTTPS" + rest).force_http(true).build();
  ASSERT_TRUE(upper.ok());
  auto refused = upper->get_repository_by_name("demo");
  ASSERT_FALSE(refused.ok()) << "the upper-case prefix stays TLS, which the plain server cannot speak";
  EXPECT_NE(refused.error().message().find("(The service is currently unavailable)"), std::string::npos);
}

// Only the prefix is compared because more text follows the space, and exactly one user-agent
// value must be sent.
TEST(Client, SendsItsUserAgent) {
  GrpcStandin standin(testing::demo_data());
  ASSERT_TRUE(testing::client_for(standin).get_repository_by_name("demo").ok());
  auto agents = standin.calls().at(0).values("user-agent");
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].rfind("tev-core/0.8.25 ", 0), 0u) << agents[0];
}

// Runs one call of every method on `client` against the demo data.
void call_every_method(const MirdGrpcClient& client) {
  (void)client.get_repository_by_name("demo");
  (void)client.list_repositories();
  (void)client.get_branch_by_name("main");
  (void)client.revision_info_at_signature(testing::kMainFirstSignature);
  (void)client.read_file_at_signature(testing::kMainFirstSignature, "repository.yaml");
}

TEST(Client, MetadataPerServiceBindingAndToken) {
  struct TokenCase {
    const char* name;
    std::optional<std::string> token;
    std::vector<std::string> authorization;
  };
  // An absent token and an empty one both send no authorization header. A set token is sent as
  // "Bearer " plus the token byte for byte, spaces and symbols included.
  const TokenCase tokens[] = {
      {"absent", std::nullopt, {}},
      {"empty", std::string(), {}},
      {"set", std::string("s3cret ~!"), {"Bearer s3cret ~!"}},
  };
  for (const TokenCase& token : tokens) {
    for (bool bound : {false, true}) {
      SCOPED_TRACE(std::string(token.name) + (bound ? " bound" : " unbound"));
      GrpcStandin standin(testing::demo_data());
      MirdGrpcClient client = testing::client_for(standin, token.token);
      if (bound) client = client.for_repository_id(testing::kDemoRepositoryId);
      call_every_method(client);
      std::vector<std::string> seen;
      for (const RecordedCall& call : standin.calls()) {
        std::string_view method = testing::method_name(call.method);
        seen.emplace_back(method);
        EXPECT_EQ(call.values("authorization"), token.authorization) << method;
        // The repository service calls never carry the id headers, even from a bound client. Every
        // other call from a bound client carries the id in both binary headers.
        bool repository_service = method == "RepositoryGet" || method == "RepositoryList";
        std::vector<std::string> id;
        if (bound && !repository_service) id = {testing::kDemoRepositoryId};
        EXPECT_EQ(call.values("mird-partition-bin"), id) << method;
        EXPECT_EQ(call.values("wek-repository-id-bin"), id) << method;
      }
      // Five methods give six calls because reading a file at a signature makes a RevisionTree
      // call and then a Get call.
      EXPECT_EQ(seen, (std::vector<std::string>{"RepositoryGet", "RepositoryList", "BranchGet", "RevisionInfo",
                                                "RevisionTree", "Get"}));
    }
  }
}

TEST(Client, BindingKeepsTheChannelAndTokenAndLeavesTheOriginalUnbound) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient unbound = testing::client_for(standin, "tok");
  // A byte of 0xff is not valid text, so it can only travel in the binary "-bin" headers.
  MirdGrpcClient bound = unbound.for_repository_id(std::string(1, '\xff'));
  // Binding leaves the original client unbound, and the bound copy keeps the token.
  EXPECT_EQ(unbound.repository_id(), "");
  EXPECT_EQ(bound.repository_id(), "\xff");
  EXPECT_EQ(bound.token(), std::optional<std::string>("tok"));
  (void)bound.get_branch_by_name("main");
  (void)unbound.get_branch_by_name("main");
  // The bound call was made first, so calls[0] carries the id headers and calls[1] carries none.
  auto calls = standin.calls("BranchGet");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].values("mird-partition-bin"), std::vector<std::string>{"\xff"});
  EXPECT_EQ(calls[0].values("wek-repository-id-bin"), std::vector<std::string>{"\xff"});
  EXPECT_TRUE(calls[1].values("mird-partition-bin").empty());
}

TEST(Client, RefusesTokensThatMakeNoHeaderValueBeforeSendingAnything) {
  // Each token has a control character or a byte outside ASCII, so it cannot become a header
  // value.
  const std::string refused[] = {"line\nfeed", "carriage\rreturn", std::string("nul\0byte", 8), "tab\there",
                                 "del\x7f", "caf\xC3\xA9", "\x80"};
  GrpcStandin standin(testing::demo_data());
  for (const std::string& token : refused) {
    MirdGrpcClient client = testing::client_for(standin, token).for_repository_id(testing::kDemoRepositoryId);
    auto repository = client.get_repository_by_name("demo");
    ASSERT_FALSE(repository.ok());
    EXPECT_EQ(repository.error().kind(), TevErrorKind::Grpc);
    // The failure is reported as an invalid-argument status named after the method, although
    // nothing reached the server.
    EXPECT_EQ(repository.error().message(),
              "gRPC error: RepositoryGet (Client specified an invalid argument): bad token metadata: failed to parse "
              "metadata value");
    auto branch = client.get_branch_by_name("main");
    ASSERT_FALSE(branch.ok());
    EXPECT_EQ(branch.error().message(),
              "gRPC error: BranchGet (Client specified an invalid argument): bad token metadata: failed to parse "
              "metadata value");
    EXPECT_FALSE(client.list_repositories().ok());
    // The signature does not matter because the call fails on the token before anything is sent.
    EXPECT_FALSE(client.revision_info_at_signature("s").ok());
    auto file = client.read_file_at_signature(testing::kMainFirstSignature, "repository.yaml");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(),
              "gRPC error: RevisionTree (Client specified an invalid argument): bad token metadata: failed to parse "
              "metadata value");
    // A default Address is enough, since the token check comes first.
    mird::model::v1::Address address;
    auto content = client.read_storage_content(address);
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().message().rfind("gRPC error: StorageGet (Client specified an invalid argument)", 0), 0u);
  }
  // Zero calls across every token shows the check runs before any request leaves the client.
  EXPECT_EQ(standin.call_count(), 0u);
}

TEST(Lookups, RepositoryByName) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin);
  auto repository = client.get_repository_by_name("demo");
  ASSERT_TRUE(repository.ok()) << repository.error();
  EXPECT_EQ(repository->id(), testing::kDemoRepositoryId);
  EXPECT_EQ(repository->default_branch_id(), testing::kMainBranchId);
  EXPECT_EQ(repository->description(), "the demo repository");
  // The recorded request is the exact serialized bytes the client sent for the name.
  EXPECT_EQ(standin.calls().at(0).requests, std::vector<std::string>{"\x12\x04" "demo"});

  auto missing = client.get_repository_by_name("nope");
  ASSERT_FALSE(missing.ok());
  // A not-found answer maps to the RefNotFound kind, with the server's text wrapped inside the
  // message.
  EXPECT_EQ(missing.error().kind(), TevErrorKind::RefNotFound);
  EXPECT_EQ(missing.error().message(), "ref not found: 'RepositoryGet: repository 'nope' not found'");
}

TEST(Lookups, NamesAreSentAndQuotedByteForByte) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin);
  const std::string names[] = {"", " spaced / name ", "h\xC3\xA9ros"};
  for (const std::string& name : names) {
    // The scripted reply is one zero-byte message, which decodes to a response with no record.
    // Both lookups therefore fail with the name quoted verbatim.
    standin.script("RepositoryGet", ScriptedReply{{""}, {}});
    auto repository = client.get_repository_by_name(name);
    ASSERT_FALSE(repository.ok());
    EXPECT_EQ(repository.error().message(), "gRPC error: RepositoryGet(" + name + ") returned no repository");
    standin.script("BranchGet", ScriptedReply{{""}, {}});
    auto branch = client.get_branch_by_name(name);
    ASSERT_FALSE(branch.ok());
    EXPECT_EQ(branch.error().message(), "gRPC error: BranchGet(" + name + ") returned empty branch record");
  }
  // Three names times two methods give six calls, in order RepositoryGet then BranchGet for each
  // name. So index 2 is the spaced name and index 4 the UTF-8 name.
  auto calls = standin.calls();
  ASSERT_EQ(calls.size(), 6u);
  // An empty name still produces a two-byte request, not an empty one.
  EXPECT_EQ(calls[0].requests.at(0), std::string("\x12\x00", 2));
  EXPECT_EQ(calls[1].requests.at(0), std::string("\x12\x00", 2));
  EXPECT_EQ(calls[2].requests.at(0), "\x12\x0f" " spaced / name ");
  EXPECT_EQ(calls[4].requests.at(0), "\x12\x06h\xC3\xA9ros");
}

TEST(Lookups, ARecordSentEmptyIsReturned) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  // Unlike the zero-byte reply used for names, this reply holds a record field that is present but
  // empty. That counts as found and returns an empty id rather than an error.
  standin.script("RepositoryGet", ScriptedReply{{std::string("\x0a\x00", 2)}, {}});
  auto repository = client.get_repository_by_name("demo");
  ASSERT_TRUE(repository.ok()) << repository.error();
  EXPECT_EQ(repository->id(), "");
  standin.script("BranchGet", ScriptedReply{{std::string("\x0a\x00", 2)}, {}});
  auto branch = client.get_branch_by_name("main");
  ASSERT_TRUE(branch.ok()) << branch.error();
  EXPECT_EQ(branch->id(), "");
}

TEST(Lookups, BranchByNameInTheBoundRepository) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  auto branch = client.get_branch_by_name("dev");
  ASSERT_TRUE(branch.ok()) << branch.error();
  EXPECT_EQ(branch->id(), testing::kDevBranchId);
  EXPECT_EQ(standin.calls().at(0).requests.at(0), "\x12\x03" "dev");

  auto missing = client.get_branch_by_name("gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "ref not found: 'BranchGet: branch 'gone' not found'");
}

TEST(Lookups, RevisionInfoBySignature) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  auto revision = client.revision_info_at_signature(testing::kMainSecondSignature);
  ASSERT_TRUE(revision.ok()) << revision.error();
  EXPECT_EQ(revision->identifier().branch_id(), testing::kMainBranchId);
  // The demo data gives this signature revision 2 on main.
  EXPECT_EQ(revision->identifier().number(), 2u);
  EXPECT_EQ(revision->signature(), testing::kMainSecondSignature);

  (void)client.revision_info_at_signature("");
  EXPECT_EQ(standin.calls().at(1).requests.at(0), std::string("\x12\x00", 2)) << "an empty signature is still sent";

  // The scripted empty reply makes the lookup fail with "returned no revision".
  standin.script("RevisionInfo", ScriptedReply{{""}, {}});
  auto empty = client.revision_info_at_signature("x");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "gRPC error: RevisionInfo returned no revision");

  // The script answered only the call before, so this call is looked up in the demo data and gets
  // a real not-found.
  auto missing = client.revision_info_at_signature("unknown");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), TevErrorKind::RefNotFound);
  EXPECT_EQ(missing.error().message(), "ref not found: 'RevisionInfo: revision not found'");
}

// A message of exactly `size` encoded bytes: `prefix`, then an unknown field 15 filling the rest.
std::string message_of_size(const std::string& prefix, size_t size) {
  // Tries each varint width from 1 to 5 bytes, taking as the payload length whatever is left after
  // the prefix, the one tag byte and that width. It keeps the first width that the length's own
  // varint encoding actually uses. For a size of 4194304 with the 5-byte prefix, widths 1 to 3
  // give lengths that need 4 bytes. Width 4 gives 4194294, which also needs 4, so 5+1+4+4194294 =
  // 4194304. If no width matches, the result is empty.
  for (size_t length_bytes = 1; length_bytes <= 5; ++length_bytes) {
    size_t length = size - prefix.size() - 1 - length_bytes;
    std::string varint;
    for (size_t v = length; ; v >>= 7) {
      if (v < 0x80) {
        varint.push_back(static_cast<char>(v));
        break;
      }
      varint.push_back(static_cast<char>((v & 0x7F) | 0x80));
    }
    if (varint.size() == length_bytes) return prefix + "\x7a" + varint + std::string(length, 'p');
  }
  return {};
}

TEST(UnaryCalls, ReplyShapesAndTheReceiveLimit) {
  // A reply whose signature reads back as "S", so a case that succeeds returns "S".
  const std::string revision = std::string("\x0a\x03\x0a\x01S", 5);
  struct ReplyCase {
    const char* name;
    ScriptedReply reply;
    const char* result;
  };
  // Cases covered: a second message is ignored; no message is an internal error; a failed status
  // after a message wins over the message; permission denied gets its own kind and prefix; a wrong
  // wire type fails decoding. A message of exactly 4194304 bytes is accepted and one more byte is
  // refused as out of range.
  const ReplyCase cases[] = {
      {"one message", {{revision}, {}}, "S"},
      {"two messages: the first counts", {{revision, std::string("\x0a\x03\x0a\x01T", 5)}, {}}, "S"},
      {"no message", {{}, {}}, "gRPC error: RevisionInfo (Internal error): Missing response message."},
      {"a message then a failed status", {{revision}, {grpc_code::kAborted, "late"}},
       "gRPC error: RevisionInfo (The operation was aborted): late"},
      {"a failed status", {{}, {grpc_code::kPermissionDenied, "who?"}}, "permission denied: RevisionInfo: who?"},
      {"undecodable message", {{std::string("\x08\x01", 2)}, {}},
       "gRPC error: RevisionInfo (Internal error): failed to decode Protobuf message: RevisionInfoResponse.revision: "
       "invalid wire type: Varint (expected LengthDelimited)"},
      {"exactly 4 MiB", {{message_of_size(revision, 4194304)}, {}}, "S"},
      {"4 MiB and one byte", {{message_of_size(revision, 4194305)}, {}},
       "gRPC error: RevisionInfo (Operation was attempted past the valid range): Error, decoded message length too "
       "large: found 4194305 bytes, the limit is: 4194304 bytes"},
  };
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin);
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is replaced on every pass, so each case sees only its own reply.
    standin.script("RevisionInfo", c.reply);
    auto result = client.revision_info_at_signature("S");
    EXPECT_EQ(result.ok() ? result->signature() : result.error().message(), c.result);
  }
  // After all the failures above, the same client still completes a normal call.
  EXPECT_TRUE(client.revision_info_at_signature(testing::kMainFirstSignature).ok())
      << "failed calls leave the client usable";
}

TEST(Bridge, AClientBuiltInOneRunServesTheNext) {
  GrpcStandin standin(testing::demo_data());
  std::string endpoint = standin.endpoint();
  // The client is built in one block_on_grpc run and moved into a second, so it must stay usable
  // after the run that made it has ended.
  auto client = block_on_grpc([endpoint]() { return MirdGrpcClient::Builder().endpoint(endpoint).build(); });
  ASSERT_TRUE(client.ok()) << client.error();
  auto names = block_on_grpc([client = std::move(*client)]() { return client.list_repositories(); });
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"demo", "other"}));
}

class TlsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                          "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                          (dir_.path() / "key.pem").string() + " -out " + (dir_.path() / "cert.pem").string() +
                          " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    // Passing these PEM strings to GrpcStandin makes it serve over TLS with an https endpoint.
    tls_ = testing::StandinTls{read(dir_.path() / "cert.pem"), read(dir_.path() / "key.pem")};
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream file(path);
    // Reads the whole file into a string, and an unreadable file gives an empty one.
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  testing::TempDir dir_;
  testing::StandinTls tls_;
};

TEST_F(TlsServer, HttpsVerifiesTheServerAgainstTheSystemTrustStore) {
  GrpcStandin standin(testing::demo_data(), tls_);
  ASSERT_EQ(standin.endpoint().rfind("https://", 0), 0u);
  // This changes the whole process's environment, making sure verification uses the system store,
  // which does not hold the new certificate.
  unsetenv("SSL_CERT_FILE");
  auto client = MirdGrpcClient::Builder().endpoint(standin.endpoint()).build();
  ASSERT_TRUE(client.ok());
  auto repository = client->get_repository_by_name("demo");
  ASSERT_FALSE(repository.ok()) << "a self-signed certificate was accepted";
  EXPECT_EQ(repository.error().message().rfind("gRPC error: RepositoryGet (The service is currently unavailable): ", 0),
            0u);
  EXPECT_NE(repository.error().message().find("certificate verify failed"), std::string::npos)
      << "the handshake failed for another reason: " << repository.error();
  EXPECT_EQ(standin.call_count(), 0u);
}

// The same server is reached once its certificate is what the trust store holds.
TEST_F(TlsServer, HttpsConnectsWhenTheTrustStoreHoldsTheCertificate) {
  GrpcStandin standin(testing::demo_data(), tls_);
  // The variable is removed right after build, yet the call made later succeeds. Since connecting
  // is lazy, this shows the trust store is read at build time.
  setenv("SSL_CERT_FILE", (dir_.path() / "cert.pem").c_str(), 1);
  auto client = MirdGrpcClient::Builder().endpoint(standin.endpoint()).build();
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(client.ok());
  auto repository = client->get_repository_by_name("demo");
  ASSERT_TRUE(repository.ok()) << repository.error();
  EXPECT_EQ(repository->id(), testing::kDemoRepositoryId);
}

TEST_F(TlsServer, AnUnreadableTrustStoreTrustsNothing) {
  GrpcStandin standin(testing::demo_data(), tls_);
  // A path to a file that does not exist leaves no certificate trusted, so even this server is
  // refused at the handshake.
  setenv("SSL_CERT_FILE", (dir_.path() / "missing.pem").c_str(), 1);
  auto client = MirdGrpcClient::Builder().endpoint(standin.endpoint()).build();
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(client.ok());
  auto repository = client->get_repository_by_name("demo");
  ASSERT_FALSE(repository.ok());
  EXPECT_EQ(repository.error().message().rfind("gRPC error: RepositoryGet (The service is currently unavailable): ", 0),
            0u);
  EXPECT_EQ(standin.call_count(), 0u);
}

TEST_F(TlsServer, PlainHttpDoesNotReachATlsServer) {
  GrpcStandin standin(testing::demo_data(), tls_);
  // force_http makes the client speak plain HTTP/2 to a TLS listener, which never completes a
  // call.
  auto client = MirdGrpcClient::Builder().endpoint(standin.endpoint()).force_http(true).build();
  ASSERT_TRUE(client.ok());
  auto repository = client->get_repository_by_name("demo");
  ASSERT_FALSE(repository.ok());
  EXPECT_EQ(standin.call_count(), 0u);
}

}  // namespace
}  // namespace tev
