#ifndef TEV_CORE_FRAGMENT_READER_H
#define TEV_CORE_FRAGMENT_READER_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/grpc_client.h"
#include "core/owned_bytes.h"

namespace tev {

// Stored content is a tree of fragments: a node's payload is either its content (a
// leaf, possibly compressed) or a list of 40-byte references to children placed at
// offsets of its content. Every check below guards the reader against a server whose
// lengths, offsets and flags disagree.

// The most nodes one read takes from its pending stack, the root included.
inline constexpr uint64_t kMaxFragmentNodes = 100'000;

// TevError::Grpc "StorageGet (invalid Mird fragment): {message}".
TevError storage_protocol_error(std::string_view message);

struct StorageFragment {
  mird::model::v1::Fragment fragment;
  std::string payload;
};

// One node, by one call of the storage service that must answer exactly one message.
TevResult<StorageFragment> read_storage_fragment(const MirdGrpcClient& client, const mird::model::v1::Address& address);

struct FragmentReference {
  std::array<uint8_t, 32> hash;
  uint64_t offset;
};

// The references of a fragmented node's payload, whose length is a non-zero multiple of 40.
std::vector<FragmentReference> decode_fragment_references(std::string_view payload);

// Walks the tree depth first from `root`, one fetch per node, placing each leaf at its
// offset of one buffer sized by the root, and proves that the leaves cover it once.
TevResult<OwnedBytes> read_storage_content(const MirdGrpcClient& client, mird::model::v1::Address root);

}  // namespace tev

#endif  // TEV_CORE_FRAGMENT_READER_H
