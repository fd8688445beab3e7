#ifndef TEV_CORE_YAML_SCALAR_H
#define TEV_CORE_YAML_SCALAR_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tev::yaml {

// What a plain scalar without a tag stands for. Integers that need more than 64 bits
// but fit 128 are kept apart: readers refuse them, the writer quotes strings like them.
struct PlainScalar {
  enum class Kind { Null, Bool, Unsigned, Negative, BigUnsigned, BigNegative, Float, String };
  Kind kind = Kind::String;
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t negative_value = 0;
  double float_value = 0;
  std::string big_text;  // decimal digits of a 128-bit integer

  bool is_integer() const {
    return kind == Kind::Unsigned || kind == Kind::Negative || kind == Kind::BigUnsigned || kind == Kind::BigNegative;
  }
};

// The one resolution rule shared by writer and reader: null, boolean, integer (64 then
// 128 bits), finite float, otherwise string.
PlainScalar resolve_plain(std::string_view text);

bool is_null_text(std::string_view text);
std::optional<bool> parse_bool_text(std::string_view text);
// A finite float, ".inf" forms or ".nan" forms; nullopt for anything else.
std::optional<double> parse_float_text(std::string_view text);

// An optional sign, a "0" and one or more further ASCII digits: a string, never a number.
bool is_zero_led_digits(std::string_view text);

// True when a string must not be written plain because it would read back as another
// kind of value (or is a zero-led digit string).
bool needs_quotes_as_string(std::string_view text);

// The float layout of the YAML text: ".inf", "-.inf", ".nan", "0.0", "1e16", "0.00001".
std::string format_float(double value);

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_SCALAR_H
