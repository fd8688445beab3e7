/*
 * Pins how plain YAML scalars are resolved to a kind and a value, and how doubles are laid out as
 * text. resolve_plain chooses null, bool, integer, big integer, float or string from the exact
 * spelling. format_float picks plain or exponent form with the shortest digits, and
 * parse_float_text must read that text back to the same double.
 */
#include "core/yaml_scalar.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tev::yaml {
namespace {

using Kind = PlainScalar::Kind;

TEST(YamlScalar, PlainResolutionTable) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // Only all-lower, first-capital or all-upper spellings count as null or bool, and yes and on
  // stay strings. Leading zeros make an integer a string (007) but not a float (00.5). 1e400
  // overflows to a string, while 1e-400 underflows to a float. 2^64-1 is Unsigned and one more is
  // BigUnsigned. A decimal above 2^128-1 falls back to Float, and a hex one to String.
  const Case cases[] = {
      {"", Kind::Null},          {"~", Kind::Null},         {"null", Kind::Null},      {"NULL", Kind::Null},
      {"nULL", Kind::String},    {"true", Kind::Bool},      {"False", Kind::Bool},     {"yes", Kind::String},
      {"on", Kind::String},      {"0", Kind::Unsigned},     {"+12", Kind::Unsigned},   {"0x1F", Kind::Unsigned},
      {"0o17", Kind::Unsigned},  {"0b101", Kind::Unsigned}, {"-12", Kind::Negative},   {"-0x1F", Kind::Negative},
      {"-0", Kind::Unsigned},    {"0X1F", Kind::String},    {"0x", Kind::String},      {"0x+1", Kind::String},
      {"+-1", Kind::String},     {"1_000", Kind::String},   {"007", Kind::String},     {"-012", Kind::String},
      {"+012", Kind::String},    {"00.5", Kind::Float},     {"1e3", Kind::Float},      {".5", Kind::Float},
      {"5.", Kind::Float},       {"-1.5E-3", Kind::Float},  {"+.inf", Kind::Float},    {"-.Inf", Kind::Float},
      {".NaN", Kind::Float},     {"-.nan", Kind::String},   {"+.nan", Kind::String},   {"inf", Kind::String},
      {"nan", Kind::String},     {"1e400", Kind::String},   {"1e-400", Kind::Float},   {".", Kind::String},
      {"1e", Kind::String},      {"e3", Kind::String},      {" 1", Kind::String},
      {"18446744073709551615", Kind::Unsigned},
      {"18446744073709551616", Kind::BigUnsigned},
      {"-9223372036854775808", Kind::Negative},
      {"-9223372036854775809", Kind::BigNegative},
      {"0x10000000000000000", Kind::BigUnsigned},
      {"340282366920938463463374607431768211455", Kind::BigUnsigned},
      {"340282366920938463463374607431768211456", Kind::Float},
      {"0x100000000000000000000000000000000", Kind::String},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_plain(c.text).kind, c.kind) << c.text;
  }
}

TEST(YamlScalar, ResolvedValues) {
  EXPECT_EQ(resolve_plain("0x1F").unsigned_value, 31u);
  EXPECT_EQ(resolve_plain("-0x1F").negative_value, -31);
  EXPECT_EQ(resolve_plain("-9223372036854775808").negative_value, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(resolve_plain("18446744073709551616").big_text, "18446744073709551616");
  // Big hex values come back as decimal text: 0x8000000000000001 is 9223372036854775809, one past
  // the lowest int64 once negated, so -0x8000000000000001 is BigNegative with that text.
  EXPECT_EQ(resolve_plain("-0x8000000000000001").big_text, "-9223372036854775809");
  EXPECT_EQ(resolve_plain("TRUE").boolean, true);
  EXPECT_EQ(resolve_plain("1e-400").float_value, 0.0);
  EXPECT_EQ(resolve_plain("5e-324").float_value, 5e-324);
  EXPECT_EQ(resolve_plain("0.1").float_value, 0.1);
  EXPECT_TRUE(std::isinf(resolve_plain("-.INF").float_value));
  EXPECT_TRUE(std::isnan(resolve_plain(".nan").float_value));
}

TEST(YamlScalar, FloatLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  // 1e15 stays positional but 1e16 switches to exponent form; 0.00001 stays positional but
  // 0.000001 does not. Whole numbers in positional form keep a trailing .0, exponent forms get
  // none, and negative zero keeps its sign.
  const Case cases[] = {
      {1e16, "1e16"},           {1e15, "1000000000000000.0"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
      {1.0, "1.0"},             {0.25, "0.25"},               {12.5, "12.5"},       {0.0, "0.0"},
      {-0.0, "-0.0"},           {1.5e-7, "1.5e-7"},           {5e-324, "5e-324"},   {-123.456, "-123.456"},
      {inf, ".inf"},            {-inf, "-.inf"},              {0.1, "0.1"},         {1.7976931348623157e308, "1.7976931348623157e308"},
      {123456789012345680.0, "1.2345678901234568e17"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
  EXPECT_EQ(format_float(std::numeric_limits<double>::quiet_NaN()), ".nan");
}

TEST(YamlScalar, FloatTextReadsBackExactly) {
  for (double d : {0.1, 1e16, 1e15, 1.5e-7, 5e-324, 2.2250738585072014e-308, 123.456, 1e300, 0.30000000000000004}) {
    auto back = parse_float_text(format_float(d));
    ASSERT_TRUE(back.has_value()) << d;
    EXPECT_EQ(*back, d);
  }
}

}  // namespace
}  // namespace tev::yaml
