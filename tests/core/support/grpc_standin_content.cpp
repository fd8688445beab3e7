/*
 * Builds the objects GrpcStandin's storage service serves: zstd frames, legacy frames made of raw
 * blocks, 40-byte fragment reference records, and a ContentStore mapping hashes to StoredNodes.
 * store cuts content according to a StorageLayout, either into one node or into leaves grouped
 * under fragmented nodes. Every node it writes goes through put_servable, which rejects a node
 * whose storage answer would exceed 4 MiB, and then through put, which keys the node by a BLAKE3
 * hash of its fields.
 */
#include "tests/core/support/grpc_standin_content.h"

#include <google/protobuf/io/coded_stream.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

#include "core/content.h"
#include "mird/storage/v1/storage.pb.h"

namespace tev::testing {
namespace {

// A v0.7 frame: magic, a header without dictionary or content size, a window of
// 128 KiB, raw blocks of at most 128 KiB each, and the end block.
constexpr uint32_t kLegacyV07Magic = 0xFD2FB527;
constexpr size_t kLegacyMaxBlock = 128 * 1024;
// The size limit that put_servable checks each node's answer against.
constexpr size_t kMaxMessageBytes = 4 * 1024 * 1024;

// Writes the lowest byte first.
void append_u32_le(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

}  // namespace

// The buffer starts at ZSTD_compressBound, the largest output compression can produce, then
// shrinks to the real size; a zstd error throws.
std::string zstd_compress(std::string_view content, int level) {
  std::string out(ZSTD_compressBound(content.size()), '\0');
  size_t size = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), level);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

std::string legacy_zstd_frame(std::string_view content) {
  std::string frame;
  append_u32_le(frame, kLegacyV07Magic);
  frame.push_back('\x00');
  frame.push_back('\x38');
  // One block per 128 KiB of content; empty content gets no block, only the end marker. Each
  // block's size fills three bytes, with its top three bits in the first byte: 200,000 bytes give
  // a block of 131,072 (bytes 0x42, 0x00, 0x00), then one of 68,928.
  for (size_t offset = 0; offset < content.size(); offset += kLegacyMaxBlock) {
    std::string_view block = content.substr(offset, kLegacyMaxBlock);
    frame.push_back(static_cast<char>(0x40 | (block.size() >> 16 & 0x07)));
    frame.push_back(static_cast<char>(block.size() >> 8 & 0xFF));
    frame.push_back(static_cast<char>(block.size() & 0xFF));
    frame.append(block);
  }
  frame.append("\xC0\x00\x00", 3);
  return frame;
}

// The hash is cut or zero-padded to 32 bytes. Example: offset 300 appends 0x2C, 0x01 and six zero
// bytes.
std::string fragment_reference(std::string_view hash, uint64_t offset) {
  std::string record(hash.substr(0, 32));
  record.resize(32, '\0');
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<char>(offset >> (8 * i) & 0xFF));
  return record;
}

mird::model::v1::Address ContentStore::address_of(std::string hash) const {
  mird::model::v1::Address address;
  address.set_hash(std::move(hash));
  address.set_context(context_);
  return address;
}

// The hash covers flags, size_content and payload but not size_payload, so nodes differing only in
// size_payload share a hash and the later replaces the earlier. Equal nodes are stored once.
mird::model::v1::Address ContentStore::put(StoredNode node) {
  Blake3Hasher hasher;
  std::string header = std::to_string(node.flags) + ":" + std::to_string(node.size_content) + ":";
  hasher.update(header.data(), header.size());
  hasher.update(node.payload.data(), node.payload.size());
  auto digest = hasher.finalize();
  return put_at(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()), std::move(node));
}

mird::model::v1::Address ContentStore::put_at(std::string hash, StoredNode node) {
  // insert_or_assign replaces any node already stored under this hash.
  nodes_.insert_or_assign(hash, std::move(node));
  return address_of(std::move(hash));
}

mird::model::v1::Address ContentStore::put_servable(StoredNode node) {
  // The storage service's answer for this node (its hash has 32 bytes), measured
  // without copying the payload.
  mird::storage::v1::GetResponse answer;
  *answer.mutable_address() = address_of(std::string(32, '\0'));
  answer.mutable_fragment()->set_flags(node.flags);
  answer.mutable_fragment()->set_size_payload(static_cast<uint32_t>(node.payload.size()));
  answer.mutable_fragment()->set_size_content(node.size_content);
  size_t size = answer.ByteSizeLong();
  // The payload field is counted by hand (one tag byte, its length varint and its bytes), and only
  // when it is not empty.
  if (!node.payload.empty()) {
    size += 1 + google::protobuf::io::CodedOutputStream::VarintSize64(node.payload.size()) + node.payload.size();
  }
  if (size > kMaxMessageBytes) {
    throw std::runtime_error("a stored node's answer of " + std::to_string(size) +
                             " bytes exceeds the 4 MiB message limit; store the content in smaller leaves");
  }
  return put(std::move(node));
}

const StoredNode* ContentStore::find(std::string_view hash) const {
  auto found = nodes_.find(hash);
  return found == nodes_.end() ? nullptr : &found->second;
}

// Raw, Zstd and LegacyZstd each store the whole content as one node.
mird::model::v1::Address ContentStore::store(std::string_view content, const StorageLayout& layout) {
  switch (layout.kind) {
    case StorageLayout::Kind::Raw:
      return put_servable({0, content.size(), std::string(content), std::nullopt});
    case StorageLayout::Kind::Zstd:
      return put_servable({kFlagZstd, content.size(), zstd_compress(content, layout.level), std::nullopt});
    case StorageLayout::Kind::LegacyZstd:
      return put_servable({kFlagZstd, content.size(), legacy_zstd_frame(content), std::nullopt});
    case StorageLayout::Kind::Fragmented:
      break;
  }
  struct Child {
    std::string hash;
    uint64_t start;
    uint64_t size;
  };
  std::vector<Child> level;
  // A leaf size of 0 becomes 1 so the loop advances.
  uint64_t leaf_size = layout.leaf_size == 0 ? 1 : layout.leaf_size;
  // The level.empty() test makes empty content still produce one empty leaf.
  for (uint64_t offset = 0; offset < content.size() || level.empty(); offset += leaf_size) {
    std::string_view piece = content.substr(offset, leaf_size);
    StoredNode leaf = layout.zstd_leaves
                          ? StoredNode{kFlagZstd, piece.size(), zstd_compress(piece, layout.level), std::nullopt}
                          : StoredNode{0, piece.size(), std::string(piece), std::nullopt};
    level.push_back({put_servable(std::move(leaf)).hash(), offset, piece.size()});
  }
  // Fragmented nodes group their children until one root holds the whole content.
  do {
    // A fanout below 2 puts every child under one node, so one pass ends the loop.
    size_t group = layout.fanout < 2 ? level.size() : static_cast<size_t>(layout.fanout);
    std::vector<Child> parents;
    for (size_t first = 0; first < level.size(); first += group) {
      std::string payload;
      uint64_t size = 0;
      for (size_t i = first; i < level.size() && i < first + group; ++i) {
        // Offsets are relative to the group's first child. Example: 10 bytes, leaf size 4, fanout
        // 2 give leaves at 0, 4 and 8. Their parents cover 0–7 (references at 0 and 4) and 8–9
        // (reference at 0). The root references the parents at 0 and 8, with size 10.
        payload += fragment_reference(level[i].hash, level[i].start - level[first].start);
        size += level[i].size;
      }
      parents.push_back(
          {put_servable({kFlagFragmented, size, std::move(payload), std::nullopt}).hash(), level[first].start, size});
    }
    level = std::move(parents);
  } while (level.size() > 1);
  return address_of(level.front().hash);
}

}  // namespace tev::testing
