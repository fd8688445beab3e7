// Presigning through the resolver: entry checks, revision choice, representation checks,
// origins, tokens and the one automatic authentication, against the HTTP stand-in with a
// recording fake backend, and end to end with the Mird backend over the tool stand-in.
#include <gtest/gtest.h>

#include "core/json_write.h"
#include "core/presign_json.h"
#include "core/resolver.h"
#include "core/vcs_mird.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/mird_standin.h"
#include "tests/core/support/presign_standin.h"
#include "tests/core/support/resolver_world.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::LogCapture;
using testing::PresignStandIn;
using testing::ScopedEnv;

// The repository id and content address that the recording backend in world_ reports, as the
// expected JSON in the first test shows: the address is 64 zeros, a dash, then 32 zeros, and both
// go into the signed URL path.
const std::string kZeroId(32, '0');
const std::string kZeroAddress = std::string(64, '0') + "-" + std::string(32, '0');
// Both kinds of failed authentication end with this exact message. One is a single unauthorised
// request with no token from the backend; the other is a stored token that the server refuses
// again.
constexpr const char* kNeedsLogin = "Mird requires an authenticated repository identity; run tev auth login and retry";

// Every representation gets the same 64-character hash, so only format and URI vary between cases.
// The last field is left empty.
Representation file_representation(std::string format, std::optional<std::string> uri) {
  return Representation{"blake3:" + std::string(64, 'a'), std::move(format), std::move(uri), std::nullopt};
}

// One manifest holds every representation case the tests choose by key: a plain relative file, a
// path with './' segments and an uppercase format, an external https URL, no URI at all, and a
// '..' path that leaves the entity directory.
Manifest hero() {
  Manifest manifest = testing::make_manifest("cast", "character", "hero");
  manifest.representations["portrait"] = file_representation("png", "portrait.png");
  manifest.representations["sheet"] = file_representation("PDF", "./docs/./sheet.pdf");
  manifest.representations["cdn"] = file_representation("png", "https://cdn.example/hero.png");
  manifest.representations["bare"] = file_representation("png", std::nullopt);
  manifest.representations["escape"] = file_representation("png", "../villain/secret.png");
  return manifest;
}

std::string message_of(const TevResult<PresignedRepresentation>& result) {
  // On failure this gives the error message. On success it gives the JSON wrapped in "<ok: ...>",
  // so an unexpected success still prints readably in a failed string comparison.
  return result.ok() ? "<ok: " + presign::to_json(*result) + ">" : result.error().message();
}

class PresignEnvironment {
 protected:
  PresignEnvironment() {
    // Clears every variable that can pick the origin, the token, the base directory or the read
    // source, so each test starts without them and sets only what it checks through env_.
    for (const char* name : {"TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN", "TEV_MIRD_GRPC_TOKEN", "TEV_DIR",
                             "TEV_RESOLVE_SOURCE"}) {
      env_.unset(name);
    }
  }
  ScopedEnv env_;
};

// The server fixture is created once for the suite and reset at the start of each test. The world
// is rebuilt per test, holding the "cast" repository and the hero manifest.
class PresignFlow : public ::testing::Test, protected PresignEnvironment {
 protected:
  static void SetUpTestSuite() { http_ = new PresignStandIn(TEV_TEST_TOOLS_DIR); }
  static void TearDownTestSuite() {
    delete http_;
    http_ = nullptr;
  }

  PresignFlow() {
    // The reset runs first so that requests recorded by an earlier test don't count in this test's
    // request assertions.
    http_->reset();
    world_.add_repository("cast");
    world_.put(hero());
  }

  // Only the origin is set. Branch, commit, ttl and token stay unset, so the resolver falls back
  // to its defaults or the environment.
  PresignOptions to_stand_in() const {
    PresignOptions options;
    options.http_url = http_->origin();
    return options;
  }

  TevResult<PresignedRepresentation> presign(std::string_view uri, std::string_view key,
                                             const PresignOptions& options) const {
    return world_.resolver().presign_representation(uri, key, options);
  }

  testing::ResolverWorld world_;
  static PresignStandIn* http_;
};

PresignStandIn* PresignFlow::http_ = nullptr;

TEST_F(PresignFlow, PresignsAtTheDefaultBranchHead) {
  LogCapture log;
  auto result = presign("///cast/character/hero", "portrait", to_stand_in());
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_EQ(presign::to_json(*result),
            "{\"url\":\"" + http_->origin() + "/v1/presigned/" + kZeroId + "/" + kZeroAddress +
                "?token=signed-00000000\",\"expires_at\":1893456000,\"revision\":\"rev0\",\"repository_id\":\"" +
                kZeroId + "\",\"address\":\"" + kZeroAddress +
                "\",\"representation\":\"portrait\",\"format\":\"png\"}");
  // With neither branch nor commit given, the resolver first resolves the head of the repository's
  // default branch ("main"). It then reads the manifest, the descriptor and the content address,
  // all at the returned revision "rev0".
  EXPECT_EQ(world_.vcs().operations(),
            (std::vector<std::string>{"resolve_branch_head", "read_file_at_ref", "repository_descriptor",
                                      "file_content_address_at_ref"}));
  EXPECT_EQ(world_.vcs().calls[0].args, std::vector<std::string>{"main"});
  // The representation URI "portrait.png" is joined under the entity's directory character/hero
  // before the address lookup.
  EXPECT_EQ(world_.vcs().calls[3].args, (std::vector<std::string>{"character/hero/portrait.png", "rev0"}));

  const auto requests = http_->requests();
  // There is exactly one request because no authorisation was demanded. The body carries only
  // content_type, taken from format "png", because an unset ttl is left out of the JSON.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/repository/" + kZeroId + "/content/" + kZeroAddress + "/presign");
  EXPECT_EQ(requests[0].body, "{\"content_type\":\"image/png\"}");

  // Exactly one info event reports the created URL with its identifying fields. The loop after it
  // checks that no field of any event carries the signed "token=" query.
  std::vector<testing::CapturedEvent> created;
  for (const auto& event : log.events()) {
    if (event.message == "created Mird presigned representation URL") created.push_back(event);
  }
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].level, log::Level::Info);
  EXPECT_EQ(created[0].target, "tev_core::resolver");
  EXPECT_EQ(created[0].field("repository_id"), kZeroId);
  EXPECT_EQ(created[0].field("revision"), "rev0");
  EXPECT_EQ(created[0].field("representation"), "portrait");
  EXPECT_EQ(created[0].field("expires_at"), "1893456000");
  for (const auto& event : log.events()) {
    for (const auto& field : event.fields) EXPECT_EQ(field.value.find("token="), std::string::npos) << event.message;
  }
}

TEST_F(PresignFlow, CommitIsUsedAsGivenAndOptionsReachTheRequest) {
  Manifest at_commit = hero();
  at_commit.name = "older";
  // The commit text keeps its spaces and capitals, and the manifest is stored under exactly that
  // ref. Success therefore shows that the commit is passed on without trimming.
  world_.put_at(at_commit, "  Some Commit ");
  PresignOptions options = to_stand_in();
  options.commit = "  Some Commit ";
  options.ttl_seconds = 0;
  auto result = presign("tev://cast/character/hero", "sheet", options);
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_EQ(result->revision, "  Some Commit ");
  EXPECT_EQ(result->format, "PDF");
  // With a commit given, no branch head is resolved, so only three backend operations run.
  EXPECT_EQ(world_.vcs().operations(),
            (std::vector<std::string>{"read_file_at_ref", "repository_descriptor", "file_content_address_at_ref"}));
  // "./docs/./sheet.pdf" reaches the backend as docs/sheet.pdf under the entity directory. The
  // uppercase "PDF" still maps to application/pdf.
  EXPECT_EQ(world_.vcs().calls[2].args, (std::vector<std::string>{"character/hero/docs/sheet.pdf", "  Some Commit "}));
  ASSERT_EQ(http_->requests().size(), 1u);
  // A ttl of 0 is sent rather than dropped; only an unset ttl is omitted. The ttl comes before
  // content_type in the body.
  EXPECT_EQ(http_->requests()[0].body, "{\"ttl_seconds\":0,\"content_type\":\"application/pdf\"}");
}

TEST_F(PresignFlow, BranchAndDefaultBranchChoice) {
  PresignOptions options = to_stand_in();
  options.branch = "feature";
  // An explicit branch replaces the default branch, so the head lookup is asked for "feature".
  ASSERT_TRUE(presign("cast/character/hero", "portrait", options).ok());
  EXPECT_EQ(world_.vcs().calls[0].operation, "resolve_branch_head");
  EXPECT_EQ(world_.vcs().calls[0].args, std::vector<std::string>{"feature"});

  // A repository without settings has no default_branch, so presigning without a branch or commit
  // fails. The expected message, trailing ". " included, is compared exactly as returned.
  world_.add_repository_without_settings("loose");
  Manifest loose = testing::make_manifest("loose", "character", "hero");
  loose.representations["portrait"] = file_representation("png", "portrait.png");
  world_.put(loose);
  auto none = presign("loose/character/hero", "portrait", to_stand_in());
  EXPECT_EQ(message_of(none), "no branch or commit specified and no default_branch configured. ");

  // The calls are cleared so that calls[0] is the head lookup of this resolver. That lookup shows
  // the resolver's own default_branch "trunk" is used when the repository has none.
  world_.vcs().calls.clear();
  Resolver resolver = world_.resolver();
  resolver.default_branch = "trunk";
  ASSERT_TRUE(resolver.presign_representation("loose/character/hero", "portrait", to_stand_in()).ok());
  EXPECT_EQ(world_.vcs().calls[0].args, std::vector<std::string>{"trunk"});
}

TEST_F(PresignFlow, RefusalsBeforeAnyRequest) {
  PresignOptions both = to_stand_in();
  both.branch = "main";
  both.commit = "abc";
  struct Case {
    std::string uri;
    std::string key;
    PresignOptions options;
    std::string message;
  };
  // Each case must fail with no request sent, as the final check confirms. The branch-and-commit
  // conflict is reported even for a string that isn't a URI, so it is checked before parsing. Keys
  // are case-sensitive, so "Portrait" is not found.
  const Case cases[] = {
      {"not a uri at all", "portrait", both, "presign accepts either branch or commit, not both"},
      {"cast/character/hero#name", "portrait", to_stand_in(),
       "invalid TEV URI 'cast/character/hero#name': fragments are not supported when presigning a representation"},
      {"tev://cast/character/hero#x", "portrait", to_stand_in(),
       "invalid TEV URI 'tev://cast/character/hero#x': fragments are not supported when presigning a representation"},
      {"Portrait-less", "portrait", to_stand_in(), ""},
      {"cast/character/hero", "Portrait", to_stand_in(),
       "representation 'Portrait' does not exist on tev://cast/character/hero"},
      {"cast/character/hero", "bare", to_stand_in(), "representation 'bare' has no repository-relative URI"},
      {"cast/character/hero", "cdn", to_stand_in(),
       "representation 'cdn' is external; only direct repository files can be presigned"},
      {"cast/character/hero", "escape", to_stand_in(),
       "invalid query path: 'unsafe representation URI for provenance lookup: ../villain/secret.png'"},
  };
  for (const Case& c : cases) {
    auto result = presign(c.uri, c.key, c.options);
    ASSERT_FALSE(result.ok()) << c.uri;
    // An empty expected message means only the error kind is checked, and the text is left free.
    if (c.message.empty()) {
      EXPECT_EQ(result.error().kind(), TevErrorKind::InvalidUri) << c.uri;
    } else {
      EXPECT_EQ(result.error().message(), c.message) << c.uri;
    }
  }
  // resolver(false) has no version-control backend, so presigning stops with the configure hint
  // before anything else happens.
  auto unversioned = world_.resolver(false).presign_representation("cast/character/hero", "portrait", to_stand_in());
  EXPECT_EQ(message_of(unversioned),
            "cannot presign a representation: no version-control backend is configured. Filesystem state is "
            "preserved, but history/sync is unavailable. Configure one with 'tev configure'.");
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(PresignFlow, TraversalIsRefusedBeforeTheRepositoryIsOpened) {
  // A root manifest without a default branch: opening the repository would write one.
  const auto settings = world_.base() / "loose/repository.yaml";
  // This manifest is written as the repository settings without a default branch, so opening the
  // repository would change the file. Comparing the file afterwards, together with zero backends
  // made, proves the path check ran first.
  testing::write_text(settings, *testing::make_manifest("loose", "world", "loose").to_yaml());
  const std::string before = testing::read_text(settings);
  const char* cases[] = {
      "tev://loose/character/../secret", "loose/character/a/../../secret", "tev://loose/./hero",
      "tev://../character/hero",         "tev://loose/character/./hero",
  };
  for (const char* uri : cases) {
    SCOPED_TRACE(uri);
    auto result = presign(uri, "portrait", to_stand_in());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), TevErrorKind::InvalidUri) << result.error();
  }
  EXPECT_EQ(message_of(presign("loose/character/../secret", "portrait", to_stand_in())),
            "invalid TEV URI 'tev://loose/character/../secret': path components must not be empty, '.', '..' or "
            "contain NUL");
  EXPECT_EQ(world_.backends_made(), 0);
  EXPECT_TRUE(world_.vcs().calls.empty());
  EXPECT_EQ(testing::read_text(settings), before);
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(PresignFlow, OriginChoice) {
  // The environment's origin counts when the call gives none.
  env_.set("TEV_MIRD_HTTP_URL", http_->origin() + "/");
  EXPECT_TRUE(presign("cast/character/hero", "portrait", {}).ok());
  PresignOptions elsewhere;
  // The origin given in the options wins over the environment, so its path is rejected even though
  // the environment holds a valid origin.
  elsewhere.http_url = "http://127.0.0.1:9/path";
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", elsewhere)),
            "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment");
  // An empty environment value is not treated as unset. It is used, and it fails as an invalid
  // origin.
  env_.set("TEV_MIRD_HTTP_URL", "");
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", {})), "invalid Mird HTTP origin");
  // Only the first call reached the server; both rejected origins fail before any request.
  EXPECT_EQ(http_->requests().size(), 1u);
}

TEST_F(PresignFlow, TokenChoice) {
  // Each reset makes the server accept only the named token. The HTTP token variable wins over the
  // gRPC one.
  http_->reset(R"({"token": "http-token"})");
  env_.set("TEV_MIRD_GRPC_TOKEN", "grpc-token");
  env_.set("TEV_MIRD_HTTP_TOKEN", "http-token");
  EXPECT_TRUE(presign("cast/character/hero", "portrait", to_stand_in()).ok());

  // With the HTTP variable gone, the gRPC token is used as the fallback.
  env_.unset("TEV_MIRD_HTTP_TOKEN");
  http_->reset(R"({"token": "grpc-token"})");
  EXPECT_TRUE(presign("cast/character/hero", "portrait", to_stand_in()).ok());

  PresignOptions given = to_stand_in();
  given.bearer_token = "given";
  http_->reset(R"({"token": "given"})");
  EXPECT_TRUE(presign("cast/character/hero", "portrait", given).ok());
  // A token in the options wins over both variables and is sent as a Bearer header. Index 0 is the
  // only request since the last reset.
  EXPECT_EQ(http_->requests()[0].header("authorization"), std::vector<std::string>{"Bearer given"});
}

TEST_F(PresignFlow, EmptyTokenSendsNoneAndAsksTheBackendAfterA401) {
  // An explicit empty token overrides the environment token, so the first request has no
  // authorization header.
  env_.set("TEV_MIRD_HTTP_TOKEN", "from-env");
  http_->reset(R"({"token": "needed"})");
  PresignOptions options = to_stand_in();
  options.http_url = http_->origin() + "/";
  options.bearer_token = "";
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", options)), kNeedsLogin);
  const auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].header("authorization").empty());
  // After the unauthorised reply, the resolver asks the backend for a token, passing the
  // repository id and the origin. No second request follows, so the call ends with the login
  // message.
  const testing::VcsCall& asked = world_.vcs().calls.back();
  EXPECT_EQ(asked.operation, "http_bearer_token");
  // The origin text goes to the backend as chosen, before validation.
  EXPECT_EQ(asked.args, (std::vector<std::string>{kZeroId, http_->origin() + "/"}));
}

TEST_F(PresignFlow, NoAutomaticAuthenticationOverPlainHttpToAnotherHost) {
  // The server demands a token, but the origin is plain HTTP to an address that is not loopback.
  http_->reset(R"({"token": "needed"})");
  PresignOptions options;
  // 0.0.0.0 reaches this machine without being a loopback address.
  options.http_url = "http://0.0.0.0:" + std::to_string(http_->port());
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", options)),
            "automatic Mird authentication requires HTTPS for remote HTTP endpoints");
  // Only the unauthenticated request was sent. The backend was never asked for a token, because
  // its last operation is still the address lookup.
  EXPECT_EQ(http_->requests().size(), 1u);
  EXPECT_EQ(world_.vcs().operations().back(), "file_content_address_at_ref");
}

TEST_F(PresignFlow, ReturnedUrlIsChecked) {
  // The scripted reply's path names another repository and address than the one requested. The
  // resolver refuses to hand that URL back.
  http_->reset(R"({"responses": [{"status": 200, "body": "{\"url_suffix\": \"/v1/presigned/other/x?token=t\", \"expires_at\": 1}"}]})");
  EXPECT_EQ(message_of(presign("cast/character/hero", "portrait", to_stand_in())),
            "Mird returned a cross-origin or malformed presigned URL");
}

TEST_F(PresignFlow, SourceComesFromTheEnvironmentOnly) {
  // Anything but exactly "local" reads from the server: no local repository is opened.
  for (const char* source : {"Local", "remote", " local", ""}) {
    env_.set("TEV_RESOLVE_SOURCE", source);
    Resolver resolver = Resolver::create(world_.base());
    EXPECT_NE(resolver.default_source, ResolveSource::Local) << source;
    Resolver remote = world_.resolver(true, resolver.default_source);
    // Presigning with the non-local source fails here without opening any repository backend or
    // sending any request.
    EXPECT_FALSE(remote.presign_representation("cast/character/hero", "portrait", to_stand_in()).ok()) << source;
  }
  EXPECT_EQ(world_.backends_made(), 0);
  EXPECT_TRUE(http_->requests().empty());
}

// The local source end to end: the Mird backend runs the tool stand-in for the revision,
// the descriptor, the content address and the stored credential.
class PresignWithMird : public ::testing::Test, protected PresignEnvironment {
 protected:
  // Builds a real repository through MirdBackend against the tool fixture: it initialises it,
  // writes the manifest and the PNG, commits, and records the head, descriptor and address for the
  // expectations. The source is set to local only at the end, so resolvers created in the tests
  // open this repository.
  PresignWithMird() : mird_(TEV_TEST_TOOLS_DIR), http_(TEV_TEST_TOOLS_DIR) {
    // This is set before any from_env call, so the backend passed to init and the one used for
    // commit both read it.
    env_.set("TEV_MIRD_URL_BASE", "mird://127.0.0.1:41337");
    base_ = mird_.work_dir() / "repos";
    auto repository =
        Repository::init(base_ / "cast", "cast", std::make_unique<MirdBackend>(MirdBackend::from_env()));
    EXPECT_TRUE(repository.ok()) << repository.error();
    const auto root = base_ / "cast";
    testing::write_text(root / "character/hero.yaml", *hero().to_yaml());
    testing::write_text(root / "character/hero/portrait.png", "\x89PNG pixels");
    MirdBackend backend = MirdBackend::from_env();
    auto head = backend.commit(root, "hero", "alice");
    EXPECT_TRUE(head.ok()) << head.error();
    // A failed step leaves an empty value, so later expectations fail instead of dereferencing an
    // error.
    head_ = head.ok() ? *head : "";
    auto descriptor = backend.repository_descriptor(root);
    EXPECT_TRUE(descriptor.ok());
    descriptor_ = descriptor.ok() ? *descriptor : VcsRepositoryDescriptor{};
    auto address = backend.file_content_address_at_ref(root, "character/hero/portrait.png", head_);
    EXPECT_TRUE(address.ok());
    address_ = address.ok() ? address->as_mird_address() : "";
    env_.set("TEV_RESOLVE_SOURCE", "local");
  }

  void store_credential(const std::string& token) {
    mird_.write_state_file("auth_list.jsonl",
                           "{\"tagName\":\"authIdentity\",\"data\":{\"resource\":\"" + descriptor_.id +
                               "\",\"userId\":\"user-1\",\"expires\":99999999999999,\"authorizedDomains\":"
                               "\"127.0.0.1\",\"token\":\"" + token + "\"}}\n");
  }

  testing::MirdStandIn mird_;
  PresignStandIn http_;
  std::filesystem::path base_;
  std::string head_;
  VcsRepositoryDescriptor descriptor_;
  std::string address_;
};

TEST_F(PresignWithMird, StoredOriginAndAutomaticAuthenticationOnLoopback) {
  // The origin comes from http_url in provider.toml, because the options give none.
  testing::write_text(base_ / "provider.toml", "provider_type = \"remote\"\nremote_url = \"" +
                                                   descriptor_.remote_url + "\"\nhttp_url = \"" + http_.origin() +
                                                   "/\"\n");
  http_.reset(R"({"token": "stored-secret"})");
  store_credential("stored-secret");
  // No token is configured, so the first request goes out unauthenticated. The unauthorised reply
  // makes the backend supply the stored credential for the one retry.
  auto result = Resolver::create(base_).presign_representation("cast/character/hero", "portrait", {});
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_EQ(result->revision, head_);
  EXPECT_EQ(result->repository_id, descriptor_.id);
  EXPECT_EQ(result->address, address_);
  // The signed token in the URL is "signed-" followed by the first 8 characters of the content
  // address.
  EXPECT_EQ(result->url, http_.origin() + "/v1/presigned/" + descriptor_.id + "/" + address_ + "?token=signed-" +
                             address_.substr(0, 8));

  const auto requests = http_.requests();
  // Exactly two requests are made. The retry repeats the target, body and content type and adds
  // only the bearer header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].header("authorization").empty());
  EXPECT_EQ(requests[1].header("authorization"), std::vector<std::string>{"Bearer stored-secret"});
  EXPECT_EQ(requests[1].target, requests[0].target);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[0].body, "{\"content_type\":\"image/png\"}");
  EXPECT_EQ(requests[1].header("content-type"), requests[0].header("content-type"));
}

// The stored token is stale, so the server refuses both the first request and the one automatic
// retry. No third request follows.
TEST_F(PresignWithMird, SecondRefusalIsFinal) {
  PresignOptions options;
  options.http_url = http_.origin();
  http_.reset(R"({"token": "server-secret"})");
  store_credential("stale-secret");
  auto result = Resolver::create(base_).presign_representation("cast/character/hero", "portrait", options);
  EXPECT_EQ(message_of(result), kNeedsLogin);
  EXPECT_EQ(http_.requests().size(), 2u);
}

TEST_F(PresignWithMird, DerivedOriginIsWrittenBack) {
  // provider.toml has a remote_url but no http_url, so the resolver derives an origin and writes
  // it back into the file.
  testing::write_text(base_ / "provider.toml",
                      "provider_type = \"remote\"\nremote_url = \"" + descriptor_.remote_url + "\"\n");
  auto result = Resolver::create(base_).presign_representation("cast/character/hero", "portrait", {});
  // The derived origin is the server's default API port, where no stand-in listens.
  EXPECT_FALSE(result.ok());
  // The origin is written even though the request to it fails, and no request reaches the server
  // fixture.
  EXPECT_NE(testing::read_text(base_ / "provider.toml").find("http_url = \"http://127.0.0.1:41339\""),
            std::string::npos)
      << testing::read_text(base_ / "provider.toml");
  EXPECT_TRUE(http_.requests().empty());
}

TEST_F(PresignWithMird, ExplicitOriginLeavesProviderFileUnread) {
  // The file is not valid TOML. It only matters once the options no longer give an origin.
  testing::write_text(base_ / "provider.toml", "this is = = not toml");
  PresignOptions options;
  options.http_url = http_.origin();
  auto result = Resolver::create(base_).presign_representation("cast/character/hero", "portrait", options);
  EXPECT_TRUE(result.ok()) << message_of(result);
  // Without an explicit origin, the provider file has to be parsed, and the call fails with
  // "invalid provider.toml".
  options.http_url.reset();
  EXPECT_EQ(message_of(Resolver::create(base_).presign_representation("cast/character/hero", "portrait", options)),
            "invalid provider.toml");
}

}  // namespace
}  // namespace tev
