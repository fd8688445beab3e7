/*
 * Decodes, checks, repairs and encodes UTF-8 text, and trims Unicode white space from its ends.
 * valid_sequence_length is the one strict decoder, and decode_utf8, is_valid_utf8 and lossy_utf8
 * all build on it. utf8_prefix measures how much of a rejected sequence still looked well-formed,
 * so that lossy_utf8 can replace it with a single U+FFFD. trim_unicode_whitespace walks inward
 * from both ends with decode_utf8 and is_unicode_whitespace. append_utf8 is defined here and
 * instantiated only for std::string and ResultText.
 */
#include "core/text.h"

#include "core/result_text.h"

namespace tev::text {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Returns the length of a valid UTF-8 sequence at s[pos], or 0.
size_t valid_sequence_length(std::string_view s, size_t pos, char32_t* out) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Callers must pass pos < s.size(), because the lead byte is read without a bounds check.
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  size_t length;
  char32_t c;
  char32_t minimum;
  // C0 and C1 could only lead overlong two-byte forms, and F5 and above could only lead values
  // past U+10FFFF, so all of them fall to the final else.
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; c = lead & 0x1F; minimum = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; c = lead & 0x0F; minimum = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; c = lead & 0x07; minimum = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the text is rejected rather than read past the end.
  if (pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    // Each continuation byte must have the form 10xxxxxx and adds six bits to the code point.
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80 decodes to
  // 0, which is below the 0x800 minimum for three bytes, so it fails.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return length;
}

}  // namespace

char32_t decode_utf8(std::string_view s, size_t& pos) {
  char32_t c;
  size_t length = valid_sequence_length(s, pos, &c);
  if (length == 0) {
    // Advancing one byte guarantees progress, and the following bytes are decoded afresh, so one
    // broken sequence can give several U+FFFD.
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return c;
}

template <class Text>
void append_utf8(Text& out, char32_t c) {
  // Picks the shortest form by range. U+FFFD, for instance, goes out as EF BF BD.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    char32_t c = decode_utf8(s, next);
    // An invalid byte decodes to U+FFFD, which is not white space, so the forward scan stops at
    // it.
    if (!is_unicode_whitespace(c)) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t next = start;
    char32_t c = decode_utf8(s, next);
    // If the bytes from start do not decode to one sequence ending exactly at end, the tail is
    // invalid and is kept. For a trailing U+3000 (E3 80 80), start steps back two bytes, three
    // bytes decode, and end moves to the E3.
    if (next != end || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    char32_t c;
    size_t length = valid_sequence_length(s, pos, &c);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

Utf8Prefix utf8_prefix(std::string_view s, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(pos);
  Utf8Prefix prefix;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    prefix.length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    prefix.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    prefix.length = 3;
    // The second byte's range is narrowed where the lead alone would allow bad values: after E0 to
    // shut out overlong forms, after ED to shut out surrogates, and after F0 and F4 to shut out
    // overlongs and values past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    prefix.length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return prefix;
  }
  // fitting counts the lead itself, so it is at least 1 whenever length is set.
  prefix.fitting = 1;
  while (prefix.fitting < prefix.length && pos + prefix.fitting < s.size()) {
    unsigned char b = byte(pos + prefix.fitting);
    if (prefix.fitting == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
    ++prefix.fitting;
  }
  return prefix;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t c;
    size_t length = valid_sequence_length(bytes, pos, &c);
    if (length == 0) {
      // The bytes that could still have begun a valid sequence share one U+FFFD.
      Utf8Prefix prefix = utf8_prefix(bytes, pos);
      append_utf8(out, 0xFFFD);
      // For E2 82 41, length is 3 and fitting is 2, so E2 82 become one U+FFFD and scanning
      // resumes at 41. A byte that can lead nothing advances one. Either way pos always moves
      // forward.
      pos += prefix.length == 0 ? 1 : prefix.fitting;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

// Only these two text types can use append_utf8 from other files, because its body lives here.
template void append_utf8(std::string&, char32_t);
template void append_utf8(ResultText&, char32_t);

}  // namespace tev::text
