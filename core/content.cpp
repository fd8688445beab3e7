/*
 * Wraps the BLAKE3 C library in a hasher whose state sits behind a pointer, and builds content
 * hashes as "blake3:" followed by lower-case hex of the 32-byte digest. parse checks only the
 * prefix, the length and the hex digits, and keeps the text as given. verify compares texts byte
 * for byte, so a parsed upper-case hash reports a mismatch even for matching content.
 */
#include "core/content.h"

#include <blake3.h>

#include "core/hex.h"

namespace tev {

struct Blake3Hasher::State {
  blake3_hasher hasher;
};

// The state is heap-allocated, which keeps blake3.h out of the header.
Blake3Hasher::Blake3Hasher() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->hasher); }
Blake3Hasher::~Blake3Hasher() = default;

void Blake3Hasher::update(const void* data, size_t size) { blake3_hasher_update(&state_->hasher, data, size); }

// const because finalizing reads the hasher state without consuming it.
std::array<uint8_t, 32> Blake3Hasher::finalize() const {
  std::array<uint8_t, 32> digest;
  blake3_hasher_finalize(&state_->hasher, digest.data(), digest.size());
  return digest;
}

std::string lower_hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each byte fills two slots, high nibble first. For example, byte 0x3F becomes "3f".
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

ContentHash ContentHash::from_digest(const std::array<uint8_t, 32>& digest) {
  return ContentHash(std::string(kPrefix) + lower_hex(digest.data(), digest.size()));
}

ContentHash ContentHash::from_bytes(const void* data, size_t size) {
  Blake3Hasher hasher;
  hasher.update(data, size);
  return from_digest(hasher.finalize());
}

namespace {

bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

TevResult<ContentHash> ContentHash::parse(std::string_view text) {
  if (!text.starts_with(kPrefix)) {
    return fail(TevError::other("content hash must start with 'blake3:', got '" + std::string(text) + "'"));
  }
  // "blake3:" followed by 63 digits fails here with "got 63".
  std::string_view digits = text.substr(kPrefix.size());
  if (digits.size() != 64) {
    return fail(TevError::other("BLAKE3 hex digest must be 64 chars, got " + std::to_string(digits.size())));
  }
  for (size_t i = 0; i < digits.size(); ++i) {
    auto byte = static_cast<unsigned char>(digits[i]);
    if (!is_hex_digit(byte)) {
      return fail(TevError::other("invalid hex in content hash: Invalid character " + debug_char(byte) +
                                  " at position " + std::to_string(i)));
    }
  }
  // The text is stored unchanged, mixed case included.
  return ContentHash(std::string(text));
}

TevResult<void> ContentHash::verify(std::string_view bytes) const {
  ContentHash actual = from_bytes(bytes);
  // Compared as text, so case matters.
  if (actual.text_ == text_) return {};
  return fail(TevError::content_hash_mismatch(text_, actual.text_));
}

}  // namespace tev
