// Presigning from a Mird server end to end: the manifest and the file's address come from
// the gRPC stand-in, the presigned URL from the HTTP stand-in, the origin from the
// resolver's provider.toml (which the call may complete), with no automatic authentication.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/manifest.h"
#include "core/presign_json.h"
#include "core/resolver.h"
#include "mird/thin_client/v1/thin_client.pb.h"
#include "tests/core/support/grpc_standin.h"
#include "tests/core/support/grpc_standin_fixture.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/presign_standin.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

namespace model = mird::model::v1;
namespace thin_client = mird::thin_client::v1;
using Strings = std::vector<std::string>;
using testing::GrpcStandin;
using testing::PresignStandIn;
using testing::ScopedEnv;
using testing::TempDir;

// Bytes whose hexadecimal forms have letters and leading zeros.
const std::string kCastId = "\x0a\xbc\x7f";
// Form in which the repository id appears in presign targets, presigned URLs and the repository_id
// field of results.
const std::string kCastIdText = "0abc7f";
const std::string kContext = "\xc0\x0f\xee";
// Revision signatures; each portrait's bytes embed the hex form of its revision's signature, so
// every take gets its own address.
const std::string kFirst = "\xa1\x01";
const std::string kSecond = "\xa1\x02";
const std::string kOnDev = "\xd0\x01";

// gRPC calls for a presign on the default branch: the repository, the manifest's directory tree
// and the manifest content, then the repository and the portrait's directory tree again to find
// its address.
const Strings kLookups = {"RepositoryGet", "RevisionTree", "Get", "RepositoryGet", "RevisionTree"};
constexpr const char* kUnauthorized = "Mird presign failed with HTTP 401 Unauthorized: unauthorized";

// The hash is the same in every representation; the tests tell takes apart by the stored file's
// address, never by this field.
Representation representation(std::string format, std::optional<std::string> uri) {
  return Representation{"blake3:" + std::string(64, 'a'), std::move(format), std::move(uri), std::nullopt};
}

// One revision of the remote hero: its manifest names the portrait in `format`, and the
// portrait's content differs in every revision, so the address tells them apart.
struct Take {
  testing::StandinRevision revision;
  std::string address;  // "hash-context" in lower-case hexadecimal
};

// Only the manifest and the portrait go into the revision; "lost" names a file never stored,
// "bare" has no URI and "cdn" points outside the repository, each leading to its own refusal.
Take take(testing::ContentStore& store, const std::string& signature, uint64_t number, const std::string& format) {
  Manifest hero = Manifest::create("cast", EntityType("character"), "hero", "Hero");
  hero.representations["portrait"] = representation(format, "portrait.png");
  hero.representations["cdn"] = representation("png", "https://cdn.example/hero.png");
  hero.representations["bare"] = representation("png", std::nullopt);
  hero.representations["lost"] = representation("png", "lost.png");
  const model::Address portrait = store.store("pixels of " + testing::hex_encode(signature), {});
  Take out{{signature, number, "take " + std::to_string(number), {}},
           testing::hex_encode(portrait.hash()) + "-" + testing::hex_encode(portrait.context())};
  out.revision.files.push_back({"character/hero.yaml", store.store(*hero.to_yaml(), {})});
  out.revision.files.push_back({"character/hero/portrait.png", portrait});
  return out;
}

struct RemoteWorld {
  testing::StandinData data;
  std::string first;
  std::string second;
  std::string on_dev;
};

// Repository "cast": branch "main" (the default) with two revisions, branch "dev" with one.
RemoteWorld remote_world() {
  RemoteWorld world;
  // One store with one context for all three takes.
  world.data.store = testing::ContentStore(kContext);
  Take first = take(world.data.store, kFirst, 1, "JPG");
  Take second = take(world.data.store, kSecond, 2, "PNG");
  Take on_dev = take(world.data.store, kOnDev, 1, "webp");
  world.first = first.address;
  world.second = second.address;
  world.on_dev = on_dev.address;

  testing::StandinRepository cast;
  cast.record.set_id(kCastId);
  cast.record.set_name("cast");
  // Matches main's record id, which makes main the default branch.
  cast.record.set_default_branch_id("\xb0\x01");
  testing::StandinBranch main;
  main.record.set_id("\xb0\x01");
  main.record.set_name("main");
  // The last revision listed is the branch head: the default-branch case presigns the second take.
  main.revisions = {first.revision, second.revision};
  testing::StandinBranch dev;
  dev.record.set_id("\xb0\x02");
  dev.record.set_name("dev");
  dev.revisions = {on_dev.revision};
  cast.branches = {main, dev};
  world.data.repositories = {cast};
  return world;
}

// A wrong success prints the returned JSON, so a failed comparison shows what came back.
std::string message_of(const TevResult<PresignedRepresentation>& result) {
  return result.ok() ? "<ok: " + presign::to_json(*result) + ">" : result.error().message();
}

class RemotePresign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { http_ = new PresignStandIn(TEV_TEST_TOOLS_DIR); }
  static void TearDownTestSuite() {
    delete http_;
    http_ = nullptr;
  }

  RemotePresign() : world_(remote_world()), grpc_(std::make_unique<GrpcStandin>(world_.data)) {
    // Clears requests and scripted responses left by an earlier test.
    http_->reset();
    // Every variable the resolver or the clients read is cleared, so the server is found through
    // provider.toml alone and no token is sent unless a test sets one.
    for (const char* name : {"TEV_MIRD_URL_BASE", "TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN", "TEV_MIRD_GRPC_TOKEN",
                             "TEV_REMOTE_AUTH_TOKEN", "TEV_RESOLVE_SOURCE", "TEV_DIR"}) {
      env_.unset(name);
    }
    // The resolver finds the server through its provider.toml alone.
    testing::write_text(provider_file(), provider_text());
  }

  std::filesystem::path provider_file() const { return base_ / "provider.toml"; }
  std::string server_url() const { return "mird://127.0.0.1:" + std::to_string(grpc_->port()); }
  std::string provider_text(const std::string& extra = "") const {
    return "provider_type = \"remote\"\nremote_url = \"" + server_url() + "\"\n" + extra;
  }

  PresignOptions to_stand_in() const {
    PresignOptions options;
    options.http_url = http_->origin();
    return options;
  }

  // With TEV_RESOLVE_SOURCE unset the resolver's source is Auto: the remote source.
  TevResult<PresignedRepresentation> presign(std::string_view uri, std::string_view key,
                                             const PresignOptions& options) const {
    // Cleared first so methods() reports this call's lookups only; a new Resolver each time, so an
    // environment change between calls takes effect.
    grpc_->clear_calls();
    return Resolver::create(base_.path()).presign_representation(uri, key, options);
  }

  Strings methods() const {
    Strings names;
    for (const testing::RecordedCall& call : grpc_->calls()) names.emplace_back(testing::method_name(call.method));
    return names;
  }

  std::string presigned_url(const std::string& address) const {
    return http_->origin() + "/v1/presigned/" + kCastIdText + "/" + address + "?token=signed-" + address.substr(0, 8);
  }

  RemoteWorld world_;
  std::unique_ptr<GrpcStandin> grpc_;
  ScopedEnv env_;
  TempDir base_;
  static PresignStandIn* http_;
};

// Set in SetUpTestSuite before any fixture is constructed, which the constructor's reset relies
// on.
PresignStandIn* RemotePresign::http_ = nullptr;

TEST_F(RemotePresign, PresignsTheFileAtTheRemoteRevision) {
  struct Case {
    const char* name;
    std::optional<std::string> branch;
    std::optional<std::string> commit;
    std::optional<uint64_t> ttl_seconds;
    std::string revision;
    std::string address;
    std::string format;
    Strings methods;
    std::string body;
  };
  // A branch adds BranchGet before each tree read; a commit adds RevisionInfo only before the
  // portrait's tree. The commit is accepted with its "blake3:" prefix and upper-case digits and
  // reported lower-case; a zero TTL is still sent, a missing one is left out of the body, and the
  // content type follows the format whatever its case.
  const Case cases[] = {
      {"default branch", std::nullopt, std::nullopt, std::nullopt, "a102", world_.second, "PNG", kLookups,
       "{\"content_type\":\"image/png\"}"},
      {"branch", "dev", std::nullopt, 0, "d001", world_.on_dev, "webp",
       {"RepositoryGet", "BranchGet", "RevisionTree", "Get", "RepositoryGet", "BranchGet", "RevisionTree"},
       "{\"ttl_seconds\":0,\"content_type\":\"image/webp\"}"},
      {"commit", std::nullopt, "blake3:A101", 600, "a101", world_.first, "JPG",
       {"RepositoryGet", "RevisionTree", "Get", "RepositoryGet", "RevisionInfo", "RevisionTree"},
       "{\"ttl_seconds\":600,\"content_type\":\"image/jpeg\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_->reset();
    testing::LogCapture log;
    PresignOptions options = to_stand_in();
    options.branch = c.branch;
    options.commit = c.commit;
    options.ttl_seconds = c.ttl_seconds;
    auto result = presign("tev://cast/character/hero", "portrait", options);
    ASSERT_TRUE(result.ok()) << message_of(result);
    EXPECT_EQ(presign::to_json(*result),
              "{\"url\":\"" + presigned_url(c.address) + "\",\"expires_at\":1893456000,\"revision\":\"" + c.revision +
                  "\",\"repository_id\":\"" + kCastIdText + "\",\"address\":\"" + c.address +
                  "\",\"representation\":\"portrait\",\"format\":\"" + c.format + "\"}");
    // Every address ends in the store's shared context.
    EXPECT_EQ(c.address.substr(c.address.size() - 7), "-c00fee");
    EXPECT_EQ(methods(), c.methods);

    // The manifest is read from its directory, the address looked up in the portrait's.
    const auto trees = grpc_->calls("RevisionTree");
    // Exactly two tree reads, one per directory, whatever the branch or commit.
    ASSERT_EQ(trees.size(), 2u);
    thin_client::RevisionTreeRequest manifest_tree;
    thin_client::RevisionTreeRequest portrait_tree;
    ASSERT_TRUE(manifest_tree.ParseFromString(trees[0].requests.at(0)));
    ASSERT_TRUE(portrait_tree.ParseFromString(trees[1].requests.at(0)));
    EXPECT_EQ(manifest_tree.path(), "character");
    EXPECT_EQ(portrait_tree.path(), "character/hero");

    const auto requests = http_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/repository/" + kCastIdText + "/content/" + c.address + "/presign");
    EXPECT_EQ(requests[0].body, c.body);
    // No token is set here, so the request goes without authorization.
    EXPECT_TRUE(requests[0].header("authorization").empty());
    // Only the local source reports a created URL.
    EXPECT_FALSE(log.contains("created Mird presigned representation URL"));
  }
}

TEST_F(RemotePresign, DerivedOriginIsWrittenBackEvenWhenAnExplicitOneWins) {
  // The explicit origin carries the request, yet provider.toml gains a derived http_url and keeps
  // its remote_url and provider_type.
  auto result = presign("cast/character/hero", "portrait", to_stand_in());
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_EQ(result->url, presigned_url(world_.second));
  const std::string written = testing::read_text(provider_file());
  EXPECT_NE(written.find("http_url = \"http://127.0.0.1:41339\""), std::string::npos) << written;
  EXPECT_NE(written.find("remote_url = \"" + server_url() + "\""), std::string::npos) << written;
  EXPECT_NE(written.find("provider_type = \"remote\""), std::string::npos) << written;

  // The environment's origin wins over a stored one just as the argument does.
  env_.set("TEV_MIRD_HTTP_URL", http_->origin());
  http_->reset();
  EXPECT_TRUE(presign("cast/character/hero", "portrait", {}).ok());
  EXPECT_EQ(http_->requests().size(), 1u);
  // The stored origin is not replaced by the one from the environment.
  EXPECT_EQ(testing::read_text(provider_file()), written);
}

TEST_F(RemotePresign, StoredOriginIsUsedAndKept) {
  // A trailing slash on the stored origin does not reach the URL, which presigned_url builds
  // without one.
  const std::string stored = provider_text("http_url = \"" + http_->origin() + "/\"\n");
  testing::write_text(provider_file(), stored);
  auto result = presign("cast/character/hero", "portrait", {});
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_EQ(result->url, presigned_url(world_.second));
  EXPECT_EQ(http_->requests().size(), 1u);
  // The file is used as it is and not rewritten.
  EXPECT_EQ(testing::read_text(provider_file()), stored);
}

TEST_F(RemotePresign, OriginIsWorkedOutAfterTheRemoteLookups) {
  // A lookup that fails leaves provider.toml as it was.
  auto unknown = presign("nowhere/character/hero", "portrait", to_stand_in());
  EXPECT_EQ(message_of(unknown), "ref not found: 'RepositoryGet: repository 'nowhere' not found'");
  EXPECT_EQ(testing::read_text(provider_file()), provider_text());

  // An empty origin from the environment is refused, after the configured one was stored.
  env_.set("TEV_MIRD_HTTP_URL", "");
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", {})), "invalid Mird HTTP origin");
  // The origin is refused only after all lookups, by which time the derived origin is already
  // written; no HTTP request is made.
  EXPECT_EQ(methods(), kLookups);
  EXPECT_NE(testing::read_text(provider_file()).find("http_url = \"http://127.0.0.1:41339\""), std::string::npos);
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(RemotePresign, UnreadableProviderFileFailsTheCallDespiteAnExplicitOrigin) {
  // A server reachable through the environment does not help: the unreadable file fails the call
  // after the lookups and before any request.
  env_.set("TEV_MIRD_URL_BASE", grpc_->endpoint());
  testing::write_text(provider_file(), "this is = = not toml");
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", to_stand_in())), "invalid provider.toml");
  EXPECT_EQ(methods(), kLookups);
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(RemotePresign, RefusalsAreNeverRetried) {
  struct Case {
    const char* name;
    std::string script;
    std::string origin;  // empty: the stand-in's loopback origin
    std::optional<std::string> bearer_token;
    bool token_in_environment;  // TEV_MIRD_HTTP_TOKEN holds the token the server wants
    std::string error;
    Strings authorization;
  };
  // 0.0.0.0 reaches this machine without being a loopback address.
  const std::string elsewhere = "http://0.0.0.0:" + std::to_string(http_->port());
  const std::string needs_token = R"({"token": "needed"})";
  // A bearer argument, even an empty one, takes the place of TEV_MIRD_HTTP_TOKEN: "wrong" is sent
  // although the environment holds the token the server wants, and "" sends nothing. The status
  // text is added and the body trimmed, so " no entry " gives "no entry".
  const Case cases[] = {
      {"401 without a token on loopback", needs_token, "", std::nullopt, false, kUnauthorized, {}},
      {"401 without a token elsewhere", needs_token, elsewhere, std::nullopt, false, kUnauthorized, {}},
      {"401 to a token", needs_token, "", "wrong", true, kUnauthorized, {"Bearer wrong"}},
      {"401 with an empty token", needs_token, "", "", true, kUnauthorized, {}},
      {"403", R"({"responses": [{"status": 403, "body": " no entry "}]})", "", std::nullopt, false,
       "Mird presign failed with HTTP 403 Forbidden: no entry", {}},
      {"404 not enabled", R"({"responses": [{"status": 404, "body": "not enabled\n"}]})", "", std::nullopt, false,
       "Mird presign failed with HTTP 404 Not Found: not enabled", {}},
      {"404", R"({"responses": [{"status": 404, "body": ""}]})", "", std::nullopt, false,
       "Mird presign failed with HTTP 404 Not Found: ", {}},
  };
  // The gRPC channel's token, never offered to the HTTP API, not even after a refusal.
  env_.set("TEV_REMOTE_AUTH_TOKEN", "needed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.token_in_environment) {
      env_.set("TEV_MIRD_HTTP_TOKEN", "needed");
    } else {
      env_.unset("TEV_MIRD_HTTP_TOKEN");
    }
    http_->reset(c.script);
    PresignOptions options = to_stand_in();
    if (!c.origin.empty()) options.http_url = c.origin;
    options.bearer_token = c.bearer_token;
    EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", options)), c.error);
    const auto requests = http_->requests();
    // Exactly one request even after a refusal: nothing is retried, with or without a token.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), c.authorization);
  }
}

TEST_F(RemotePresign, TokensOfTheTwoChannels) {
  struct Case {
    const char* name;
    std::optional<std::string> grpc_token;    // TEV_MIRD_GRPC_TOKEN
    std::optional<std::string> remote_token;  // TEV_REMOTE_AUTH_TOKEN
    std::optional<std::string> http_token;    // TEV_MIRD_HTTP_TOKEN
    std::optional<std::string> bearer_token;
    Strings grpc_authorization;
    Strings http_authorization;
  };
  // The HTTP side takes the argument first, then TEV_MIRD_HTTP_TOKEN, then TEV_MIRD_GRPC_TOKEN;
  // TEV_REMOTE_AUTH_TOKEN serves gRPC only, and an empty TEV_MIRD_GRPC_TOKEN leaves both channels
  // without authorization even with a remote token set.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {}},
      {"gRPC token serves both", "grpc-secret", std::nullopt, std::nullopt, std::nullopt, {"Bearer grpc-secret"},
       {"Bearer grpc-secret"}},
      {"remote token is gRPC only", std::nullopt, "remote-secret", std::nullopt, std::nullopt,
       {"Bearer remote-secret"}, {}},
      {"HTTP token first", "grpc-secret", std::nullopt, "http-secret", std::nullopt, {"Bearer grpc-secret"},
       {"Bearer http-secret"}},
      {"argument first", "grpc-secret", std::nullopt, "http-secret", "given-secret", {"Bearer grpc-secret"},
       {"Bearer given-secret"}},
      {"empty gRPC token", "", "remote-secret", std::nullopt, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // env_ outlives the loop, so each variable is set or unset on every case to keep one case's
    // values out of the next.
    const std::pair<const char*, const std::optional<std::string>*> variables[] = {
        {"TEV_MIRD_GRPC_TOKEN", &c.grpc_token},
        {"TEV_REMOTE_AUTH_TOKEN", &c.remote_token},
        {"TEV_MIRD_HTTP_TOKEN", &c.http_token}};
    for (const auto& [name, value] : variables) {
      if (*value) {
        env_.set(name, **value);
      } else {
        env_.unset(name);
      }
    }
    http_->reset();
    testing::LogCapture log;
    PresignOptions options = to_stand_in();
    options.bearer_token = c.bearer_token;
    auto result = presign("cast/character/hero", "portrait", options);
    ASSERT_TRUE(result.ok()) << message_of(result);
    const auto calls = grpc_->calls();
    ASSERT_EQ(calls.size(), kLookups.size());
    // Every gRPC lookup carries the same authorization.
    for (const auto& call : calls) EXPECT_EQ(call.values("authorization"), c.grpc_authorization) << call.method;
    ASSERT_EQ(http_->requests().size(), 1u);
    EXPECT_EQ(http_->requests()[0].header("authorization"), c.http_authorization);
    // Neither the tokens nor the presigned URL's own token reach the log.
    for (const auto& event : log.events()) {
      for (const auto& field : event.fields) {
        EXPECT_EQ(field.value.find("-secret"), std::string::npos) << event.message;
        EXPECT_EQ(field.value.find("signed-"), std::string::npos) << event.message;
      }
    }
  }
}

TEST_F(RemotePresign, InvalidTokenIsRefusedWhenSending) {
  PresignOptions options = to_stand_in();
  // The CR LF pair makes the value unusable as a header; the lookups still run and the request
  // never reaches the server.
  options.bearer_token = "a\r\nX-Injected: 1";
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", options)),
            "Mird presign request failed: invalid value for the HTTP header 'authorization'");
  EXPECT_EQ(methods(), kLookups);
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(RemotePresign, RefusalsBeforeTheRequest) {
  struct Case {
    std::string uri;
    std::string key;
    std::string error;
    Strings methods;
  };
  const Strings manifest_read = {"RepositoryGet", "RevisionTree", "Get"};
  // The fragment is refused before any call; the key must match exactly; "bare" and "cdn" fail
  // after the manifest is read; "lost" fails at the portrait's tree; a missing manifest stops
  // after the first tree read.
  const Case cases[] = {
      {"cast/character/hero#name", "portrait",
       "invalid TEV URI 'cast/character/hero#name': fragments are not supported when presigning a representation",
       {}},
      {"cast/character/hero", "Portrait", "representation 'Portrait' does not exist on tev://cast/character/hero",
       manifest_read},
      {"cast/character/hero", "bare", "representation 'bare' has no repository-relative URI", manifest_read},
      {"cast/character/hero", "cdn", "representation 'cdn' is external; only direct repository files can be presigned",
       manifest_read},
      {"cast/character/hero", "lost", "manifest not found: character/hero/lost.png", kLookups},
      {"cast/character/villain", "portrait", "manifest not found: character/villain.yaml",
       {"RepositoryGet", "RevisionTree"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.key);
    EXPECT_EQ(message_of(presign(c.uri, c.key, to_stand_in())), c.error);
    EXPECT_EQ(methods(), c.methods);
  }
  PresignOptions both = to_stand_in();
  both.branch = "main";
  both.commit = "a101";
  // Branch and commit together are refused before any lookup.
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", both)),
            "presign accepts either branch or commit, not both");
  EXPECT_TRUE(methods().empty());
  PresignOptions odd = to_stand_in();
  odd.commit = "abc";
  // An odd number of hex digits is refused as a bad revision signature.
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", odd)),
            "invalid TEV URI 'abc': invalid revision signature: Odd number of digits");
  EXPECT_TRUE(http_->requests().empty());
  // None of these refusals touched provider.toml.
  EXPECT_EQ(testing::read_text(provider_file()), provider_text());
}

TEST_F(RemotePresign, ReturnedUrlIsChecked) {
  http_->reset(
      R"({"responses": [{"status": 200, "body": "{\"url_suffix\": \"/v1/presigned/0abc7f/elsewhere?token=t\", \"expires_at\": 1}"}]})");
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", to_stand_in())),
            "Mird returned a cross-origin or malformed presigned URL");
}

TEST_F(RemotePresign, SourceIsTheResolversDefault) {
  // "Local" and "" read as Auto and "remote" is remote; each of them goes to the server.
  for (const char* source : {"remote", "Local", ""}) {
    env_.set("TEV_RESOLVE_SOURCE", source);
    EXPECT_TRUE(presign("cast/character/hero", "portrait", to_stand_in()).ok()) << source;
    EXPECT_EQ(methods(), kLookups) << source;
  }
  env_.set("TEV_RESOLVE_SOURCE", "local");
  // Exact "local" takes the local path, which fails here without a single gRPC call.
  EXPECT_FALSE(presign("cast/character/hero", "portrait", to_stand_in()).ok());
  EXPECT_TRUE(methods().empty());
}

}  // namespace
}  // namespace tev
