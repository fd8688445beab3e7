#ifndef TEV_CORE_JSON_BYTES_H
#define TEV_CORE_JSON_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Strings in JSON text are mostly plain bytes that the reader and the writer copy as they
// are; these tests pass over them eight bytes at a time.
namespace tev::json {

// Whether any byte of `word` is a control character (below 0x20), '"' or '\\'.
inline bool has_special_byte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto zero_byte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// The index of the first byte at or after `from` that is special or not ASCII, or an
// index within the last seven bytes of the text where the eight-byte steps stop.
inline size_t skip_plain_ascii(const unsigned char* data, size_t size, size_t from) {
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  while (from + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, data + from, sizeof word);
    if ((word & kHighs) != 0 || has_special_byte(word)) break;
    from += 8;
  }
  return from;
}

}  // namespace tev::json

#endif  // TEV_CORE_JSON_BYTES_H
