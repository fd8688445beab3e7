/*
 * Checks the exact text the JSON writer produces: doubles through append_double, strings through
 * quote, member names with their punctuation through append_member_name, integers through
 * append_integer, and whole trees through write. Each append helper adds to a string the caller
 * owns, so some tests start that string with a prefix and check that the prefix is kept.
 */
#include "core/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tev::json {
namespace {

// Starts from an empty string, so each case compares the whole number text that append_double
// produces.
std::string float_text(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

// The cases fix where plain form gives way to exponent form. 1e15 is written in full with ".0" but
// 1e16 becomes "1e+16", and 0.00001 stays plain but 1e-7 becomes "1e-7". Integral values keep a
// ".0", and NaN and both infinities become null.
TEST(JsonWriteTest, FloatForms) {
  const std::pair<double, const char*> cases[] = {
      {1e16, "1e+16"},       {1e15, "1000000000000000.0"}, {0.1, "0.1"},     {1e-7, "1e-7"},
      {-0.0, "-0.0"},        {0.0, "0.0"},                 {1.0, "1.0"},     {12.5, "12.5"},
      {0.25, "0.25"},        {1e-5, "0.00001"},            {1.5e-7, "1.5e-7"}, {-2.5, "-2.5"},
      {1.8446744073709552e19, "1.8446744073709552e+19"},    {123456789012345.6, "123456789012345.6"},
      {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000012345, "0.000012345"}, {1.2345e-6, "1.2345e-6"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << text;
  EXPECT_EQ(float_text(std::nan("")), "null");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriteTest, StringEscapes) {
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The three-argument constructor keeps the trailing NUL byte, which a plain C string literal
  // would cut off.
  EXPECT_EQ(quote(std::string("\x01\x1f\x00", 3)), R"("\u0001\u001f\u0000")");
  // The slash, DEL and bytes of 0x80 and above must pass through unescaped.
  EXPECT_EQ(quote("/\x7f\xc3\xa9\xf0\x9f\x98\x80"), "\"/\x7f\xc3\xa9\xf0\x9f\x98\x80\"");
}

// Plain text is passed over in eight-byte steps: an escape must be found wherever it falls
// within or after such a step, and bytes of 0x80 and above never count as escapes.
TEST(JsonWriteTest, EscapesAreFoundAtEveryOffset) {
  const std::pair<char, std::string> escapes[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"},
  };
  for (const auto& [c, escaped] : escapes) {
    for (size_t length = 1; length <= 24; ++length) {
      for (size_t at = 0; at < length; ++at) {
        // Ending the text with a byte of 0x80 or above puts such a byte right after the escape or
        // inside the same step. It must be copied as is. This holds unless the escape itself takes
        // the last place.
        std::string text(length, 'a');
        text[length - 1] = '\xc3';
        text[at] = c;
        std::string expected = "\"" + text.substr(0, at) + escaped + text.substr(at + 1) + "\"";
        EXPECT_EQ(quote(text), expected) << length << " " << at;
      }
    }
  }
  // Seventeen DEL bytes fill two full eight-byte steps and one more byte. The trailing bytes lie
  // just next to the quote and backslash values, and none of them may be escaped.
  EXPECT_EQ(quote(std::string(17, '\x7f') + "\x20\x21\x23\x5b\x5d"), "\"" + std::string(17, '\x7f') + " !#[]\"");
}

// A member name carries its own punctuation: the comma only after earlier members, the
// name escaped like any string, the colon after it, appended to what is already written.
TEST(JsonWriteTest, MemberNamesWithTheirPunctuation) {
  const struct {
    std::string_view name;
    bool first;
    const char* expected;
  } cases[] = {
      {"a", true, R"({"a":)"},
      {"a", false, R"({,"a":)"},
      {"", true, R"({"":)"},
      {"say \"hi\"\n", false, R"({,"say \"hi\"\n":)"},
      {std::string_view("\0", 1), true, R"({"\u0000":)"},
  };
  for (const auto& c : cases) {
    std::string out = "{";
    // A false `first` adds the comma even right after "{", because the function does not look at
    // what `out` already holds.
    append_member_name(out, c.name, c.first);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(JsonWriteTest, IntegersInDecimal) {
  // Covers zero and the largest uint64.
  const std::pair<uint64_t, const char*> unsigned_cases[] = {{0, "0"}, {7, "7"}, {18446744073709551615u, "18446744073709551615"}};
  for (const auto& [value, text] : unsigned_cases) {
    std::string out = "x";
    append_integer(out, value);
    EXPECT_EQ(out, std::string("x") + text);
  }
  // INT64_MIN is included because its magnitude has no int64 form.
  const std::pair<int64_t, const char*> signed_cases[] = {{-1, "-1"}, {INT64_MIN, "-9223372036854775808"}, {42, "42"}};
  for (const auto& [value, text] : signed_cases) {
    std::string out;
    append_integer(out, value);
    EXPECT_EQ(out, text);
  }
}

// Members come out in assignment order, not sorted. 1u and -3 keep their unsigned and signed
// kinds, and 1.0 keeps its fraction.
TEST(JsonWriteTest, CompactWithInsertionOrderAndNumberKinds) {
  Value value = Value::object();
  value["z"] = 1u;
  value["a"] = -3;
  value["m"] = Value::array({1.0, nullptr, true, "s"});
  value["e"] = Value::object();
  EXPECT_EQ(write(value), R"({"z":1,"a":-3,"m":[1.0,null,true,"s"],"e":{}})");
  EXPECT_EQ(write(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

}  // namespace
}  // namespace tev::json
