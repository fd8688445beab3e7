#ifndef TEV_CORE_NUMBER_TEXT_H
#define TEV_CORE_NUMBER_TEXT_H

#include <string>

namespace tev {

// The shortest decimal digits d1..dn that read back as the same double, nearest to the
// exact value among equally short ones, and the decimal exponent E of d1
// (value = d1.d2...dn x 10^E). Only for finite, non-zero magnitudes.
struct ShortestDecimal {
  std::string digits;
  int exponent = 0;
};

ShortestDecimal shortest_decimal(double magnitude);

}  // namespace tev

#endif  // TEV_CORE_NUMBER_TEXT_H
