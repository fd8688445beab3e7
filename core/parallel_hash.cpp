#include "core/parallel_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

extern "C" {
#include <blake3_impl.h>
}

namespace tev {
namespace {

constexpr size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr size_t kCv = BLAKE3_OUT_LEN;
// Units of work handed to one thread at a time: enough to amortise the hand-over, small
// enough to balance threads that other work slows down.
constexpr size_t kChunksPerTask = 512;
constexpr size_t kParentsPerTask = 4096;

// Chaining values of the whole chunks [first, last) into cvs[first..last).
void hash_chunks(const uint8_t* data, size_t first, size_t last, uint8_t* cvs) {
  std::array<const uint8_t*, kChunksPerTask> inputs;
  for (size_t i = first; i < last; ++i) inputs[i - first] = data + i * kChunk;
  blake3_hash_many(inputs.data(), last - first, kChunk / BLAKE3_BLOCK_LEN, IV, first, true, 0, CHUNK_START,
                   CHUNK_END, cvs + first * kCv);
}

// The chaining value of the final, partial chunk (never the root: there are chunks before it).
void hash_partial_chunk(const uint8_t* chunk, size_t length, uint64_t index, uint8_t* cv_out) {
  uint32_t cv[8];
  std::memcpy(cv, IV, sizeof cv);
  size_t blocks = (length + BLAKE3_BLOCK_LEN - 1) / BLAKE3_BLOCK_LEN;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t block[BLAKE3_BLOCK_LEN] = {};
    size_t block_length = std::min<size_t>(BLAKE3_BLOCK_LEN, length - b * BLAKE3_BLOCK_LEN);
    std::memcpy(block, chunk + b * BLAKE3_BLOCK_LEN, block_length);
    uint8_t flags = (b == 0 ? CHUNK_START : 0) | (b + 1 == blocks ? CHUNK_END : 0);
    blake3_compress_in_place(cv, block, static_cast<uint8_t>(block_length), index, flags);
  }
  store_cv_words(cv_out, cv);
}

// Parents of the pairs [first, last) of `level` into `next`.
void hash_parents(const uint8_t* level, size_t first, size_t last, uint8_t* next) {
  std::array<const uint8_t*, kParentsPerTask> inputs;
  for (size_t i = first; i < last; ++i) inputs[i - first] = level + i * 2 * kCv;
  blake3_hash_many(inputs.data(), last - first, 1, IV, 0, false, PARENT, 0, 0, next + first * kCv);
}

size_t task_count(size_t items, size_t per_task) { return (items + per_task - 1) / per_task; }

}  // namespace

ContentHash parallel_content_hash(std::span<const uint8_t> data, runtime::Runtime& runtime, size_t min_parallel) {
  // A single chunk is the root itself; the library's own path covers it.
  if (data.size() < std::max(min_parallel, kChunk + 1)) return ContentHash::from_bytes(data.data(), data.size());

  size_t whole = data.size() / kChunk;
  size_t tail = data.size() % kChunk;
  size_t nodes = whole + (tail != 0 ? 1 : 0);
  std::vector<uint8_t> level(nodes * kCv);
  runtime.for_each_task(task_count(whole, kChunksPerTask), [&](size_t task) {
    size_t first = task * kChunksPerTask;
    hash_chunks(data.data(), first, std::min(whole, first + kChunksPerTask), level.data());
  });
  if (tail != 0) hash_partial_chunk(data.data() + whole * kChunk, tail, whole, level.data() + whole * kCv);

  // Level by level, adjacent nodes pair from the left and an odd last node moves up as
  // it is: the same left-filled tree that BLAKE3 defines by splitting at powers of two.
  std::vector<uint8_t> next(nodes / 2 * kCv + kCv);
  while (nodes > 2) {
    size_t pairs = nodes / 2;
    runtime.for_each_task(task_count(pairs, kParentsPerTask), [&](size_t task) {
      size_t first = task * kParentsPerTask;
      hash_parents(level.data(), first, std::min(pairs, first + kParentsPerTask), next.data());
    });
    if (nodes % 2 != 0) std::memcpy(next.data() + pairs * kCv, level.data() + (nodes - 1) * kCv, kCv);
    nodes = pairs + nodes % 2;
    std::swap(level, next);
  }
  uint32_t root[8];
  std::memcpy(root, IV, sizeof root);
  blake3_compress_in_place(root, level.data(), BLAKE3_BLOCK_LEN, 0, PARENT | ROOT);
  std::array<uint8_t, 32> digest;
  store_cv_words(digest.data(), root);
  return ContentHash::from_digest(digest);
}

ContentHash content_hash_on_current_runtime(std::span<const uint8_t> data) {
  runtime::Runtime* runtime = runtime::current();
  if (runtime == nullptr) return ContentHash::from_bytes(data.data(), data.size());
  return parallel_content_hash(data, *runtime);
}

}  // namespace tev
