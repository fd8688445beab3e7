#include "core/utf8_error.h"

namespace tev {

std::optional<std::string> utf8_error_description(std::string_view bytes) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto invalid = [](size_t length, size_t index) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(index);
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t width;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return invalid(1, i);
    }
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= bytes.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const unsigned char b = at(i + k);
      const unsigned char low = k == 1 ? second_low : 0x80;
      const unsigned char high = k == 1 ? second_high : 0xBF;
      if (b < low || b > high) return invalid(k, i);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace tev
