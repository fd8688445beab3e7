/*
 * Checks how the resolver finds a manifest's content address on a Mird server and lists the
 * server's repositories, using the scripted server and cast of repositories from RemoteCast. A
 * lookup asks RepositoryGet first and then picks a revision from the options: the default head, a
 * branch through BranchGet, or a commit through RevisionInfo. It then reads the directory tree at
 * that revision and does not fetch the file's own content. The tests assert the sequence of
 * methods called as well as the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resolver.h"
#include "mird/thin_client/v1/thin_client.pb.h"
#include "tests/core/support/remote_cast.h"

namespace tev {
namespace {

namespace model = mird::model::v1;
namespace thin_client = mird::thin_client::v1;
using Strings = std::vector<std::string>;
using testing::RemoteCast;
using testing::ScriptedReply;

PresignOptions choose(std::optional<std::string> branch, std::optional<std::string> commit) {
  PresignOptions options;
  options.branch = std::move(branch);
  options.commit = std::move(commit);
  return options;
}

class RemoteAddress : public ::testing::Test, public RemoteCast {
 protected:
  // Clears the recorded calls first so methods() reports only this lookup; the URI's fragment
  // plays no part in the result.
  TevResult<RemoteRepresentationAddress> lookup(PresignOptions options, std::string path = "character/hero.yaml") {
    server().clear_calls();
    return resolver().remote_representation_address(*TevUri::from_str("tev://cast/character/hero#ignored"), options,
                                                    std::move(path));
  }
};

TEST_F(RemoteAddress, FindsTheFileAtTheChosenRevisionWithoutReadingIt) {
  PresignOptions with_other_settings;
  with_other_settings.ttl_seconds = 5;
  with_other_settings.http_url = "http://x";
  with_other_settings.bearer_token = "t";
  struct Case {
    PresignOptions options;
    const model::Address* address;
    std::string revision;
    Strings methods;
  };
  // With no choice, the head gives hero_second at 5102. A branch adds BranchGet. A commit wins
  // over a branch and goes through RevisionInfo instead, with its doubled blake3: prefix stripped.
  // The TTL, HTTP URL and token settings do not change the lookup.
  const Case cases[] = {
      {choose(std::nullopt, std::nullopt), &cast().hero_second, "5102", {"RepositoryGet", "RevisionTree"}},
      {choose("dev", std::nullopt), &cast().hero_dev, "5d01", {"RepositoryGet", "BranchGet", "RevisionTree"}},
      {choose("dev", "blake3:blake3:5101"), &cast().hero_first, "5101",
       {"RepositoryGet", "RevisionInfo", "RevisionTree"}},
      {with_other_settings, &cast().hero_second, "5102", {"RepositoryGet", "RevisionTree"}},
  };
  for (const Case& c : cases) {
    auto found = lookup(c.options);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->repository_id, testing::kCastId);
    EXPECT_EQ(found->hash, c.address->hash());
    EXPECT_EQ(found->context, c.address->context());
    EXPECT_EQ(found->revision, c.revision);
    EXPECT_EQ(methods(), c.methods);
  }
}

TEST_F(RemoteAddress, ACommitIsTurnedIntoItsRevisionsIdentifierFirst) {
  auto found = lookup(choose(std::nullopt, "5101"));
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<testing::RecordedCall> info = server().calls("RevisionInfo");
  ASSERT_EQ(info.size(), 1u);
  thin_client::RevisionInfoRequest info_request;
  ASSERT_TRUE(info_request.ParseFromString(info.front().requests.at(0)));
  EXPECT_EQ(info_request.signature(), testing::kCastFirst);
  // The tree is then asked for by branch id and revision number rather than by signature, and for
  // the file's directory rather than the file.
  thin_client::RevisionTreeRequest tree = tree_request();
  ASSERT_EQ(tree.query_case(), thin_client::RevisionTreeRequest::kIdentifier);
  EXPECT_EQ(tree.identifier().branch_id(), testing::kCastMain);
  EXPECT_EQ(tree.identifier().number(), 1u);
  EXPECT_EQ(tree.path(), "character");

  // blake3: alone leaves an empty signature, which is still sent; the server's not-found answer
  // becomes a ref-not-found error.
  auto empty = lookup(choose(std::nullopt, "blake3:"));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "ref not found: 'RevisionInfo: revision not found'");
  ASSERT_EQ(server().calls("RevisionInfo").size(), 1u);
  ASSERT_TRUE(info_request.ParseFromString(server().calls("RevisionInfo").front().requests.at(0)));
  EXPECT_EQ(info_request.query_case(), thin_client::RevisionInfoRequest::kSignature);
  EXPECT_EQ(info_request.signature(), "");
}

TEST_F(RemoteAddress, ServerAnswersThatLackPieces) {
  thin_client::RevisionInfoResponse without_identifier;
  without_identifier.mutable_revision()->set_signature(testing::kCastFirst);
  // A revision with a signature but no identifier stops the lookup before RevisionTree.
  server().script("RevisionInfo", ScriptedReply{{without_identifier.SerializeAsString()}});
  auto no_identifier = lookup(choose(std::nullopt, "5101"));
  ASSERT_FALSE(no_identifier.ok());
  EXPECT_EQ(no_identifier.error().kind(), TevErrorKind::Grpc);
  EXPECT_EQ(no_identifier.error().message(), "gRPC error: RevisionInfo returned no identifier");
  EXPECT_EQ(methods(), (Strings{"RepositoryGet", "RevisionInfo"}));

  // An empty reply parses as a response with no revision at all.
  server().script("RevisionInfo", ScriptedReply{{""}});
  auto no_revision = lookup(choose(std::nullopt, "5101"));
  ASSERT_FALSE(no_revision.ok());
  EXPECT_EQ(no_revision.error().message(), "gRPC error: RevisionInfo returned no revision");

  const model::Address& hero = cast().hero_first;
  // A scripted tree reply that names the file but carries no revision still resolves, with an
  // empty revision string.
  server().script("RevisionTree", ScriptedReply{{testing::tree_node("character/hero.yaml", &hero)}});
  auto headless = lookup({});
  ASSERT_TRUE(headless.ok()) << headless.error();
  EXPECT_EQ(headless->revision, "");
  EXPECT_EQ(headless->hash, hero.hash());

  // A path absent from the tree is ManifestNotFound, naming the path.
  auto gone = lookup({}, "character/gone.yaml");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), TevErrorKind::ManifestNotFound);
  EXPECT_EQ(gone.error().message(), "manifest not found: character/gone.yaml");

  // An unknown repository name fails at RepositoryGet, the first call.
  auto unknown = resolver().remote_representation_address(*TevUri::from_str("tev://nope/character/hero"), {}, "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "ref not found: 'RepositoryGet: repository 'nope' not found'");
}

class RemoteListing : public ::testing::Test, public RemoteCast {};

TEST_F(RemoteListing, EveryNonLocalSourceAsksTheServer) {
  // Auto and Remote both send exactly one RepositoryList with an empty request, meaning no filter,
  // and no repository id metadata.
  for (ResolveSource source : {ResolveSource::Auto, ResolveSource::Remote}) {
    server().clear_calls();
    auto names = resolver(source).list_repositories();
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(*names, (Strings{"cast", "bare"}));
    std::vector<testing::RecordedCall> calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(testing::method_name(calls.front().method), "RepositoryList");
    EXPECT_EQ(calls.front().requests, Strings{""});
    EXPECT_TRUE(calls.front().values("wek-repository-id-bin").empty());
  }
}

TEST_F(RemoteListing, KeepsTheServersOrderAndEveryName) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<Strings> names;
    std::string error;
  };
  // Names are kept in the server's order, duplicates included. A message with an empty name adds
  // "", while a wholly empty message adds nothing. A failure after some names discards them.
  // NotFound maps to ref-not-found, while other codes become gRPC errors carrying the code's text.
  const Case cases[] = {
      {"order, duplicates, empty names and empty messages",
       {{testing::listed_repository("b"), testing::listed_repository("a"), "", testing::listed_repository("b"),
         testing::listed_repository("")}},
       Strings{"b", "a", "b", ""},
       ""},
      {"empty stream", {}, Strings{}, ""},
      {"failure after two names",
       {{testing::listed_repository("b"), testing::listed_repository("a")}, GrpcStatus{grpc_code::kInternal, "oops"}},
       std::nullopt,
       "gRPC error: RepositoryList (Internal error): oops"},
      {"refused", {{}, GrpcStatus{grpc_code::kNotFound, "no list"}}, std::nullopt,
       "ref not found: 'RepositoryList: no list'"},
  };
  for (const Case& c : cases) {
    server().script("RepositoryList", c.reply);
    auto names = resolver().list_repositories();
    if (c.names) {
      ASSERT_TRUE(names.ok()) << c.name << ": " << names.error();
      EXPECT_EQ(*names, *c.names) << c.name;
    } else {
      ASSERT_FALSE(names.ok()) << c.name;
      EXPECT_EQ(names.error().message(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tev
