#ifndef TEV_CORE_HEX_H
#define TEV_CORE_HEX_H

#include <string>
#include <string_view>

#include "core/result.h"

namespace tev {

// The value of a hexadecimal digit of either letter case, or -1 for any other byte.
constexpr int hex_digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte shown as the character with the same code, in single quotes, escaped like a
// character literal where it is not printable: 'z', '\'', '\n', '\u{7f}'.
std::string debug_char(unsigned char byte);

// The bytes that hexadecimal digits (either letter case, two per byte) spell. Fails
// with "Odd number of digits" before looking at any digit, or with
// "Invalid character {} at position {}" for the first byte that is no digit (shown as
// by debug_char, its position counted in bytes from 0). Empty text gives no bytes.
Result<std::string, std::string> hex_decode(std::string_view digits);

}  // namespace tev

#endif  // TEV_CORE_HEX_H
