#include "core/debug_text.h"

#include <cstdio>

#include "core/text.h"

namespace tev {
namespace {

// Characters shown escaped because they are invisible, change the layout, or attach to
// the quote before them.
bool shown_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xA0 || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
      (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) {
    return true;
  }
  if (c >= 0x0300 && c <= 0x036F) return true;                                   // combining diacritics
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;                // private use
  // The mask catches the last two code points of every plane, for example 0xFFFE, 0xFFFF, 0x1FFFE
  // and 0x1FFFF.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;        // noncharacters
  if (c == 0x061C || c == 0x180E || (c >= 0xE0000 && c <= 0xE007F)) return true;  // format characters
  return false;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = text::decode_utf8(text, pos);
    // A U+FFFD that took a single byte at or above 0x80 marks a byte that is not valid UTF-8. A
    // real U+FFFD in the text takes three bytes, so it passes on and is copied. For example, a
    // lone byte 0xC3 prints as "\xc3".
    if (c == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[start]));
      out += buffer;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (shown_escaped(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      // Copies the original bytes rather than re-encoding the decoded character.
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace tev
