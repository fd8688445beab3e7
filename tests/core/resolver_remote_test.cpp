#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/grpc_client.h"
#include "core/resolver.h"
#include "tests/core/support/grpc_standin_fixture.h"
#include "tests/core/support/remote_cast.h"

namespace tev {
namespace {

namespace model = mird::model::v1;
namespace thin_client = mird::thin_client::v1;
using Strings = std::vector<std::string>;
using testing::RemoteCast;
using testing::ScriptedReply;

// Builds the status that a ScriptedReply ends with, so a case can make one RPC fail with a chosen
// gRPC code and message.
GrpcStatus status(int code, std::string message) { return GrpcStatus{code, std::move(message)}; }

// Wraps a commit text in the PresignOptions form that remote_representation_address takes, so
// malformed commits can be checked on that path too.
PresignOptions at_commit(std::string commit) {
  PresignOptions options;
  options.commit = std::move(commit);
  return options;
}

// Reduces a resolve result to one comparable string: the error message prefixed with "error: ",
// "not a manifest" when the result holds no manifest, or else the manifest's take property.
std::string take_of(TevResult<ResolveResult>& result) {
  if (!result.ok()) return "error: " + result.error().message();
  Manifest* manifest = result->manifest();
  if (manifest == nullptr) return "not a manifest";
  return std::string(manifest->properties.at("take").as_string());
}

class RemoteResolution : public ::testing::Test, public RemoteCast {};

TEST_F(RemoteResolution, ChoosesTheRevisionByCommitThenBranchThenDefaultBranch) {
  struct Case {
    ResolveOptions options;
    std::string take;
    Strings methods;
    std::string branch_id;  // the identifier asked for, or
    std::string signature;  // the signature when there is no branch id
  };
  // No branch lookup is made when no branch option is given: the default branch id from the
  // repository record goes straight into the tree request.
  const Strings plain = {"RepositoryGet", "RevisionTree", "Get"};
  // When a branch is named, BranchGet runs between the repository lookup and the tree request.
  const Strings by_branch = {"RepositoryGet", "BranchGet", "RevisionTree", "Get"};
  // Each row gives the selectors, the expected take and calls, and the expected query: a branch
  // identifier for rows selecting by branch or default, a signature for rows with a commit. The
  // last row shows that a commit beats a branch (there is no BranchGet) and that a doubled
  // "blake3:" prefix is dropped before decoding.
  const Case cases[] = {
      {{}, "second", plain, testing::kCastMain, ""},
      {{.branch = "dev"}, "on dev", by_branch, testing::kCastDev, ""},
      {{.branch = "main"}, "second", by_branch, testing::kCastMain, ""},
      {{.commit = "5101"}, "first", plain, "", testing::kCastFirst},
      {{.commit = "blake3:5102"}, "second", plain, "", testing::kCastSecond},
      {{.branch = "dev", .commit = "blake3:blake3:5101"}, "first", plain, "", testing::kCastFirst},
  };
  for (const Case& c : cases) {
    // Clearing first keeps calls of the previous row out of methods() and calls().
    server().clear_calls();
    auto result = resolver().resolve("cast/character/hero", c.options);
    SCOPED_TRACE(c.options.debug_text());
    EXPECT_EQ(take_of(result), c.take);
    EXPECT_EQ(methods(), c.methods);
    thin_client::RevisionTreeRequest request = tree_request();
    EXPECT_EQ(request.path(), "character");
    // Path "character" with depth 1 asks for the entity type directory only, not the whole
    // repository tree.
    EXPECT_EQ(request.depth(), 1u);
    if (c.branch_id.empty()) {
      ASSERT_EQ(request.query_case(), thin_client::RevisionTreeRequest::kSignature);
      EXPECT_EQ(request.signature(), c.signature);
    } else {
      ASSERT_EQ(request.query_case(), thin_client::RevisionTreeRequest::kIdentifier);
      EXPECT_EQ(request.identifier().branch_id(), c.branch_id);
      EXPECT_EQ(request.identifier().number(), 0u);
    }
    // The repository is looked up unbound; every later call names it.
    std::vector<testing::RecordedCall> calls = server().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().requests, Strings{"\x12\x04" "cast"});
    EXPECT_TRUE(calls.front().values("wek-repository-id-bin").empty());
    // Starting at index 1 skips the repository lookup, which must carry no repository id header.
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].values("wek-repository-id-bin"), Strings{testing::kCastId}) << calls[i].method;
    }
  }
}

TEST_F(RemoteResolution, AutoSourceAndTheSourceOptionGoRemote) {
  auto by_default = resolver(ResolveSource::Auto).resolve("tev://cast/character/hero", {});
  EXPECT_EQ(take_of(by_default), "second");
  auto by_option =
      resolver(ResolveSource::Local).resolve("qel://cast/character/hero", {.source = ResolveSource::Remote});
  EXPECT_EQ(take_of(by_option), "second");
}

TEST_F(RemoteResolution, CommitTextsAreSentAsSignatureBytes) {
  // Commit text maps to expected bytes. "blake3:blake3:AB12" loses both prefixes and decodes AB12
  // to two bytes, with upper-case hex accepted. The empty text and bare prefixes give zero bytes
  // but still a signature query rather than a branch fallback.
  const std::pair<const char*, std::string> cases[] = {
      {"blake3:blake3:AB12", "\xab\x12"}, {"blake3:blake3:0a0b", "\x0a\x0b"}, {"", ""}, {"blake3:", ""},
      {"blake3:blake3:", ""},
  };
  for (const auto& [commit, bytes] : cases) {
    server().clear_calls();
    auto result = resolver().resolve("cast/character/hero", {.commit = commit});
    ASSERT_FALSE(result.ok()) << commit;
    EXPECT_EQ(result.error().message(), "ref not found: 'RevisionTree: revision not found'") << commit;
    thin_client::RevisionTreeRequest request = tree_request();
    EXPECT_EQ(request.query_case(), thin_client::RevisionTreeRequest::kSignature) << commit;
    EXPECT_EQ(request.signature(), bytes) << commit;
  }
}

TEST_F(RemoteResolution, MalformedCommitsAreRefusedAfterTheRepositoryLookup) {
  // Each reason names the first bad character and its zero-based position in the text left after
  // prefix removal. "BLAKE3:0a0" keeps its upper-case prefix, so B passes as hex and L fails at
  // position 1, while "blake3:zz" loses its prefix and fails at position 0. "abc" has three
  // digits, hence the odd-count reason. Quotes, backslashes and control bytes appear escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "Odd number of digits"},
      {"BLAKE3:0a0", "Invalid character 'L' at position 1"},
      {"BLAKE3:ab", "Odd number of digits"},
      {"blake3:zz", "Invalid character 'z' at position 0"},
      {"blake3:blake3:0g", "Invalid character 'g' at position 1"},
      {"a'", "Invalid character '\\'' at position 1"},
      {"\\1", "Invalid character '\\\\' at position 0"},
      {"0\x01", "Invalid character '\\u{1}' at position 1"},
      {"\xc3\xa9", "Invalid character '\xc3\x83' at position 0"},
  };
  for (const auto& [commit, reason] : cases) {
    server().clear_calls();
    // A branch is given too, yet no BranchGet follows: the bad commit is refused right after
    // RepositoryGet.
    auto manifest = resolver().resolve("cast/character/hero", {.branch = "dev", .commit = commit});
    ASSERT_FALSE(manifest.ok()) << commit;
    EXPECT_EQ(manifest.error().kind(), TevErrorKind::InvalidUri);
    // Through resolve, the reason is wrapped as an invalid URI that quotes the commit text.
    EXPECT_EQ(manifest.error().message(),
              std::string("invalid TEV URI '") + commit + "': invalid revision signature: " + reason);
    EXPECT_EQ(methods(), Strings{"RepositoryGet"});

    server().clear_calls();
    // The presign path refuses the same commit with kind Other and the bare reason, also after
    // only RepositoryGet.
    auto address = resolver().remote_representation_address(*TevUri::from_str("tev://cast/character/hero"),
                                                             at_commit(commit), "character/hero.png");
    ASSERT_FALSE(address.ok()) << commit;
    EXPECT_EQ(address.error().kind(), TevErrorKind::Other);
    EXPECT_EQ(address.error().message(), std::string("invalid revision signature: ") + reason);
    EXPECT_EQ(methods(), Strings{"RepositoryGet"});
  }
}

TEST_F(RemoteResolution, RootFileAsksForTheTopDirectory) {
  // This URI names the file kept at the repository root (see the local tests, which store it as
  // repository.yaml), and the request carries an explicitly set empty path rather than none.
  auto world = resolver().resolve("tev://cast/world/cast", {});
  ASSERT_TRUE(world.ok()) << world.error();
  EXPECT_EQ(world->manifest()->id, "tev://cast/world/cast");
  thin_client::RevisionTreeRequest request = tree_request();
  EXPECT_TRUE(request.has_path());
  EXPECT_EQ(request.path(), "");
}

TEST_F(RemoteResolution, TheLastListedNodeOfTheFileDecides) {
  auto twice = resolver().resolve("cast/character/twice", {});
  EXPECT_EQ(take_of(twice), "twice");

  server().clear_calls();
  auto gone = resolver().resolve("cast/character/gone", {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), TevErrorKind::ManifestNotFound);
  EXPECT_EQ(gone.error().message(), "manifest not found: character/gone.yaml");
  EXPECT_EQ(methods(), (Strings{"RepositoryGet", "RevisionTree"}));

  // File names match case-sensitively: Hero does not find hero.yaml.
  auto other_case = resolver().resolve("cast/character/Hero", {});
  ASSERT_FALSE(other_case.ok());
  EXPECT_EQ(other_case.error().message(), "manifest not found: character/Hero.yaml");
}

TEST_F(RemoteResolution, QueriesNarrowTheRemoteManifestAndItsIdIsNotChecked) {
  // A fragment narrows the fetched manifest to one value; in the second call the path option
  // replaces the #name fragment and selects on the dev branch.
  auto fragment = resolver().resolve("cast/character/hero#properties.take", {});
  ASSERT_TRUE(fragment.ok()) << fragment.error();
  EXPECT_EQ(*fragment->value(), "second");
  auto by_option = resolver().resolve("cast/character/hero#name", {.branch = "dev", .path = "properties"});
  ASSERT_TRUE(by_option.ok()) << by_option.error();
  EXPECT_EQ(json::write(*by_option->value()), "{\"take\":\"on dev\"}");

  // The alias manifest's id names another repository and entity, and it is returned as stored
  // rather than refused.
  auto alias = resolver().resolve("cast/character/alias", {});
  ASSERT_TRUE(alias.ok()) << alias.error();
  EXPECT_EQ(alias->manifest()->id, "tev://elsewhere/character/other");
}

TEST_F(RemoteResolution, ProvenanceIsRefusedBeforeAnythingIsConfiguredOrSent) {
  // An empty endpoint would fail every remote read, so getting the provenance message proves this
  // check runs first; include_blobs alone counts as a provenance request.
  env().set("TEV_MIRD_URL_BASE", "");
  for (ResolveOptions options : {ResolveOptions{.provenance = true}, ResolveOptions{.include_blobs = true},
                                 ResolveOptions{.recursive = true, .provenance = true}}) {
    auto result = resolver(ResolveSource::Auto).resolve("cast/character/hero", options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), TevErrorKind::Other);
    EXPECT_EQ(result.error().message(), "remote provenance is not supported yet");
  }
  EXPECT_EQ(server().call_count(), 0u);
}

TEST_F(RemoteResolution, FailuresOfEachStep) {
  // A real address from the cast goes into a tree node, so the broken stream delivers valid data
  // before it fails.
  model::Address hero = cast().hero_second;
  struct Case {
    const char* name;
    const char* uri;
    ResolveOptions options;
    std::vector<std::pair<std::string, ScriptedReply>> scripts;
    TevErrorKind kind;
    std::string message;
    Strings methods;
  };
  // Each row scripts replies by method name and expects the error kind, message and the calls made
  // up to the failure. Unauthenticated and permission-denied codes both become PermissionDenied;
  // other codes become Grpc with the code described. A stream failing after good messages still
  // fails, and a failing storage Get is reported as StorageGet.
  const Case cases[] = {
      {"unknown repository", "nope/character/hero", {}, {}, TevErrorKind::RefNotFound,
       "ref not found: 'RepositoryGet: repository 'nope' not found'", {"RepositoryGet"}},
      {"repository record missing", "cast/character/hero", {}, {{"RepositoryGet", ScriptedReply{{""}}}},
       TevErrorKind::Grpc, "gRPC error: RepositoryGet(cast) returned no repository", {"RepositoryGet"}},
      {"unknown branch", "cast/character/hero", {.branch = "gone"}, {}, TevErrorKind::RefNotFound,
       "ref not found: 'BranchGet: branch 'gone' not found'", {"RepositoryGet", "BranchGet"}},
      {"branch refused", "cast/character/hero", {.branch = "dev"},
       {{"BranchGet", ScriptedReply{{}, status(grpc_code::kPermissionDenied, "not you")}}},
       TevErrorKind::PermissionDenied, "permission denied: BranchGet: not you", {"RepositoryGet", "BranchGet"}},
      {"tree stream breaks midway", "cast/character/hero", {},
       {{"RevisionTree", ScriptedReply{{testing::tree_header(testing::kCastSecond),
                                        testing::tree_node("character/hero.yaml", &hero)},
                                       status(grpc_code::kUnavailable, "gone away")}}},
       TevErrorKind::Grpc, "gRPC error: RevisionTree (The service is currently unavailable): gone away",
       {"RepositoryGet", "RevisionTree"}},
      {"tree refused at once", "cast/character/hero", {},
       {{"RevisionTree", ScriptedReply{{}, status(grpc_code::kUnauthenticated, "who?")}}},
       TevErrorKind::PermissionDenied, "permission denied: RevisionTree: who?", {"RepositoryGet", "RevisionTree"}},
      {"storage fails", "cast/character/hero", {},
       {{"Get", ScriptedReply{{}, status(grpc_code::kInternal, "disk")}}}, TevErrorKind::Grpc,
       "gRPC error: StorageGet (Internal error): disk", {"RepositoryGet", "RevisionTree", "Get"}},
      {"not a manifest", "cast/character/bad", {}, {}, TevErrorKind::ManifestParse, "",
       {"RepositoryGet", "RevisionTree", "Get"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().clear_calls();
    for (const auto& [method, reply] : c.scripts) server().script(method, reply);
    auto result = resolver().resolve(c.uri, c.options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), c.kind);
    // The tail of a parse error comes from the YAML reader, so only its prefix is pinned.
    if (c.kind == TevErrorKind::ManifestParse) {
      EXPECT_TRUE(result.error().message().starts_with("manifest parse error for 'character/bad.yaml': "))
          << result.error().message();
    } else {
      EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_EQ(methods(), c.methods);
  }
}

// Empty stored content, however it is stored, reads as the empty text that a local empty
// file is: the same parse error under the remote path.
TEST_F(RemoteResolution, AnEmptyStoredManifestFailsLikeAnEmptyFile) {
  // The local reader's message for empty text is the reference that the stored variants must
  // reproduce.
  auto local = Manifest::from_yaml("");
  ASSERT_FALSE(local.ok());
  const std::string reader_message = "missing field `id`";
  EXPECT_EQ(local.error().message(), "manifest parse error for '<string>': " + reader_message);
  for (const std::string id : {"s-empty", "z-empty", "f-empty"}) {
    SCOPED_TRACE(id);
    auto result = resolver().resolve("tev://cast/scene/" + id, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), TevErrorKind::ManifestParse);
    EXPECT_EQ(result.error().message(), "manifest parse error for 'scene/" + id + ".yaml': " + reader_message);
  }
}

TEST_F(RemoteResolution, AnEmptyDefaultBranchIdIsSentUnchanged) {
  auto result = resolver().resolve("bare/character/hero", {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "ref not found: 'RevisionTree: revision not found'");
  thin_client::RevisionTreeRequest request = tree_request();
  ASSERT_EQ(request.query_case(), thin_client::RevisionTreeRequest::kIdentifier);
  EXPECT_EQ(request.identifier().branch_id(), "");
  EXPECT_EQ(request.identifier().number(), 0u);
}

TEST_F(RemoteResolution, TokenChoice) {
  struct Case {
    std::optional<std::string> grpc_token;
    std::optional<std::string> remote_token;
    Strings authorization;
  };
  // An unset gRPC token falls back to the remote token, and a set one wins. An empty gRPC token
  // sends no authorization header at all, even when a remote token is set. An empty list means the
  // header is absent.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, "remote", {"Bearer remote"}},
      {"grpc", "remote", {"Bearer grpc"}},
      {"", "remote", {}},
      {"", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    c.grpc_token ? env().set("TEV_MIRD_GRPC_TOKEN", *c.grpc_token) : env().unset("TEV_MIRD_GRPC_TOKEN");
    c.remote_token ? env().set("TEV_REMOTE_AUTH_TOKEN", *c.remote_token) : env().unset("TEV_REMOTE_AUTH_TOKEN");
    server().clear_calls();
    auto result = resolver().resolve("cast/character/hero", {});
    EXPECT_EQ(take_of(result), "second");
    auto names = resolver().list_repositories();
    ASSERT_TRUE(names.ok()) << names.error();
    std::vector<testing::RecordedCall> calls = server().calls();
    // Three calls come from the resolve and one from list_repositories, and each must carry the
    // same header.
    ASSERT_EQ(calls.size(), 4u);
    for (const testing::RecordedCall& call : calls) {
      EXPECT_EQ(call.values("authorization"), c.authorization)
          << call.method << " " << c.grpc_token.value_or("(unset)") << " " << c.remote_token.value_or("(unset)");
    }
  }
}

TEST_F(RemoteResolution, ServerUrlFromProviderConfiguration) {
  env().unset("TEV_MIRD_URL_BASE");
  const std::string port = std::to_string(server().port());
  for (const std::string& url : {"mird://127.0.0.1:" + port, "grpc://127.0.0.1:" + port, "http://127.0.0.1:" + port}) {
    testing::write_text(base() / "provider.toml", "provider_type = \"remote\"\nremote_url = \"" + url + "\"\n");
    auto result = resolver().resolve("cast/character/hero", {});
    EXPECT_EQ(take_of(result), "second") << url;
  }
}

TEST_F(RemoteResolution, AnEndpointThatIsNoUriFailsEveryRemoteRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "gRPC error: invalid gRPC endpoint '': invalid URI"},
      {"mird://", "gRPC error: invalid gRPC endpoint 'http://': invalid URI"},
      {"grpcs://exa mple", "gRPC error: invalid gRPC endpoint 'https://exa mple': invalid URI"},
  };
  for (const auto& [url, message] : cases) {
    env().set("TEV_MIRD_URL_BASE", url);
    auto manifest = resolver().resolve("cast/character/hero", {});
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().message(), message);
    // Listing and presigning fail with the same message, so every remote read goes through the
    // same endpoint parsing.
    auto names = resolver(ResolveSource::Auto).list_repositories();
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(names.error().message(), message);
    auto address = resolver().remote_representation_address(*TevUri::from_str("tev://cast/character/hero"), {}, "x");
    ASSERT_FALSE(address.ok());
    EXPECT_EQ(address.error().message(), message);
  }
  EXPECT_EQ(server().call_count(), 0u);
}

TEST_F(RemoteResolution, ConcurrentCallersEachGetTheirOwnResult) {
  // Eight threads share the fixture resolver, with odd indices on dev. Each writes only its own
  // slot, so results can be matched to options without locking.
  std::vector<std::string> takes(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < takes.size(); ++i) {
    threads.emplace_back([&, i] {
      ResolveOptions options;
      if (i % 2 == 1) options.branch = "dev";
      auto result = resolver().resolve("cast/character/hero", options);
      takes[i] = take_of(result);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < takes.size(); ++i) EXPECT_EQ(takes[i], i % 2 == 1 ? "on dev" : "second") << i;
}

}  // namespace
}  // namespace tev
