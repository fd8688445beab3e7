#ifndef TEV_CORE_CONTENT_H
#define TEV_CORE_CONTENT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tev {

// Incremental BLAKE3 (default mode, 32-byte output), so large content is hashed as it streams.
class Blake3Hasher {
 public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(const Blake3Hasher&) = delete;
  Blake3Hasher& operator=(const Blake3Hasher&) = delete;

  void update(const void* data, size_t size);
  std::array<uint8_t, 32> finalize() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string lower_hex(const uint8_t* bytes, size_t size);

// "blake3:" and 64 hexadecimal digits. Computed hashes are lower case; a parsed hash
// keeps its text unchanged.
class ContentHash {
 public:
  static constexpr std::string_view kPrefix = "blake3:";

  static ContentHash from_bytes(const void* data, size_t size);
  static ContentHash from_bytes(std::string_view bytes) { return from_bytes(bytes.data(), bytes.size()); }
  static ContentHash from_str_content(std::string_view text) { return from_bytes(text); }
  static ContentHash from_digest(const std::array<uint8_t, 32>& digest);
  static TevResult<ContentHash> parse(std::string_view text);

  const std::string& text() const { return text_; }
  std::string_view hex_digest() const { return std::string_view(text_).substr(kPrefix.size()); }
  TevResult<void> verify(std::string_view bytes) const;
  bool operator==(const ContentHash&) const = default;

 private:
  explicit ContentHash(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tev

#endif  // TEV_CORE_CONTENT_H
