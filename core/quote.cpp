/*
 * Renders byte text as a double-quoted, escaped string. It decodes one UTF-8 character at a time
 * and picks an escape for each one.
 */
#include "core/quote.h"

#include "core/text.h"

namespace tev {
namespace {

// Lowercase hex with no leading zeros and at least one digit: 0x1b gives "1b", 0 gives "0".
void append_hex(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  out += digits;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = text::decode_utf8(text, pos);
    // Catches a single invalid byte that the decoder reported as U+FFFD. A genuine U+FFFD in the
    // text is three bytes long, so it falls through and is copied.
    if (c == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      out += "\\x";
      const auto byte = static_cast<unsigned char>(text[start]);
      out += "0123456789abcdef"[byte >> 4];
      out += "0123456789abcdef"[byte & 0xF];
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += "\\u{";
          append_hex(out, static_cast<unsigned>(c));
          out += '}';
        } else {
          // Every other character is copied as its original bytes.
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tev
