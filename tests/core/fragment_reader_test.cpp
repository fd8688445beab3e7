/*
 * Checks `read_storage_content`, which rebuilds a stored file from a tree of fragment nodes
 * fetched over gRPC. Each tree test builds nodes in a ContentStore and serves them from a
 * GrpcStandin, then compares the rebuilt content or the error message. Other tests record the Get
 * requests to check the fetch order, the address context and that nodes are not cached. One test
 * uses a server that answers every request with the same self-referencing node, to reach the node
 * limit. The last test scripts raw Get replies to check how each response shape maps to an error.
 */
#include "core/fragment_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/address_sanitizer.h"
#include "mird/storage/v1/storage.pb.h"
#include "tests/core/support/grpc_standin_demo.h"
#include "tests/core/support/repeating_grpc_server.h"

#if defined(TEV_ADDRESS_SANITIZER)
// A root of 2^62 bytes is refused by calloc's null, as the C library refuses it; the address
// sanitizer's allocator ends the process on such a request unless told to return null.
// ASAN_OPTIONS, where set, overrides this.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace tev {
namespace {

using testing::ContentStore;
using testing::fragment_reference;
using testing::GrpcStandin;
using testing::ScriptedReply;
using testing::StandinData;
using testing::StorageLayout;
using testing::StoredNode;

// Every bit set, 18446744073709551615. It appears verbatim in the expected allocation message, and
// any offset added to it wraps.
constexpr uint64_t kMax = ~0ull;
// Every error for a malformed fragment tree starts with this text. Missing objects and auth
// failures are mapped to other kinds instead.
const std::string kPrefix = "gRPC error: StorageGet (invalid Mird fragment): ";

std::string hash_of(const mird::model::v1::Address& address) { return address.hash(); }

// Reads the content at the root that `build` stores, from a fresh server.
struct Read {
  // Holds the content on success, or the error's message on failure, so one string comparison
  // covers both.
  std::string outcome;  // the content, or the error's message
  std::vector<std::string> fetched;  // the hashes of the Get calls, in order
  // Holds the context of each Get request, in the same order as `fetched`.
  std::vector<std::string> contexts;
};

// Lets `build` fill a fresh store and return the root address. It then serves the store from a new
// standin, reads from that root, and collects every Get request the read made.
Read read_tree(const std::function<mird::model::v1::Address(ContentStore&)>& build) {
  // The store is made with context "ctx", which the walk test expects on every request, children
  // included.
  StandinData data{{}, ContentStore("ctx")};
  mird::model::v1::Address root = build(data.store);
  GrpcStandin standin(std::move(data));
  auto content = testing::client_for(standin).read_storage_content(root);
  Read read{content.ok() ? std::string(content->view()) : content.error().message(), {}, {}};
  for (const auto& call : standin.calls("Get")) {
    mird::model::v1::Address requested;
    // Each Get call carries a single serialized Address as its first request.
    requested.ParseFromString(call.requests.at(0));
    read.fetched.push_back(requested.hash());
    read.contexts.push_back(requested.context());
  }
  return read;
}

// A leaf with flags 0 whose declared content size equals its payload length. The last field, left
// empty, means no separate payload size is set.
StoredNode raw(std::string payload) { return {0, payload.size(), std::move(payload), std::nullopt}; }
// A node whose payload is a concatenation of `fragment_reference` entries. `size` is the total
// content length the references must cover exactly.
StoredNode fragmented(uint64_t size, std::string references, uint32_t flags = 1) {
  return {flags, size, std::move(references), std::nullopt};
}

struct TreeCase {
  const char* name;
  std::function<mird::model::v1::Address(ContentStore&)> build;
  std::string outcome;
};

TEST(ReadStorageContent, FragmentTrees) {
  // 5000 numbered lines make a file large enough to span many leaves and the three-level layout
  // below.
  const std::string big = [] {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the stored file\n";
    return text;
  }();
  // Each builder returns the root address to read. The comments on the builders trace the offsets
  // each case checks.
  const TreeCase cases[] = {
      {"raw leaf root", [](ContentStore& s) { return s.put(raw("hello")); }, "hello"},
      {"empty raw root", [](ContentStore& s) { return s.put(raw("")); }, ""},
      {"empty zstd root", [](ContentStore& s) { return s.store("", {StorageLayout::Kind::Zstd}); }, ""},
      {"empty legacy zstd root", [](ContentStore& s) { return s.store("", {StorageLayout::Kind::LegacyZstd}); }, ""},
      {"empty zstd root without a frame", [](ContentStore& s) { return s.put({testing::kFlagZstd, 0, "", {}}); }, ""},
      {"empty tree of one empty zstd leaf",
       [](ContentStore& s) { return s.store("", {StorageLayout::Kind::Fragmented, 8, 0, true, 3}); }, ""},
      {"zstd leaf root", [](ContentStore& s) { return s.store("zstd content", {StorageLayout::Kind::Zstd}); },
       "zstd content"},
      {"legacy zstd leaf", [&](ContentStore& s) { return s.store(big, {StorageLayout::Kind::LegacyZstd}); }, big},
      {"two zstd frames in one leaf",
       [](ContentStore& s) {
         // Two independent zstd frames placed back to back. The declared size 6 is 3 + 3, so the
         // reader must decode past the end of the first frame.
         return s.put({testing::kFlagZstd, 6, testing::zstd_compress("abc") + testing::zstd_compress("def"), {}});
       },
       "abcdef"},
      {"tree three levels deep with zstd leaves",
       [&](ContentStore& s) {
         StorageLayout layout{StorageLayout::Kind::Fragmented, 1000, 3, true, 3};
         return s.store(big, layout);
       },
       big},
      {"fragmented node with the zstd bit reads references",
       [](ContentStore& s) {
         auto leaf = s.put(raw("0123456789"));
         // The root sets an extra flag bit beside the fragmented one, yet it is still read as a
         // list of references.
         return s.put(fragmented(10, fragment_reference(leaf.hash(), 0), 9));
       },
       "0123456789"},
      {"zero-length leaf sharing a start",
       [](ContentStore& s) {
         auto empty = s.put(raw(""));
         auto leaf = s.put(raw("abcd"));
         // The empty leaf covers offset 0 to 0 and the four-byte leaf covers 0 to 4. A shared
         // start with zero length is neither a gap nor an overlap.
         return s.put(fragmented(4, fragment_reference(empty.hash(), 0) + fragment_reference(leaf.hash(), 0)));
       },
       "abcd"},
      {"leaves do not reach the end",
       [](ContentStore& s) {
         auto a = s.put(raw("0123456789"));
         auto b = s.put(raw("abcdefghij"));
         // The leaves cover 0–10 and 10–20, but the root declares 25 bytes, so bytes 20–25 are
         // left uncovered.
         return s.put(fragmented(25, fragment_reference(a.hash(), 0) + fragment_reference(b.hash(), 10)));
       },
       kPrefix + "fragment leaves do not cover root content"},
      {"gap between leaves",
       [](ContentStore& s) {
         auto a = s.put(raw("01234"));
         // The only leaf covers 5–10, so bytes 0–5 of the 10-byte root have no leaf.
         return s.put(fragmented(10, fragment_reference(a.hash(), 5)));
       },
       kPrefix + "fragment leaves do not cover root content"},
      {"overlapping leaves",
       [](ContentStore& s) {
         auto a = s.put(raw("0123456789"));
         auto b = s.put(raw("abcdefghij"));
         // The leaves cover 0–10 and 5–15, so bytes 5–10 are claimed twice.
         return s.put(fragmented(20, fragment_reference(a.hash(), 0) + fragment_reference(b.hash(), 5)));
       },
       kPrefix + "fragment leaves overlap"},
      {"references of 41 bytes",
       [](ContentStore& s) { return s.put(fragmented(1, std::string(41, 'r'))); },
       kPrefix + "fragmented payload is not a list of references"},
      {"empty list of references", [](ContentStore& s) { return s.put(fragmented(0, "")); },
       kPrefix + "fragmented payload is not a list of references"},
      {"LZ4 and zstd bits", [](ContentStore& s) { return s.put({10, 1, "x", {}}); },
       kPrefix + "fragment has incompatible compression flags"},
      {"LZ4", [](ContentStore& s) { return s.put({2, 1, "x", {}}); },
       kPrefix + "encountered LZ4-compressed content, which this client cannot decode"},
      {"Oodle", [](ContentStore& s) { return s.put({4, 1, "x", {}}); },
       kPrefix + "encountered Oodle-compressed content, which this client cannot decode"},
      {"unknown compression 16", [](ContentStore& s) { return s.put({16, 1, "x", {}}); },
       kPrefix + "encountered an unknown-compressed content, which this client cannot decode"},
      {"unknown compression 128 beside unread high bits", [](ContentStore& s) { return s.put({0xFF80, 1, "x", {}}); },
       kPrefix + "encountered an unknown-compressed content, which this client cannot decode"},
      {"zstd shorter than declared",
       [](ContentStore& s) { return s.put({testing::kFlagZstd, 6, testing::zstd_compress("abc"), {}}); },
       kPrefix + "Zstd decompression failed"},
      {"zstd longer than declared",
       [](ContentStore& s) { return s.put({testing::kFlagZstd, 2, testing::zstd_compress("abc"), {}}); },
       kPrefix + "Zstd decompression failed"},
      {"zstd garbage", [](ContentStore& s) { return s.put({testing::kFlagZstd, 3, "not zstd", {}}); },
       kPrefix + "Zstd decompression failed"},
      {"raw leaf of another length than declared", [](ContentStore& s) { return s.put({0, 4, "abc", {}}); },
       kPrefix + "leaf payload has an invalid content size"},
      {"payload length differs from size_payload", [](ContentStore& s) { return s.put({0, 3, "abc", 4}); },
       kPrefix + "storage payload length does not match fragment metadata"},
      {"child extends beyond the root",
       [](ContentStore& s) {
         auto a = s.put(raw("01234"));
         // The 5-byte leaf at offset 8 would end at 13, past the root's 10 bytes.
         return s.put(fragmented(10, fragment_reference(a.hash(), 8)));
       },
       kPrefix + "fragment extends beyond root content"},
      {"child offset plus size overflows",
       [](ContentStore& s) {
         auto a = s.put(raw("01"));
         // kMax + 2 wraps past zero, which must be reported rather than taken as a small end.
         return s.put(fragmented(10, fragment_reference(a.hash(), kMax)));
       },
       kPrefix + "fragment offset overflows"},
      {"reference offset overflows",
       [](ContentStore& s) {
         auto deep = s.put(raw("x"));
         auto middle = s.put(fragmented(0, fragment_reference(deep.hash(), kMax)));
         // The middle node sits at offset 5 and refers onward at kMax. Composing the offsets, 5 +
         // kMax, wraps, and this is reported separately from a child's own offset-plus-size
         // overflow.
         return s.put(fragmented(10, fragment_reference(middle.hash(), 5)));
       },
       kPrefix + "fragment reference offset overflows"},
      {"missing child", [](ContentStore& s) { return s.put(fragmented(1, fragment_reference("nothing", 0))); },
       "ref not found: 'StorageGet: object not found'"},
      {"declared size beyond any memory", [](ContentStore& s) { return s.put({0, kMax, "x", {}}); },
       kPrefix + "root content of 18446744073709551615 bytes cannot be allocated"},
      {"declared size of 2^62", [](ContentStore& s) { return s.put({0, 1ull << 62, "x", {}}); },
       kPrefix + "root content of 4611686018427387904 bytes cannot be allocated"},
  };
  for (const TreeCase& c : cases) {
    // Names the failing case in any assertion message, since all cases share one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_tree(c.build).outcome, c.outcome);
  }
}

TEST(ReadStorageContent, WalksDepthFirstFromTheLastReferenceWithTheRootsContext) {
  std::string first, second, root;
  Read read = read_tree([&](ContentStore& s) {
    first = hash_of(s.put(raw("0123456789")));
    second = hash_of(s.put(raw("abcdefghij")));
    root = hash_of(s.put(fragmented(20, fragment_reference(first, 0) + fragment_reference(second, 10))));
    // The root node is stored once to learn its hash, then placed at that hash, and that address
    // is the one read.
    return s.put_at(root, fragmented(20, fragment_reference(first, 0) + fragment_reference(second, 10)));
  });
  EXPECT_EQ(read.outcome, "0123456789abcdefghij");
  // The root comes first, then the second reference before the first: the walk takes the last
  // reference first, depth first.
  EXPECT_EQ(read.fetched, (std::vector<std::string>{root, second, first}));
  // Children are fetched with the root's context, not with any context of their own.
  EXPECT_EQ(read.contexts, (std::vector<std::string>{"ctx", "ctx", "ctx"}));
}

TEST(ReadStorageContent, ANodeReachedTwiceIsFetchedTwice) {
  Read read = read_tree([](ContentStore& s) {
    auto leaf = s.put(raw("ab"));
    // The same leaf is placed at offsets 0 and 2 to make "abab".
    return s.put(fragmented(4, fragment_reference(leaf.hash(), 0) + fragment_reference(leaf.hash(), 2)));
  });
  EXPECT_EQ(read.outcome, "abab");
  // One fetch for the root and one for each reference to the leaf: fetched nodes are not reused.
  EXPECT_EQ(read.fetched.size(), 3u);
}

TEST(ReadStorageContent, ASelfReferenceStopsAtTheNodeLimit) {
  // A fragmented node that refers to itself is the answer to every call: built once and
  // served 100,000 times, by a server that drives all calls from one thread.
  const std::string hash(32, 's');
  // The node is fragmented, declares 1 byte of content, and refers to its own hash at offset 0, so
  // every fetch leads to another fetch of itself.
  mird::storage::v1::GetResponse node;
  node.mutable_fragment()->set_flags(testing::kFlagFragmented);
  node.mutable_fragment()->set_size_content(1);
  node.set_payload(fragment_reference(hash, 0));
  // The payload size is set from the serialized reference, so only the loop can fail, not the
  // metadata check.
  node.mutable_fragment()->set_size_payload(static_cast<uint32_t>(node.payload().size()));
  testing::RepeatingGrpcServer server(node.SerializeAsString());
  mird::model::v1::Address root;
  root.set_hash(hash);
  root.set_context("ctx");
  auto content = testing::client_for(server.endpoint()).read_storage_content(root);
  ASSERT_FALSE(content.ok());
  EXPECT_EQ(content.error().message(), kPrefix + "fragment tree exceeds 100,000 nodes");
  const std::vector<std::string> requests = server.requests();
  // The walk stops at exactly 100,000 fetches, the limit the message names.
  EXPECT_EQ(requests.size(), 100'000u);
  size_t of_the_node = 0;
  for (const std::string& request : requests) {
    mird::model::v1::Address asked;
    // Counts the requests that parse, name the self hash and keep the root's context.
    of_the_node += asked.ParseFromString(request) && asked.hash() == hash && asked.context() == "ctx";
  }
  EXPECT_EQ(of_the_node, requests.size());
}

TEST(ReadStorageContent, AnswerShapesOfTheStorageService) {
  StandinData data{{}, ContentStore("ctx")};
  // `root` only gives the client an address to ask for. Each reply comes from the script set in
  // the loop.
  auto root = data.store.put(raw("payload"));
  mird::storage::v1::GetResponse response;
  response.mutable_fragment()->set_size_payload(7);
  response.mutable_fragment()->set_size_content(7);
  // Declared payload and content sizes both match the seven-byte "payload", so this reply reads
  // cleanly.
  response.set_payload("payload");
  const std::string good = response.SerializeAsString();
  // Has a payload but no fragment metadata, which must be refused rather than read as a raw leaf.
  mird::storage::v1::GetResponse bare;
  bare.set_payload("payload");

  struct ShapeCase {
    const char* name;
    ScriptedReply reply;
    std::string outcome;
  };
  const ShapeCase cases[] = {
      {"one message", {{good}, {}}, "payload"},
      {"no message", {{}, {}}, kPrefix + "storage returned no response"},
      {"two messages", {{good, good}, {}}, kPrefix + "storage returned multiple responses for one address"},
      {"a message then a failed status", {{good}, {grpc_code::kDataLoss, "torn"}},
       "gRPC error: StorageGet (Unrecoverable data loss or corruption): torn"},
      {"NotFound", {{}, {grpc_code::kNotFound, "no such object"}}, "ref not found: 'StorageGet: no such object'"},
      {"Unauthenticated", {{}, {grpc_code::kUnauthenticated, "token?"}}, "permission denied: StorageGet: token?"},
      {"no fragment metadata", {{bare.SerializeAsString()}, {}},
       kPrefix + "storage response is missing fragment metadata"},
      {"undecodable", {{std::string("\x12\x01", 2)}, {}},
       "gRPC error: StorageGet (Internal error): failed to decode Protobuf message: GetResponse.fragment: buffer "
       "underflow"},
  };
  GrpcStandin standin(std::move(data));
  MirdGrpcClient client = testing::client_for(standin);
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the Get reply for the next call. The same client and standin are reused across
    // cases.
    standin.script("Get", c.reply);
    auto content = client.read_storage_content(root);
    EXPECT_EQ(content.ok() ? std::string(content->view()) : content.error().message(), c.outcome);
  }
}

}  // namespace
}  // namespace tev
