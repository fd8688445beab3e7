#ifndef TEV_CORE_TEXT_H
#define TEV_CORE_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tev::text {

// True for the code points that Unicode gives the White_Space property.
bool is_unicode_whitespace(char32_t c);

// Removes Unicode White_Space from both ends of UTF-8 text. Invalid sequences are kept.
std::string_view trim_unicode_whitespace(std::string_view s);

// Decodes the UTF-8 sequence at s[pos]; returns the code point and advances pos.
// An invalid or truncated sequence yields U+FFFD and advances one byte.
char32_t decode_utf8(std::string_view s, size_t& pos);

// Into std::string or tev::ResultText (core/result_text.h), the two texts instantiated in
// text.cpp.
template <class Text>
void append_utf8(Text& out, char32_t c);

bool is_valid_utf8(std::string_view s);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// How far the bytes at s[pos] follow a well-formed UTF-8 sequence: the length its lead
// byte announces (0 when that byte cannot lead one) and how many bytes, the lead first,
// lie in the allowed ranges before one does not or the text ends.
struct Utf8Prefix {
  size_t length = 0;
  size_t fitting = 0;
};
Utf8Prefix utf8_prefix(std::string_view s, size_t pos);

}  // namespace tev::text

#endif  // TEV_CORE_TEXT_H
