/*
 * Walks the bytes one sequence at a time with text::utf8_prefix and stops at the first fault. A
 * cut-short sequence is called incomplete only when it reaches the end of the input.
 */
#include "core/utf8_error.h"

#include "core/text.h"

namespace tev {

std::optional<std::string> utf8_error_description(std::string_view bytes) {
  auto invalid = [](size_t length, size_t index) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(index);
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const text::Utf8Prefix prefix = text::utf8_prefix(bytes, i);
    if (prefix.length == 0) return invalid(1, i);
    if (prefix.fitting < prefix.length) {
      // When the fitting bytes run exactly to the end of the input, the input stopped
      // mid-sequence; otherwise the sequence is broken inside.
      if (i + prefix.fitting == bytes.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return invalid(prefix.fitting, i);
    }
    i += prefix.length;
  }
  return std::nullopt;
}

}  // namespace tev
