#include "core/timestamp.h"

#include <string>

#include <gtest/gtest.h>

namespace tev {
namespace {

TEST(Timestamp, FormatTable) {
  struct Case {
    Timestamp time;
    const char* text;
  };
  const Case cases[] = {
      {{1740830400, 0}, "2025-03-01T12:00:00Z"},
      {{1740830400, 250'000'000}, "2025-03-01T12:00:00.250Z"},
      {{1740830400, 1'000}, "2025-03-01T12:00:00.000001Z"},
      {{1740830400, 1}, "2025-03-01T12:00:00.000000001Z"},
      {{1740830400, 123'456'789}, "2025-03-01T12:00:00.123456789Z"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{1483228799, 1'000'000'000}, "2016-12-31T23:59:60Z"},
      {{1483228799, 1'500'000'000}, "2016-12-31T23:59:60.500Z"},
      {{253402300800, 0}, "+10000-01-01T00:00:00Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219201, 0}, "-0001-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_timestamp(c.time), c.text) << c.text;
  EXPECT_EQ(format_timestamp({1740830400, 0}, "+00:00"), "2025-03-01T12:00:00+00:00");
}

TEST(Timestamp, RelaxedReadingConvertsToUtc) {
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {
      {"2025-03-01T12:00:00Z", "2025-03-01T12:00:00Z"},
      {"2025-03-01t12:00:00z", "2025-03-01T12:00:00Z"},
      {"2025-03-01  12:00:00Z", "2025-03-01T12:00:00Z"},
      {"2025-03-01 12:00:00+01:00", "2025-03-01T11:00:00Z"},
      {"2025-01-02 03:04:05+02:00", "2025-01-02T01:04:05Z"},
      {"2025-03-01T12:00:00 UTC", "2025-03-01T12:00:00Z"},
      {"2025-03-01T12:00:00utc", "2025-03-01T12:00:00Z"},
      {"2025-03-01T12:00:00-0530", "2025-03-01T17:30:00Z"},
      {"2025-03-01T12:00:00\xE2\x88\x92" "05:30", "2025-03-01T17:30:00Z"},
      {"2025-03-01T12:00:00+05 :: 30", "2025-03-01T06:30:00Z"},
      {" 2025 - 3 - 1T 1: 2: 3 Z ", "2025-03-01T01:02:03Z"},
      {"\xE2\x80\x83" "2025-03-01T12:00:00Z", "2025-03-01T12:00:00Z"},
      {"25-03-01T12:00:00Z", "0025-03-01T12:00:00Z"},
      {"+12345-01-01T00:00:00Z", "+12345-01-01T00:00:00Z"},
      {"-0044-03-15T12:00:00Z", "-0044-03-15T12:00:00Z"},
      {"2025-03-01T12:00:00.5Z", "2025-03-01T12:00:00.500Z"},
      {"2025-03-01T12:00:00.1234567891Z", "2025-03-01T12:00:00.123456789Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2025-01-01T00:30:00+01:00", "2024-12-31T23:30:00Z"},
  };
  for (const Case& c : cases) {
    auto t = parse_timestamp(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(format_timestamp(*t), c.utc) << c.text;
  }
}

TEST(Timestamp, ReadingErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"2025-13-01T00:00:00Z", "input is out of range"},
      {"2025-02-30T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2025-01-01T24:00:00Z", "input is out of range"},
      {"2025-01-01T00:60:00Z", "input is out of range"},
      {"2025-01-01T00:00:61Z", "input is out of range"},
      {"2025-01-01T00:00:00+24:00", "input is out of range"},
      {"2025-01-01T00:00:00+01:60", "input is out of range"},
      {"2025-00-01T00:00:00Z", "input is out of range"},
      {"+99999999999999999999-01-01T00:00:00Z", "input is out of range"},
      {"2025-01-01", "premature end of input"},
      {"2025-01-01T00:00:00", "premature end of input"},
      {"2025-01-01T00:00:00+01", "premature end of input"},
      {"2025-01-01T00:00:00.", "premature end of input"},
      {"", "premature end of input"},
      {"2025-01-01X00:00:00Z", "input contains invalid characters"},
      {"2025/01/01T00:00:00Z", "input contains invalid characters"},
      {"20250-01-01T00:00:00Z", "input contains invalid characters"},
      {"2025-01-01T00:00:00+1:00", "input contains invalid characters"},
      {"2025-01-01T00:00:00.Z", "input contains invalid characters"},
      {"2025-01-01T00:00:00Q", "input contains invalid characters"},
      {"2025-01-01TT00:00:00Z", "input contains invalid characters"},
      {"2025-01-01T00:00:00Z x", "trailing input"},
      {"2025-01-01T00:00:00ZZ", "trailing input"},
  };
  for (const Case& c : cases) {
    auto t = parse_timestamp(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tev
