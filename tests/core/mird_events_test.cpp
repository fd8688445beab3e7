/*
 * Tests the parser that picks the payload of one tagged event out of line-delimited JSON output,
 * along with the string-member accessor and the fixed-length hex validator. Each table row pairs
 * an input with either the payload written back as compact JSON or an error text. A row therefore
 * shows at once which lines are skipped, which lines count as a match and which lines make the
 * whole parse fail.
 */
#include "core/mird_events.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

struct EventCase {
  const char* name;
  const char* tag;
  std::string output;
  const char* expected;  // compact JSON of the payload, or "!" and the error text
};

TEST(ParseMirdEventData, Table) {
  // Blank lines, lines with other tags, non-objects and objects without a string tagName are all
  // skipped. A match with no data member is ignored, but data of null counts as a payload, so null
  // followed by 1 makes two events.
  const EventCase cases[] = {
      {"blank lines around one event", "fileInfo", "\n  \r\n{\"tagName\":\"fileInfo\",\"data\":{\"a\":1}}\n\n", R"({"a":1})"},
      {"other tags and noise values pass", "fileInfo", R"({"tagName":"progress","data":1}
[1,2]
42
{"tagName":7,"data":2}
{"data":3}
{"tagName":"fileInfo","data":"x"})",
       R"("x")"},
      {"two matches with data", "t", R"({"tagName":"t","data":1}
{"tagName":"t","data":2})",
       "!Mird returned multiple t events"},
      {"match without data then with data", "t", R"({"tagName":"t"}
{"tagName":"t","data":{"k":true}})",
       R"({"k":true})"},
      {"null data is a payload", "t", R"({"tagName":"t","data":null})", "null"},
      {"null data then data", "t", R"({"tagName":"t","data":null}
{"tagName":"t","data":1})",
       "!Mird returned multiple t events"},
      {"empty output", "t", "", "!Mird returned no t event"},
      {"only other tags", "t", R"({"tagName":"u","data":1})", "!Mird returned no t event"},
      {"crlf line ends", "t", "{\"tagName\":\"t\",\"data\":5}\r\n", "5"},
      {"member order kept", "t", R"({"tagName":"t","data":{"z":1,"a":2}})", R"({"z":1,"a":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = parse_mird_event_data(c.output, c.tag);
    const std::string expected = c.expected;
    // A leading "!" marks an error row, and substr(1) strips it before the comparison.
    if (expected.starts_with("!")) {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.error(), expected.substr(1));
    } else {
      ASSERT_TRUE(data.ok()) << data.error();
      EXPECT_EQ(json::write(*data), expected);
    }
  }
}

TEST(ParseMirdEventData, InvalidLineFailsWherever) {
  for (const std::string& output : {std::string("not json\n{\"tagName\":\"t\",\"data\":1}"),
                                   std::string("{\"tagName\":\"t\",\"data\":1}\nnot json")}) {
    auto data = parse_mird_event_data(output, "t");
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.error().starts_with("invalid Mird JSON event: ")) << data.error();
    EXPECT_NE(data.error().find(" at line 1 column "), std::string::npos) << data.error();
  }
}

// The reader stops at 128 open arrays and objects, so a hostile line cannot exhaust the stack.
TEST(ParseMirdEventData, DeepNestingIsAnInvalidEventNotACrash) {
  const std::string deep(100000, '[');
  auto data = parse_mird_event_data("{\"tagName\":\"t\",\"data\":" + deep + "\n", "t");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), "invalid Mird JSON event: recursion limit exceeded at line 1 column 149");
}

TEST(ParseMirdEventData, ErrorNamesThePlaceInTheLine) {
  // The valid first line does not save the call. Column 16 is the closing brace right after tru,
  // counted from the start of the second line.
  auto data = parse_mird_event_data("{\"tagName\":\"t\",\"data\":1}\n{\"tagName\": tru}", "t");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), "invalid Mird JSON event: expected ident at line 1 column 16");
}

TEST(EventString, Table) {
  const auto data = json::Value::parse(R"({"s":"v","e":"","n":3,"o":{}})");
  // Only a member holding a non-empty string succeeds. An empty string, a number, an object, an
  // absent key and a non-object root each give the error naming the member.
  EXPECT_EQ(*event_string(data, "s"), "v");
  for (const char* member : {"e", "n", "o", "missing"}) {
    auto value = event_string(data, member);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), "Mird " + std::string(member) + " is missing or is not a string");
  }
  EXPECT_FALSE(event_string(json::Value::parse("[\"s\"]"), "s").ok());
}

TEST(ValidateLowerHex, Table) {
  // With a length argument of 8, exactly 16 digits are needed, upper- or lower-case. Fifteen or
  // seventeen digits, a 0x prefix, a non-hex letter and empty input fail, and the error names the
  // third argument.
  EXPECT_TRUE(validate_lower_hex("0123456789ABCDEF", 8, "x").ok());
  EXPECT_TRUE(validate_lower_hex("0123456789abcdef", 8, "x").ok());
  for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0x23456789abcdef", "0123456789abcdeg", ""}) {
    auto valid = validate_lower_hex(bad, 8, "file hash");
    ASSERT_FALSE(valid.ok()) << bad;
    EXPECT_EQ(valid.error(), "Mird returned an invalid file hash");
  }
}

}  // namespace
}  // namespace tev
