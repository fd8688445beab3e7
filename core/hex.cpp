/*
 * Shows single bytes for error messages and turns hexadecimal text into bytes. When decoding
 * fails, the first bad byte is named through debug_char.
 */
#include "core/hex.h"

#include "core/text.h"

namespace tev {
std::string debug_char(unsigned char byte) {
  std::string body;
  switch (byte) {
    case '\'': body = "\\'"; break;
    case '\\': body = "\\\\"; break;
    case '\n': body = "\\n"; break;
    case '\r': body = "\\r"; break;
    case '\t': body = "\\t"; break;
    case '\0': body = "\\0"; break;
    default:
      if (byte < 0x20 || (byte >= 0x7F && byte <= 0xA0) || byte == 0xAD) {
        static constexpr char kDigits[] = "0123456789abcdef";
        body = "\\u{";
        if (byte >= 0x10) body += kDigits[byte >> 4];
        body += kDigits[byte & 0xF];
        body += "}";
      } else {
        text::append_utf8(body, byte);
      }
  }
  return "'" + body + "'";
}

Result<std::string, std::string> hex_decode(std::string_view digits) {
  if (digits.size() % 2 != 0) return fail(std::string("Odd number of digits"));
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int value = 0;
    for (size_t at = i; at < i + 2; ++at) {
      auto c = static_cast<unsigned char>(digits[at]);
      int digit = hex_digit_value(c);
      if (digit < 0) return fail("Invalid character " + debug_char(c) + " at position " + std::to_string(at));
      // High digit first: "4a" gives 4*16+10 = 74. The position is counted from the start of the
      // whole text, so "0g" fails at position 1.
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

}  // namespace tev
