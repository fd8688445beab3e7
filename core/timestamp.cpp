/*
 * Converts between Timestamp values and RFC 3339 text, and reads the system clock. Dates map to
 * day counts and back through a proleptic Gregorian calculation on 400-year eras, with
 * days_from_civil and civil_from_days as inverses. parse_timestamp drives a Scanner through year,
 * month, day, time, optional fraction and zone, failing with one of four fixed messages. It checks
 * the year's range and the day against its month only after the whole text has been read. A leap
 * second travels as second 59 with nanos raised by one second, and format_timestamp writes it back
 * as 60.
 */
#include "core/timestamp.h"

#include <chrono>

#include "core/text.h"

namespace tev {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;
// Dates beyond this many years from year 0 are refused as out of range.
constexpr int64_t kMaxYear = 262143;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so the leap day ends a
  // year. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
  // 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // The division is floored for negative years, so yoe stays in 0..399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(int64_t z) {
  // Inverse of days_from_civil. It shifts the count onto March-based eras, recovers the year of
  // the era and the day of the year, then maps months counted from March back, adding one to the
  // year for January and February.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// Writes value in decimal, padded with leading zeros up to width. Wider values are written whole,
// so year 12345 with width 4 stays 12345.
void append_digits(std::string& out, uint64_t value, int width) {
  char buffer[24];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buffer[--n];
}

const std::string kOutOfRange = "input is out of range";
const std::string kInvalid = "input contains invalid characters";
const std::string kTooShort = "premature end of input";
const std::string kTrailing = "trailing input";

// A cursor over the text with the relaxed rule's pieces.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  void skip_whitespace() {
    while (!at_end()) {
      size_t next = pos_;
      char32_t c = text::decode_utf8(text_, next);
      if (!text::is_unicode_whitespace(c)) return;
      pos_ = next;
    }
  }

  // Up to `max_digits` digits, at least one.
  Result<int64_t, std::string> number(size_t max_digits) {
    // White space is skipped first, so "2024- 05" is accepted.
    skip_whitespace();
    if (at_end()) return fail(kTooShort);
    int64_t value = 0;
    size_t count = 0;
    // Stops at max_digits without error. Any further digit is then met by the next separator and
    // reported as invalid; for example, year 20245 fails at the '5'.
    while (count < max_digits && !at_end() && peek() >= '0' && peek() <= '9') {
      // The check before each digit keeps value * 10 + 9 within int64_t, so a longer run fails as
      // out of range instead of wrapping.
      if (value > (INT64_MAX - 9) / 10) return fail(kOutOfRange);
      value = value * 10 + (peek() - '0');
      advance();
      ++count;
    }
    if (count == 0) return fail(kInvalid);
    return value;
  }

  Result<void, std::string> separator(char c) {
    skip_whitespace();
    if (at_end()) return fail(kTooShort);
    if (peek() != c) return fail(kInvalid);
    advance();
    return {};
  }

  // Exactly two ASCII digits, no white space before them.
  Result<int64_t, std::string> two_digits() {
    int64_t value = 0;
    for (int i = 0; i < 2; ++i) {
      if (at_end()) return fail(kTooShort);
      if (peek() < '0' || peek() > '9') return fail(kInvalid);
      value = value * 10 + (peek() - '0');
      advance();
    }
    return value;
  }

  // A case-insensitive ASCII word.
  Result<void, std::string> word(std::string_view expected) {
    for (char e : expected) {
      if (at_end()) return fail(kTooShort);
      char c = peek();
      // Lower-case ASCII is raised before the comparison, so expected must be written in upper
      // case.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != e) return fail(kInvalid);
      advance();
    }
    return {};
  }

  void skip_colons_and_whitespace() {
    while (!at_end()) {
      if (peek() == ':') {
        advance();
        continue;
      }
      size_t next = pos_;
      if (!text::is_unicode_whitespace(text::decode_utf8(text_, next))) return;
      pos_ = next;
    }
  }

  bool consume(std::string_view s) {
    // Compares bytes exactly, with no case folding or white-space skipping. substr clamps at the
    // end, so a short tail simply fails.
    if (text_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

Result<int64_t, std::string> parse_offset_seconds(Scanner& in) {
  in.skip_whitespace();
  if (in.at_end()) return fail(kTooShort);
  char c = in.peek();
  // Z, z, or UTC in any case, means an offset of zero.
  if (c == 'Z' || c == 'z') {
    in.advance();
    return int64_t{0};
  }
  if (c == 'U' || c == 'u') {
    TEV_TRY(in.word("UTC"));
    return int64_t{0};
  }
  int sign;
  if (c == '+') {
    sign = 1;
    in.advance();
  } else if (c == '-') {
    sign = -1;
    in.advance();
  } else if (in.consume("\u2212")) {
    sign = -1;
  } else {
    return fail(kInvalid);
  }
  TEV_ASSIGN_OR_RETURN(int64_t hours, in.two_digits());
  // Colons and white space in any number may sit between hours and minutes, so +0530, +05:30 and
  // +05 : 30 all give 19800 seconds.
  in.skip_colons_and_whitespace();
  TEV_ASSIGN_OR_RETURN(int64_t minutes, in.two_digits());
  if (hours >= 24 || minutes >= 60) return fail(kOutOfRange);
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

std::string format_timestamp(const Timestamp& time, std::string_view zone) {
  // Division truncates toward zero, so a negative remainder is moved into the previous day. For
  // example, seconds -1 gives days -1 and rest 86399, written 1969-12-31T23:59:59.
  int64_t days = time.seconds / kSecondsPerDay;
  int64_t rest = time.seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  Civil date = civil_from_days(days);
  uint32_t nanos = time.nanos % kNanosPerSecond;
  // nanos of 1'000'000'000 or more marks a leap second: the second field shows 60 and the fraction
  // shows the remainder.
  int64_t second = rest % 60 + (time.nanos >= kNanosPerSecond ? 1 : 0);

  std::string out;
  out.reserve(40);
  // Negative years keep at least four digits after the sign, so year -1 reads -0001. Years above
  // 9999 get a leading '+'.
  if (date.year < 0) {
    out += '-';
    append_digits(out, static_cast<uint64_t>(-date.year), 4);
  } else {
    if (date.year > 9999) out += '+';
    append_digits(out, static_cast<uint64_t>(date.year), 4);
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, static_cast<uint64_t>(rest / 3600), 2);
  out += ':';
  append_digits(out, static_cast<uint64_t>(rest / 60 % 60), 2);
  out += ':';
  append_digits(out, static_cast<uint64_t>(second), 2);
  if (nanos != 0) {
    out += '.';
    // The fraction uses the fewest of 3, 6 or 9 digits that lose nothing. For example, 500'000'000
    // is written .500, 250'000 is written .000250, and 1'500 is written .000001500.
    if (nanos % 1'000'000 == 0) {
      append_digits(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_digits(out, nanos / 1'000, 6);
    } else {
      append_digits(out, nanos, 9);
    }
  }
  out += zone;
  return out;
}

Result<Timestamp, std::string> parse_timestamp(std::string_view text) {
  Scanner in(text);
  in.skip_whitespace();
  if (in.at_end()) return fail(kTooShort);
  int64_t year;
  // A signed year may have any number of digits, while an unsigned one has at most four.
  if (in.peek() == '+' || in.peek() == '-') {
    bool negative = in.peek() == '-';
    in.advance();
    if (in.at_end()) return fail(kTooShort);
    // Testing for a digit here stops number() from skipping white space between the sign and the
    // digits.
    if (in.peek() < '0' || in.peek() > '9') return fail(kInvalid);
    TEV_ASSIGN_OR_RETURN(int64_t magnitude, in.number(SIZE_MAX));
    year = negative ? -magnitude : magnitude;
  } else {
    TEV_ASSIGN_OR_RETURN(int64_t y, in.number(4));
    year = y;
  }
  TEV_TRY(in.separator('-'));
  TEV_ASSIGN_OR_RETURN(int64_t month, in.number(2));
  if (month < 1 || month > 12) return fail(kOutOfRange);
  TEV_TRY(in.separator('-'));
  TEV_ASSIGN_OR_RETURN(int64_t day, in.number(2));
  if (day < 1 || day > 31) return fail(kOutOfRange);
  if (in.at_end()) return fail(kTooShort);
  // The date-time separator is read with no white space skipped before it, though number() skips
  // any white space after it.
  if (in.peek() != 'T' && in.peek() != 't' && in.peek() != ' ') return fail(kInvalid);
  in.advance();
  TEV_ASSIGN_OR_RETURN(int64_t hour, in.number(2));
  if (hour > 23) return fail(kOutOfRange);
  TEV_TRY(in.separator(':'));
  TEV_ASSIGN_OR_RETURN(int64_t minute, in.number(2));
  if (minute > 59) return fail(kOutOfRange);
  TEV_TRY(in.separator(':'));
  TEV_ASSIGN_OR_RETURN(int64_t second, in.number(2));
  // 60 is allowed for a leap second and folded below.
  if (second > 60) return fail(kOutOfRange);
  uint32_t nanos = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    if (in.at_end()) return fail(kTooShort);
    if (in.peek() < '0' || in.peek() > '9') return fail(kInvalid);
    // Each digit is worth a tenth of the one before, so .25 gives 200'000'000 + 50'000'000. After
    // nine digits scale reaches 1, then 0, so any further digits are consumed but add nothing.
    uint32_t scale = kNanosPerSecond;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      scale /= 10;
      nanos += static_cast<uint32_t>(in.peek() - '0') * scale;
      in.advance();
    }
  }
  TEV_ASSIGN_OR_RETURN(int64_t offset, parse_offset_seconds(in));
  in.skip_whitespace();
  if (!in.at_end()) return fail(kTrailing);

  // These checks run after the whole text is read, so a syntax error later in the text is reported
  // before an out-of-range year or a 31st of April.
  if (year > kMaxYear || year < -kMaxYear - 1) return fail(kOutOfRange);
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return fail(kOutOfRange);
  // The leap second is stored as second 59 plus an extra second in nanos, which keeps the seconds
  // count on the ordinary minute.
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSecond;
  }
  int64_t local = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
                  hour * 3600 + minute * 60 + second;
  // Subtracting the offset turns local time into UTC. For example, 10:00+02:00 gives 36000 - 7200
  // = 28800 seconds into the day, which is 08:00Z.
  return Timestamp{local - offset, nanos};
}

Timestamp timestamp_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Nanoseconds are floored into seconds, so nanos lands in 0..999'999'999 even before 1970.
  int64_t seconds = nanos / kNanosPerSecond;
  int64_t rest = nanos % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  return Timestamp{seconds, static_cast<uint32_t>(rest)};
}

}  // namespace tev
