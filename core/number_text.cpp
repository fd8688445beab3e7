/*
 * Writes doubles as decimal text in two styles, for both std::string and ResultText through
 * explicit instantiations. shortest_decimal splits std::to_chars's shortest scientific form into a
 * digit string and a base-10 exponent. The append_ functions then lay these out either
 * positionally or in scientific form. append_sign_or_zero writes the sign first and handles zero
 * completely, because shortest_decimal only works on the magnitude.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>

#include "core/result_text.h"

namespace tev {
namespace {

template <class Text>
void append_positional_digits(Text& out, const ShortestDecimal& d) {
  // The exponent is the position of the first digit. With the digits "12345": exponent 6 gives
  // "1234500.0", exponent 2 gives "123.45", and exponent -3 gives "0.0012345".
  int n = static_cast<int>(d.digits.size());
  int e = d.exponent;
  if (e >= n - 1) {
    out += d.digits;
    out.append(static_cast<size_t>(e - n + 1), '0');
    out += ".0";
  } else if (e >= 0) {
    out.append(d.digits, 0, static_cast<size_t>(e + 1));
    out += '.';
    out.append(d.digits, static_cast<size_t>(e + 1));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += d.digits;
  }
}

template <class Text>
void append_scientific_digits(Text& out, const ShortestDecimal& d, ExponentSign exponent_sign) {
  // For example, the digits "15" with exponent -7 give "1.5e-7". A single digit gets no point, so
  // "2" with exponent 20 gives "2e20", or "2e+20" when the sign is Always.
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  int e = d.exponent;
  if (e < 0) {
    out += '-';
  } else if (exponent_sign == ExponentSign::Always) {
    out += '+';
  }
  out += std::to_string(e < 0 ? -e : e);
}

// The sign, and the whole text of a zero; false when only the sign was written.
template <class Text>
bool append_sign_or_zero(Text& out, double value) {
  // signbit also catches negative zero, so -0.0 is written as "-0.0".
  if (std::signbit(value)) out += '-';
  if (value != 0) return false;
  out += "0.0";
  return true;
}

}  // namespace

ShortestDecimal shortest_decimal(double magnitude) {
  // std::to_chars without a precision gives the shortest round-trip form (Ryu).
  char buffer[64];
  // Only the magnitude is formatted, so the digit string never holds a sign. The buffer is far
  // larger than any double's scientific form.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(magnitude), std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  size_t e = text.find('e');
  ShortestDecimal out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  // to_chars always writes a sign after 'e', so the digits start one character later. For example,
  // "e-05" gives -5.
  bool negative = exponent[0] == '-';
  int value = 0;
  std::from_chars(exponent.data() + 1, exponent.data() + exponent.size(), value);
  out.exponent = negative ? -value : value;
  return out;
}

template <class Text>
void append_shortest(Text& out, double value, ExponentSign exponent_sign) {
  if (append_sign_or_zero(out, value)) return;
  ShortestDecimal d = shortest_decimal(value);
  // Exponents from -5 to 15 are written positionally: 1e15 gives "1000000000000000.0", while 1e16
  // gives "1e16".
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_positional_digits(out, d);
  } else {
    append_scientific_digits(out, d, exponent_sign);
  }
}

template <class Text>
void append_positional(Text& out, double value) {
  if (append_sign_or_zero(out, value)) return;
  append_positional_digits(out, shortest_decimal(value));
}

template void append_shortest(std::string&, double, ExponentSign);
template void append_positional(std::string&, double);

template void append_shortest(ResultText&, double, ExponentSign);
template void append_positional(ResultText&, double);

}  // namespace tev
