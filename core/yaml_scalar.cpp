/*
 * Decides what a plain YAML scalar text means, and formats floats back to text. resolve_plain
 * tries the null words, then booleans, then integers, then floats, and leaves the text a string
 * when nothing matches. Integers are tried within 64 bits and then within 128, through a
 * sign-and-magnitude ParsedInt built by the digit helpers. Floats pass a grammar check before a
 * locale-independent conversion. needs_quotes_as_string reuses the same resolution, so the writer
 * quotes a string when reading it back plain would give another kind.
 */
#include "core/yaml_scalar.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "core/number_text.h"

namespace tev::yaml {
namespace {

using u128 = unsigned __int128;

bool starts_with_sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

// Letters map to 10..35 in either case so hex digits work. Any other character gets 99, which is
// above every radix used here, so the caller's radix check rejects it.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Unsigned digits in `radix`, at least one, no sign, not above `max`.
std::optional<u128> parse_digits(std::string_view digits, int radix, u128 max) {
  if (digits.empty()) return std::nullopt;
  u128 value = 0;
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= radix) return std::nullopt;
    // Checks before multiplying: value*radix+d stays within max exactly when value <=
    // (max-d)/radix. With max 255 and radix 10, value 25 and d 6 give (255-6)/10 = 24, so 256 is
    // refused.
    if (value > (max - static_cast<u128>(d)) / static_cast<u128>(radix)) return std::nullopt;
    value = value * static_cast<u128>(radix) + static_cast<u128>(d);
  }
  return value;
}

// An integer as a sign and a magnitude; `bits` is 64 or 128.
struct ParsedInt {
  bool negative = false;
  u128 magnitude = 0;
};

u128 unsigned_max(int bits) { return bits == 64 ? u128{std::numeric_limits<uint64_t>::max()} : ~u128{0}; }
u128 signed_positive_max(int bits) { return unsigned_max(bits) >> 1; }

std::optional<ParsedInt> parse_unsigned_int(std::string_view scalar, int bits) {
  std::string_view unpositive = scalar;
  // A single leading "+" is dropped. A second sign after it, as in "+-5", means the text is not an
  // unsigned integer.
  if (!unpositive.empty() && unpositive[0] == '+') {
    unpositive.remove_prefix(1);
    if (starts_with_sign(unpositive)) return std::nullopt;
  }
  static constexpr struct {
    std::string_view prefix;
    int radix;
  } kPrefixes[] = {{"0x", 16}, {"0o", 8}, {"0b", 2}};
  // A prefix whose digits fail falls through to the decimal parse below, which refuses the prefix
  // letter.
  for (const auto& [prefix, radix] : kPrefixes) {
    if (!unpositive.starts_with(prefix)) continue;
    std::string_view rest = unpositive.substr(2);
    if (starts_with_sign(rest)) return std::nullopt;
    if (auto v = parse_digits(rest, radix, unsigned_max(bits))) return ParsedInt{false, *v};
  }
  // Zero-led decimals such as "007" stay strings. A leading "-" is left to parse_negative_int.
  if (starts_with_sign(unpositive) || is_zero_led_digits(scalar)) return std::nullopt;
  if (auto v = parse_digits(unpositive, 10, unsigned_max(bits))) return ParsedInt{false, *v};
  return std::nullopt;
}

// A signed integer text in `radix`: an optional "+" or "-", then digits.
std::optional<ParsedInt> parse_signed_digits(std::string_view text, int radix, int bits) {
  bool negative = false;
  if (starts_with_sign(text)) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A negative magnitude may be one more than the positive limit, so "-9223372036854775808" still
  // fits 64 bits.
  u128 max = signed_positive_max(bits) + (negative ? 1 : 0);
  auto v = parse_digits(text, radix, max);
  if (!v) return std::nullopt;
  // "-0" has magnitude 0 and is reported as not negative, so it resolves to unsigned 0.
  return ParsedInt{negative && *v != 0, *v};
}

std::optional<ParsedInt> parse_negative_int(std::string_view scalar, int bits) {
  static constexpr struct {
    std::string_view prefix;
    int radix;
  } kPrefixes[] = {{"-0x", 16}, {"-0o", 8}, {"-0b", 2}};
  for (const auto& [prefix, radix] : kPrefixes) {
    if (!scalar.starts_with(prefix)) continue;
    std::string_view rest = scalar.substr(3);
    if (starts_with_sign(rest)) continue;
    // The digits get their "-" back so that parse_signed_digits applies the negative limit to
    // them.
    if (auto v = parse_signed_digits(std::string("-").append(rest), radix, bits)) return v;
  }
  if (is_zero_led_digits(scalar)) return std::nullopt;
  return parse_signed_digits(scalar, 10, bits);
}

std::string u128_decimal(u128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// The decimal grammar of the float rule: [sign] (digits [. digits*] | . digits) [e [sign] digits].
bool is_decimal_float_syntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // There must be at least one digit on one side of the point: "1.", ".5" and "1" pass, while "."
  // and "e5" fail.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Correctly rounded, whatever the process locale: strtod_l on the "C" locale gives
// subnormals and underflow to zero exactly (1e-400 reads as 0.0).
double parse_decimal(std::string_view s) {
  // It is initialized once, on first use. Parsing with the "C" locale makes "." the decimal point
  // whatever the process locale is.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string buffer(s);
  return strtod_l(buffer.c_str(), nullptr, c_locale);
}

}  // namespace

bool is_null_text(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

std::optional<bool> parse_bool_text(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

bool is_zero_led_digits(std::string_view text) {
  if (starts_with_sign(text)) text.remove_prefix(1);
  if (text.size() < 2 || text[0] != '0') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view unpositive = text;
  if (!unpositive.empty() && unpositive[0] == '+') {
    unpositive.remove_prefix(1);
    if (starts_with_sign(unpositive)) return std::nullopt;
  }
  if (unpositive == ".inf" || unpositive == ".Inf" || unpositive == ".INF") return std::numeric_limits<double>::infinity();
  // The minus and NaN forms are compared with the text as given, so ".nan" takes no sign.
  if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return -std::numeric_limits<double>::infinity();
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_float_syntax(unpositive)) return std::nullopt;
  double value = parse_decimal(unpositive);
  // A decimal that overflows, such as "1e400", converts to infinity and is refused, so
  // resolve_plain keeps it a string.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

PlainScalar resolve_plain(std::string_view text) {
  PlainScalar out;
  using Kind = PlainScalar::Kind;
  if (is_null_text(text)) {
    out.kind = Kind::Null;
    return out;
  }
  if (auto b = parse_bool_text(text)) {
    out.kind = Kind::Bool;
    out.boolean = *b;
    return out;
  }
  // Any integer that fits 64 bits gets the Unsigned or Negative kind. The 128-bit pass only
  // catches larger ones, which are kept as decimal text.
  for (int bits : {64, 128}) {
    std::optional<ParsedInt> parsed = parse_unsigned_int(text, bits);
    if (!parsed) parsed = parse_negative_int(text, bits);
    if (!parsed) continue;
    if (bits == 128) {
      out.kind = parsed->negative ? Kind::BigNegative : Kind::BigUnsigned;
      out.big_text = (parsed->negative ? "-" : "") + u128_decimal(parsed->magnitude);
    } else if (parsed->negative) {
      out.kind = Kind::Negative;
      // A magnitude of 2^63 reaches INT64_MIN without overflow: 2^63-1 fits int64, and its
      // negation minus 1 is -2^63.
      out.negative_value = static_cast<int64_t>(-static_cast<int64_t>(parsed->magnitude - 1) - 1);
    } else {
      out.kind = Kind::Unsigned;
      out.unsigned_value = static_cast<uint64_t>(parsed->magnitude);
    }
    return out;
  }
  // Zero-led texts like "01" are kept from the float parse, which would otherwise read them as
  // 1.0.
  if (!is_zero_led_digits(text)) {
    if (auto f = parse_float_text(text)) {
      out.kind = Kind::Float;
      out.float_value = *f;
      return out;
    }
  }
  return out;
}

bool needs_quotes_as_string(std::string_view text) {
  // A zero-led string already resolves to String, but it is quoted anyway.
  return resolve_plain(text).kind != PlainScalar::Kind::String || is_zero_led_digits(text);
}

std::string format_float(double value) {
  // Non-finite values get the spellings that parse_float_text reads back, and finite ones go to
  // append_shortest.
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  std::string out;
  append_shortest(out, value, ExponentSign::NegativeOnly);
  return out;
}

}  // namespace tev::yaml
