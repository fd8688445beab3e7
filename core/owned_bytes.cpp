/*
 * Allocates zero-filled buffers with calloc.
 */
#include "core/owned_bytes.h"

#include <limits>

namespace tev {

std::optional<OwnedBytes> OwnedBytes::zeroed(uint64_t size) {
  OwnedBytes bytes;
  // A zero size gives an empty buffer with a null pointer, not nullopt.
  if (size == 0) return bytes;
  // A size beyond ptrdiff_t's range is refused before calloc is asked.
  if (size > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) return std::nullopt;
  void* memory = std::calloc(static_cast<size_t>(size), 1);
  if (memory == nullptr) return std::nullopt;
  bytes.data_.reset(static_cast<uint8_t*>(memory));
  bytes.size_ = static_cast<size_t>(size);
  return bytes;
}

}  // namespace tev
