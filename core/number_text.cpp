#include "core/number_text.h"

#include <charconv>
#include <cmath>

namespace tev {

ShortestDecimal shortest_decimal(double magnitude) {
  // std::to_chars without a precision gives the shortest round-trip form (Ryu).
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(magnitude), std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  size_t e = text.find('e');
  ShortestDecimal out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  bool negative = exponent[0] == '-';
  int value = 0;
  std::from_chars(exponent.data() + 1, exponent.data() + exponent.size(), value);
  out.exponent = negative ? -value : value;
  return out;
}

}  // namespace tev
