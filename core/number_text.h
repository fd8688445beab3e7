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

// Whether a scientific layout writes "+" before a non-negative exponent ("1e+16" or "1e16").
enum class ExponentSign { Always, NegativeOnly };

// The appending writers take std::string or tev::ResultText (core/result_text.h), the two
// texts instantiated in number_text.cpp.

// A finite double in shortest round-trip digits, with its sign (also "-0.0"): positional
// while the decimal exponent lies in [-5, 15], ".0" marking a whole value; scientific
// ("1.5e-7") beyond.
template <class Text>
void append_shortest(Text& out, double value, ExponentSign exponent_sign);

// A finite double in shortest round-trip digits, always positional ("1e20" as
// "100000000000000000000.0").
template <class Text>
void append_positional(Text& out, double value);

}  // namespace tev

#endif  // TEV_CORE_NUMBER_TEXT_H
