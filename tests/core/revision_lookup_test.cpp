/*
 * Tests MirdGrpcClient's revision-tree lookups, file reads and repository listing against
 * GrpcStandin, a gRPC server loaded with demo data whose replies can be scripted per method and
 * whose received calls are recorded. revision_tree_for_file builds the RevisionTree request for a
 * file's directory at depth one, checked field by field and as whole serialized bytes.
 * file_address_at_revision reads the whole reply stream, keeping the last header's signature and
 * the last node whose path equals the file, and maps stream and status failures to error messages.
 * The read functions do that lookup before any Get call, and list_repositories gathers names from
 * the RepositoryList stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/grpc_client.h"
#include "tests/core/support/grpc_standin_demo.h"

namespace tev {
namespace {

namespace model = mird::model::v1;
namespace thin_client = mird::thin_client::v1;
using testing::GrpcStandin;
using testing::ScriptedReply;

// Builds a RevisionIdentifier; with the demo data, number 0 reads the newest revision of a branch
// and 1 the first, as FileReads expects.
model::RevisionIdentifier identifier(std::string branch_id, uint64_t number) {
  model::RevisionIdentifier id;
  id.set_branch_id(std::move(branch_id));
  id.set_number(number);
  return id;
}

TEST(RevisionTreeForFile, AsksForTheFilesDirectoryAtDepthOne) {
  struct PathCase {
    const char* path;
    const char* directory;
  };
  // The directory is everything before the last slash: a leading slash stays only when more
  // follows it ('/scene/opening.yaml' gives '/scene', '/opening.yaml' gives ''), doubled slashes
  // lose only the final one ('a//b.yaml' gives 'a/'), and a trailing slash drops an empty file
  // name ('a/b/' gives 'a/b').
  const PathCase cases[] = {
      {"scene/opening.yaml", "scene"}, {"opening.yaml", ""},  {"/opening.yaml", ""},
      {"/scene/opening.yaml", "/scene"}, {"a//b.yaml", "a/"}, {"a/b/c.yaml", "a/b"},
      {"a/b/", "a/b"},                   {"", ""},
  };
  for (const PathCase& c : cases) {
    // Passing std::string picks the signature form of revision_tree_for_file; GoldenBytes also
    // passes a RevisionIdentifier.
    auto request = MirdGrpcClient::revision_tree_for_file(std::string("sig"), c.path);
    // The path is expected to be present even when it is the empty string, as for a top-level
    // file.
    EXPECT_TRUE(request.has_path()) << c.path;
    EXPECT_EQ(request.path(), c.directory) << c.path;
    EXPECT_EQ(request.depth(), 1u);
    EXPECT_EQ(request.signature(), "sig");
  }
}

// Whole serialized requests are compared, so field order, fields that are present but empty, and a
// non-zero revision number all show in the result.
TEST(RevisionTreeForFile, GoldenBytes) {
  std::string signature = "\x01\x02\x03";
  EXPECT_EQ(MirdGrpcClient::revision_tree_for_file(signature, "scenes/intro.yaml").SerializeAsString(),
            std::string("\x12\x03\x01\x02\x03\x1a\x06" "scenes" "\x20\x01", 15));
  EXPECT_EQ(MirdGrpcClient::revision_tree_for_file(model::RevisionIdentifier(), "c.yaml").SerializeAsString(),
            std::string("\x0a\x00\x1a\x00\x20\x01", 6));
  EXPECT_EQ(MirdGrpcClient::revision_tree_for_file(std::string(), "/c.yaml").SerializeAsString(),
            std::string("\x12\x00\x1a\x00\x20\x01", 6));
  EXPECT_EQ(MirdGrpcClient::revision_tree_for_file(identifier("ab", 0), "a/b/c.yaml").SerializeAsString(),
            std::string("\x0a\x04\x0a\x02" "ab" "\x1a\x03" "a/b" "\x20\x01", 13));
  EXPECT_EQ(MirdGrpcClient::revision_tree_for_file(identifier("ab", 300), "x").SerializeAsString(),
            std::string("\x0a\x07\x0a\x02" "ab" "\x10\xac\x02" "\x1a\x00\x20\x01", 13));
}

// Builds a RevisionTreeResponse through the callback and returns its wire bytes, the form
// ScriptedReply carries.
std::string tree_message(const std::function<void(thin_client::RevisionTreeResponse&)>& fill) {
  thin_client::RevisionTreeResponse response;
  fill(response);
  return response.SerializeAsString();
}

std::string header(const std::string& signature) {
  return tree_message([&](auto& r) { r.mutable_header()->set_signature(signature); });
}

// Without a hash the node is written with no address at all, which the stream cases use to clear
// an earlier match.
std::string node(const std::string& path, std::optional<std::string> hash) {
  return tree_message([&](auto& r) {
    r.mutable_node()->set_path(path);
    if (hash) r.mutable_node()->mutable_address()->set_hash(*hash);
  });
}

TEST(FileAddressAtRevision, StreamsAreReadToTheEndAndTheLastMatchCounts) {
  const std::string file = "characters/hero.yaml";
  struct StreamCase {
    const char* name;
    ScriptedReply reply;
    std::string outcome;  // "hash@signature" or the error's message
  };
  const std::string not_found = "manifest not found: characters/hero.yaml";
  // Each case pairs the stream's messages with a closing status, an empty one meaning success; the
  // outcomes show that the stream is read to the end, later headers and matches replace earlier
  // ones, paths match only exactly, a message with no payload is skipped, and a failing status or
  // undecodable message fails the call even after a match.
  const StreamCase cases[] = {
      {"header, match, other", {{header("S1"), node(file, "H1"), node("characters/villain.yaml", "HV")}, {}}, "H1@S1"},
      {"match without header", {{node(file, "H1")}, {}}, "H1@"},
      {"the later header wins", {{header("S1"), node(file, "H1"), header("S2")}, {}}, "H1@S2"},
      {"the later match wins", {{node(file, "H1"), node(file, "H2")}, {}}, "H2@"},
      {"a later match without address clears", {{node(file, "H1"), node(file, std::nullopt)}, {}}, not_found},
      {"paths are compared whole",
       {{node("/" + file, "A"), node("Characters/hero.yaml", "B"), node("hero.yaml", "C")}, {}},
       not_found},
      {"an empty stream", {{}, {}}, not_found},
      {"a message without payload is ignored", {{"", node(file, "H1")}, {}}, "H1@"},
      {"a match then a failed status", {{node(file, "H1")}, {grpc_code::kUnavailable, "gone"}},
       "gRPC error: RevisionTree (The service is currently unavailable): gone"},
      {"NotFound", {{}, {grpc_code::kNotFound, "no revision"}}, "ref not found: 'RevisionTree: no revision'"},
      {"an undecodable message", {{node(file, "H1"), std::string("\x0a\x05", 2)}, {}},
       "gRPC error: RevisionTree (Internal error): failed to decode Protobuf message: RevisionTreeResponse.header: "
       "buffer underflow"},
      {"a node whose path is not UTF-8", {{std::string("\x12\x03\x0a\x01\xff", 5)}, {}},
       "gRPC error: RevisionTree (Internal error): failed to decode Protobuf message: TreeNode.path: "
       "RevisionTreeResponse.node: invalid string value: data is not UTF-8 encoded"},
  };
  // One server and one client serve every case; the client is bound to the demo repository id.
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts the RevisionTree reply just before its own call.
    standin.script("RevisionTree", c.reply);
    auto found = client.file_address_at_revision(std::string("sig"), file);
    // Success and failure fold into one string, hash@signature or the error text, so one
    // comparison covers both.
    EXPECT_EQ(found.ok() ? found->address.hash() + "@" + found->signature : found.error().message(), c.outcome);
  }
}

TEST(FileReads, ByIdentifierAndBySignature) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  // Reading by branch identifier with number 0 gives the newest content, and number 1 the first.
  auto newest = client.read_file_at_revision(identifier(testing::kMainBranchId, 0), "characters/hero.yaml");
  ASSERT_TRUE(newest.ok()) << newest.error();
  EXPECT_EQ(newest->view(), "name: hero v2\n");
  auto first = client.read_file_at_revision(identifier(testing::kMainBranchId, 1), "characters/hero.yaml");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->view(), "name: hero v1\n");
  // Reading by signature goes straight to that revision.
  auto signed_read = client.read_file_at_signature(testing::kDevSignature, "characters/hero.yaml");
  ASSERT_TRUE(signed_read.ok()) << signed_read.error();
  EXPECT_EQ(signed_read->view(), "name: hero dev\n");
  auto top = client.read_file_at_signature(testing::kMainFirstSignature, "repository.yaml");
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->view(), "id: tev://demo/world/demo\n");

  // Each of the four reads made one RevisionTree call, in order; the second, by revision number 1,
  // is not checked byte for byte.
  auto trees = standin.calls("RevisionTree");
  ASSERT_EQ(trees.size(), 4u);
  // The three reads of characters/hero.yaml end their requests the same way, with the directory
  // and depth one.
  const std::string tail = "\x1a\x0a" "characters" "\x20\x01";
  EXPECT_EQ(trees[0].requests.at(0), "\x0a\x04\x0a\x02" + testing::kMainBranchId + tail);
  EXPECT_EQ(trees[2].requests.at(0), "\x12\x02" + testing::kDevSignature + tail);
  // repository.yaml sits at the top level, so its directory is empty, and the explicit length of 4
  // keeps the NUL byte.
  EXPECT_EQ(trees[3].requests.at(0), "\x12\x02" + testing::kMainFirstSignature + std::string("\x1a\x00\x20\x01", 4));
}

TEST(FileReads, AFileMissingFromTheTreeFetchesNoContent) {
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  // A file absent from the tree fails as ManifestNotFound before any content is fetched, which the
  // empty record of Get calls confirms.
  auto missing = client.read_file_at_revision(identifier(testing::kMainBranchId, 0), "characters/nobody.yaml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), TevErrorKind::ManifestNotFound);
  EXPECT_EQ(missing.error().message(), "manifest not found: characters/nobody.yaml");
  EXPECT_TRUE(standin.calls("Get").empty());

  // An unknown signature comes back from RevisionTree as NotFound, which the client reports as ref
  // not found.
  auto unknown = client.read_file_at_signature("nope", "characters/hero.yaml");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "ref not found: 'RevisionTree: revision not found'");
}

TEST(ListRepositories, NamesInTheServersOrder) {
  // Serializes one RepositoryList reply, leaving the repository field unset when with_repository
  // is false.
  auto listing = [](const std::string& name, bool with_repository) {
    mird::repository::v1::RepositoryListResponse response;
    if (with_repository) response.mutable_repository()->set_name(name);
    return response.SerializeAsString();
  };
  struct ListCase {
    const char* name;
    ScriptedReply reply;
    std::vector<std::string> names;
    const char* error;
  };
  // The cases show names kept in the server's order with repeats, replies without a repository
  // skipped while an empty name is kept, and a failing status discarding names already received.
  const ListCase cases[] = {
      {"order and repeats kept", {{listing("b", true), listing("a", true), listing("b", true)}, {}}, {"b", "a", "b"},
       nullptr},
      {"no repository skipped, empty name kept", {{listing("x", false), listing("", true)}, {}}, {""}, nullptr},
      {"an empty stream", {{}, {}}, {}, nullptr},
      {"a failure after two names", {{listing("a", true), listing("b", true)}, {grpc_code::kInternal, "boom"}}, {},
       "gRPC error: RepositoryList (Internal error): boom"},
      {"refused", {{}, {grpc_code::kPermissionDenied, "no"}}, {}, "permission denied: RepositoryList: no"},
  };
  GrpcStandin standin(testing::demo_data());
  MirdGrpcClient client = testing::client_for(standin).for_repository_id(testing::kDemoRepositoryId);
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    standin.script("RepositoryList", c.reply);
    auto names = client.list_repositories();
    if (c.error) {
      ASSERT_FALSE(names.ok());
      EXPECT_EQ(names.error().message(), c.error);
    } else {
      ASSERT_TRUE(names.ok()) << names.error();
      EXPECT_EQ(*names, c.names);
    }
  }
  // Every listing sends the empty message and no wek-repository-id-bin metadata, even though the
  // client is bound to a repository id.
  for (const auto& call : standin.calls("RepositoryList")) {
    EXPECT_EQ(call.requests, std::vector<std::string>{""}) << "the request is the empty message";
    EXPECT_TRUE(call.values("wek-repository-id-bin").empty());
  }
  // This call is expected to return the demo data's names, so the replies scripted above do not
  // carry over to it.
  auto names = client.list_repositories();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"demo", "other"}));
}

}  // namespace
}  // namespace tev
