#ifndef TEV_CORE_JSON_BYTES_H
#define TEV_CORE_JSON_BYTES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Strings in JSON text are mostly plain bytes that the reader and the writer copy as they
// are; these tests pass over them eight bytes at a time.
namespace tev::json {

// The bytes of `word` that are a control character (below 0x20), '"' or '\\', each marked
// by its high bit. A borrow may also mark a more significant byte than a marked one, never
// a less significant one, so the least significant mark is exact.
inline uint64_t special_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto zero_byte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return control | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'));
}

// The length of the valid UTF-8 sequence (2 to 4 bytes) at p, or 0.
inline size_t utf8_sequence(const unsigned char* p, size_t available) {
  auto cont = [&](size_t i) { return i < available && (p[i] & 0xC0) == 0x80; };
  unsigned c = p[0];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Eight bytes with the first in memory as the least significant, so that the first
// marked byte of a word is its least significant mark.
inline uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The index of the first byte at or after `from` that is special, or has a bit of `also`
// set (in every byte of the mask), when it is found in eight-byte steps, or else an index
// within the last seven bytes of the text, where the steps stop.
inline size_t skip_words(const unsigned char* data, size_t size, size_t from, uint64_t also) {
  while (from + 8 <= size) {
    const uint64_t word = load_word(data + from);
    if (uint64_t stop = (word & also) | special_bytes(word); stop != 0)
      return from + static_cast<size_t>(std::countr_zero(stop)) / 8;
    from += 8;
  }
  return from;
}

// Stops at special bytes and at bytes that are not ASCII, for readers that check UTF-8.
inline size_t skip_plain_ascii(const unsigned char* data, size_t size, size_t from) {
  return skip_words(data, size, from, 0x8080808080808080ULL);
}

// Stops at special bytes only, for writers that copy any other byte as it is.
inline size_t skip_unescaped(const unsigned char* data, size_t size, size_t from) {
  return skip_words(data, size, from, 0);
}

}  // namespace tev::json

#endif  // TEV_CORE_JSON_BYTES_H
