#ifndef TEV_CORE_PARALLEL_HASH_H
#define TEV_CORE_PARALLEL_HASH_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/content.h"
#include "core/runtime.h"

namespace tev {

// The BLAKE3 content hash of `data`, the same as ContentHash::from_bytes, computed with
// the runtime's workers and the calling thread together. BLAKE3 hashes 1 KiB chunks
// independently and joins them in a binary tree, so large inputs split across threads.
// Inputs smaller than `min_parallel` bytes are hashed on the calling thread alone.
ContentHash parallel_content_hash(std::span<const uint8_t> data, runtime::Runtime& runtime,
                                  size_t min_parallel = size_t{1} << 20);

// With the runtime current on this thread, or on the calling thread alone without one.
ContentHash content_hash_on_current_runtime(std::span<const uint8_t> data);

}  // namespace tev

#endif  // TEV_CORE_PARALLEL_HASH_H
