#include "core/fragment_reader.h"

#include <zstd.h>

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/c_bytes.h"
#include "core/leaf_ranges.h"

namespace tev {
namespace {

namespace model = mird::model::v1;

constexpr uint32_t kFragmentedFlag = 1;
constexpr uint32_t kCompressionMask = 0xFE;
constexpr uint32_t kLz4 = 2;
constexpr uint32_t kOodle = 4;
constexpr uint32_t kZstd = 8;
constexpr size_t kReferenceSize = 40;

struct ZstdContextFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using ZstdContext = std::unique_ptr<ZSTD_DCtx, ZstdContextFree>;

// A leaf's decoded content: raw payload bytes still to be placed, or bytes that
// zstd has already written to their place.
struct DecodedLeaf {
  uint64_t length;
  std::optional<std::string_view> raw;
};

// `destination` has room for exactly `size_content` bytes: the leaf's own slice of
// the content, which the caller has checked lies inside it.
TevResult<DecodedLeaf> decode_fragment_payload(const model::Fragment& fragment, std::string_view payload,
                                               ZstdContext& zstd, uint8_t* destination) {
  uint32_t compression = fragment.flags() & kCompressionMask;
  if (compression == 0) return DecodedLeaf{payload.size(), payload};
  if (std::popcount(compression) > 1) return fail(storage_protocol_error("fragment has incompatible compression flags"));
  if (compression == kZstd) {
    // zstd makes its context only from memory it allocates.
    if (!zstd) zstd.reset(ZSTD_createDCtx());
    if (!zstd) throw std::bad_alloc();
    // Empty content has no buffer: zstd still gets a valid place to write nothing to.
    uint8_t nothing = 0;
    uint8_t* out = destination != nullptr ? destination : &nothing;
    size_t decoded = ZSTD_decompressDCtx(zstd.get(), out, fragment.size_content(), c_bytes(payload), payload.size());
    if (ZSTD_isError(decoded) || decoded != fragment.size_content()) {
      return fail(storage_protocol_error("Zstd decompression failed"));
    }
    return DecodedLeaf{decoded, std::nullopt};
  }
  const char* name = compression == kLz4 ? "LZ4" : compression == kOodle ? "Oodle" : "an unknown";
  return fail(storage_protocol_error(std::string("encountered ") + name +
                                     "-compressed content, which this client cannot decode"));
}

struct PendingNode {
  std::string hash;
  uint64_t offset;
};

}  // namespace

TevError storage_protocol_error(std::string_view message) {
  return TevError::grpc("StorageGet (invalid Mird fragment): " + std::string(message));
}

TevResult<StorageFragment> read_storage_fragment(const MirdGrpcClient& client, const model::Address& address) {
  auto stream = client.make_thin_client().get(address);
  auto first = stream.next();
  if (!first.ok()) return fail(map_grpc_status("StorageGet", std::move(first).error()));
  if (!*first) return fail(storage_protocol_error("storage returned no response"));
  auto second = stream.next();
  if (!second.ok()) return fail(map_grpc_status("StorageGet", std::move(second).error()));
  if (*second) return fail(storage_protocol_error("storage returned multiple responses for one address"));
  mird::storage::v1::GetResponse& response = **first;
  if (!response.has_fragment()) return fail(storage_protocol_error("storage response is missing fragment metadata"));
  if (response.payload().size() != response.fragment().size_payload()) {
    return fail(storage_protocol_error("storage payload length does not match fragment metadata"));
  }
  return StorageFragment{std::move(*response.mutable_fragment()), std::move(*response.mutable_payload())};
}

std::vector<FragmentReference> decode_fragment_references(std::string_view payload) {
  std::vector<FragmentReference> references(payload.size() / kReferenceSize);
  for (size_t i = 0; i < references.size(); ++i) {
    const char* record = payload.data() + i * kReferenceSize;
    std::memcpy(references[i].hash.data(), record, 32);
    uint64_t offset = 0;
    for (int byte = 7; byte >= 0; --byte) offset = offset << 8 | static_cast<uint8_t>(record[32 + byte]);
    references[i].offset = offset;
  }
  return references;
}

TevResult<OwnedBytes> read_storage_content(const MirdGrpcClient& client, model::Address root) {
  // Every node of the tree shares the root's context; it is held once.
  model::Address request;
  *request.mutable_context() = std::move(*root.mutable_context());
  std::vector<PendingNode> pending{{std::move(*root.mutable_hash()), 0}};
  std::optional<OwnedBytes> content;
  LeafRanges leaves;
  ZstdContext zstd;
  uint64_t taken = 0;

  while (!pending.empty()) {
    PendingNode node = std::move(pending.back());
    pending.pop_back();
    if (++taken > kMaxFragmentNodes) return fail(storage_protocol_error("fragment tree exceeds 100,000 nodes"));
    *request.mutable_hash() = std::move(node.hash);
    TEV_ASSIGN_OR_RETURN(StorageFragment fetched, read_storage_fragment(client, request));
    const model::Fragment& fragment = fetched.fragment;

    if (!content) {
      // The root's size is not trusted to be small: it reserves address space only,
      // and a size that cannot be had fails the read instead of the process.
      content = OwnedBytes::zeroed(fragment.size_content());
      if (!content) {
        return fail(storage_protocol_error("root content of " + std::to_string(fragment.size_content()) +
                                           " bytes cannot be allocated"));
      }
    }
    uint64_t node_end = 0;
    if (__builtin_add_overflow(node.offset, fragment.size_content(), &node_end)) {
      return fail(storage_protocol_error("fragment offset overflows"));
    }
    if (node_end > content->size()) return fail(storage_protocol_error("fragment extends beyond root content"));

    if (fragment.flags() & kFragmentedFlag) {
      if (fetched.payload.empty() || fetched.payload.size() % kReferenceSize != 0) {
        return fail(storage_protocol_error("fragmented payload is not a list of references"));
      }
      for (const FragmentReference& reference : decode_fragment_references(fetched.payload)) {
        uint64_t child_offset = 0;
        if (__builtin_add_overflow(node.offset, reference.offset, &child_offset)) {
          return fail(storage_protocol_error("fragment reference offset overflows"));
        }
        pending.push_back({std::string(reinterpret_cast<const char*>(reference.hash.data()), reference.hash.size()),
                           child_offset});
      }
      // Nodes deeper in the stack than the remaining budget can never be taken: the
      // limit is reached first. Dropping them keeps the stack bounded without
      // changing where or how the walk ends.
      uint64_t reachable = kMaxFragmentNodes - taken + 1;
      if (pending.size() > reachable) pending.erase(pending.begin(), pending.end() - static_cast<ptrdiff_t>(reachable));
      continue;
    }

    uint8_t* slice = content->data() + node.offset;
    TEV_ASSIGN_OR_RETURN(DecodedLeaf leaf, decode_fragment_payload(fragment, fetched.payload, zstd, slice));
    uint64_t leaf_end = 0;
    if (__builtin_add_overflow(node.offset, leaf.length, &leaf_end)) {
      return fail(storage_protocol_error("fragment payload offset overflows"));
    }
    if (leaf_end > content->size() || leaf.length != fragment.size_content()) {
      return fail(storage_protocol_error("leaf payload has an invalid content size"));
    }
    if (leaves.overlaps(node.offset, leaf_end)) return fail(storage_protocol_error("fragment leaves overlap"));
    if (leaf.raw && !leaf.raw->empty()) std::memcpy(slice, leaf.raw->data(), leaf.raw->size());
    leaves.add(node.offset, leaf_end);
  }

  if (!leaves.cover(content->size())) return fail(storage_protocol_error("fragment leaves do not cover root content"));
  return std::move(*content);
}

}  // namespace tev
