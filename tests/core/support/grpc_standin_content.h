#ifndef TEV_TESTS_SUPPORT_GRPC_STANDIN_CONTENT_H
#define TEV_TESTS_SUPPORT_GRPC_STANDIN_CONTENT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mird/model/v1/model.pb.h"

namespace tev::testing {

// Fragment flags as the storage service sends them.
inline constexpr uint32_t kFlagFragmented = 1;
inline constexpr uint32_t kFlagLz4 = 2;
inline constexpr uint32_t kFlagOodle = 4;
inline constexpr uint32_t kFlagZstd = 8;

// One stored node exactly as the storage service answers it.
struct StoredNode {
  uint32_t flags = 0;
  uint64_t size_content = 0;
  std::string payload;
  // The `size_payload` sent; the payload's length when absent.
  std::optional<uint32_t> size_payload;
};

// How content is cut into nodes.
struct StorageLayout {
  enum class Kind { Raw, Zstd, LegacyZstd, Fragmented };
  Kind kind = Kind::Raw;
  // Fragmented: content bytes per leaf, references per fragmented node (0: all leaves
  // under one root), and whether leaves are zstd frames.
  uint64_t leaf_size = 1 << 20;
  uint64_t fanout = 0;
  bool zstd_leaves = false;
  int level = 3;
};

std::string zstd_compress(std::string_view content, int level = 3);
// A zstd v0.7 legacy frame holding `content` in raw blocks.
std::string legacy_zstd_frame(std::string_view content);
// One 40-byte reference record: 32 hash bytes, then the offset little-endian.
std::string fragment_reference(std::string_view hash, uint64_t offset);

// The storage service's objects by hash. Every address shares one context.
class ContentStore {
 public:
  explicit ContentStore(std::string context = "standin-context") : context_(std::move(context)) {}

  const std::string& context() const { return context_; }
  // Stores `node` under the BLAKE3 hash of its fields.
  mird::model::v1::Address put(StoredNode node);
  // Stores `node` under a hash of the caller's choice (for trees that refer to themselves).
  mird::model::v1::Address put_at(std::string hash, StoredNode node);
  // Stores `content` in the given shape and returns the root's address. Throws
  // std::runtime_error when a node of that shape could not be served: a Mird server
  // answers each storage call in one message of at most 4 MiB.
  mird::model::v1::Address store(std::string_view content, const StorageLayout& layout);
  const StoredNode* find(std::string_view hash) const;

 private:
  mird::model::v1::Address address_of(std::string hash) const;
  mird::model::v1::Address put_servable(StoredNode node);
  std::string context_;
  std::map<std::string, StoredNode, std::less<>> nodes_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GRPC_STANDIN_CONTENT_H
