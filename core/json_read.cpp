/*
 * Reads JSON text with one cursor, pos_, that moves forward through a string_view. It reads whole
 * documents into Value or CallValue trees, and typed pieces (strings, unsigned integers, records,
 * variants, tagged content) for callers that build their own types, plus checks and skips that
 * keep nothing. Each read first looks at the next token with peek_token and then consumes it, and
 * it reports failures as JsonError placed by counting lines up to an offset. Arrays and objects
 * are opened with enter, which spends one unit of remaining_depth_, and closed with leave, which
 * returns that unit and requires the closer. Objects gather their members in a per-depth Level
 * reused across objects and find repeated keys by a scan or by KeyIndex before the object is built
 * at its exact size.
 */
#include "core/json_read.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "core/hex.h"
#include "core/json_bytes.h"
#include "core/json_key_index.h"
#include "core/json_read_scratch.h"
#include "core/text.h"

namespace tev::json {
namespace {

// Messages shared by the reading, checking and skipping paths, so a fault gets the same text
// whichever path meets it.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";

// Objects smaller than this find repeated keys by a linear scan.
constexpr size_t kLinearKeys = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that a string copies without a closer look: not '"', '\\', a control character
// or the start of a multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  // Only 0x20 to 0x7F can be true here; the zero-initialised rest leaves control bytes and every
  // byte from 0x80 up to the slower checks in the string loops.
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// Where the decoded bytes of a string that is only checked go: nowhere, but whether it had
// an escape is noted.
struct Dropped {
  bool escaped = false;
  void append(const char*, size_t) {}
  void operator+=(char) { escaped = true; }
};

// Into any text type: std::string, or the call storage's text. At most four bytes, so the
// local buffer never allocates.
template <class Text>
void append_code_point(Text& out, char32_t c) {
  // std::string takes the UTF-8 bytes directly; other text types receive them through a temporary
  // std::string.
  if constexpr (std::is_same_v<Text, std::string>) {
    text::append_utf8(out, c);
  } else {
    std::string encoded;
    text::append_utf8(encoded, c);
    out.append(encoded);
  }
}
void append_code_point(Dropped& out, char32_t) { out.escaped = true; }

// Whether a number text that the float conversion found out of range is too large
// (rather than too small): the decimal exponent of its first non-zero digit is >= 0.
bool at_least_one(std::string_view number) {
  // For "1e400" the integer digits give first_exponent 0 and the exponent adds 400, so the number
  // is too large; for "0.002e-400" the first non-zero digit is the third after the point, giving
  // -3, and -403 means the value underflowed.
  size_t i = number[0] == '-' ? 1 : 0;
  int64_t first_exponent = 0;
  bool found = false;
  size_t int_start = i;
  while (i < number.size() && is_digit(number[i])) ++i;
  for (size_t k = int_start; k < i && !found; ++k) {
    if (number[k] != '0') {
      found = true;
      // With i past the integer digits, a first non-zero digit at k has i - k - 1 digits after it:
      // in "120" the '1' gives exponent 2.
      first_exponent = static_cast<int64_t>(i - k) - 1;
    }
  }
  if (i < number.size() && number[i] == '.') {
    size_t frac_start = ++i;
    while (i < number.size() && is_digit(number[i])) ++i;
    for (size_t k = frac_start; k < i && !found; ++k) {
      if (number[k] != '0') {
        found = true;
        first_exponent = -static_cast<int64_t>(k - frac_start) - 1;
      }
    }
  }
  if (!found) return false;
  int64_t exponent = 0;
  bool negative = false;
  // After the digits only an exponent can remain, since number_text checked the grammar; ++i steps
  // over its 'e' or 'E'.
  if (i < number.size()) {
    ++i;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    // The clamp at 10^9 keeps a long run of exponent digits from overflowing int64_t.
    for (; i < number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
  }
  return first_exponent + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

// A number's text once its grammar is checked: where it starts (at its sign), its
// significand while it fits 64 bits, whether it reads as a float, and whether a float
// conversion could find it too large.
struct Reader::NumberText {
  // Points at the '-' for negative numbers, since the caller consumed it before number_text runs.
  size_t start;
  // Digits stop being added once the next one would pass 2^64 - 1; the text is then converted as a
  // float instead.
  uint64_t significand;
  bool is_float;
  // Lets check_number skip the float conversion for numbers that cannot exceed the largest double.
  bool may_overflow;
};

struct Reader::Number {
  // Only the field matching kind is set: u for Unsigned, i for Negative, f for Float.
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  // Wording used in type and value errors, for example integer `5`.
  std::string describe() const {
    switch (kind) {
      case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
      case Kind::Negative: return "integer `" + std::to_string(i) + "`";
      case Kind::Float: break;
    }
    std::string out = "floating point `";
    append_double(out, f);
    out += '`';
    return out;
  }

  // Into a tree of either value type.
  template <class V>
  void store(V& out) const {
    switch (kind) {
      case Kind::Unsigned: out = u; break;
      case Kind::Negative: out = i; break;
      case Kind::Float: out = f; break;
    }
  }

  // Into a fresh null value.
  void store(yaml::Value& out) const {
    switch (kind) {
      // Negative integers go in as NegativeInt, an alternative separate from uint64_t.
      case Kind::Unsigned: out.data.emplace<uint64_t>(u); break;
      case Kind::Negative: out.data.emplace<yaml::NegativeInt>(yaml::NegativeInt{i}); break;
      case Kind::Float: out.data.emplace<double>(f); break;
    }
  }
};

// The members of an object being read into a tree of type V, gathered before the object
// is built at its exact size.
template <class V>
struct Reader::Level {
  using Member = std::pair<typename V::string_t, V>;
  // Reused by every object read at this depth: it is cleared at the start of each one, so its
  // capacity carries over.
  std::vector<Member, CallAllocator<Member>> members;
  // Used only once an object passes kLinearKeys members; it is reset together with members.
  KeyIndex index;
};

struct Reader::Levels {
  // Held through unique_ptr so that growing these vectors never moves a Level: an outer
  // object_into keeps references into its Level while nested objects add deeper ones.
  std::vector<std::unique_ptr<Level<Value>>> values;
  std::vector<std::unique_ptr<Level<CallValue>>> call_values;

  template <class V>
  Level<V>& at(size_t depth) {
    auto& levels = [&]() -> auto& {
      if constexpr (std::is_same_v<V, Value>) {
        return values;
      } else {
        return call_values;
      }
    }();
    while (levels.size() <= depth) levels.push_back(std::make_unique<Level<V>>());
    return *levels[depth];
  }
};

Result<Value, JsonError> parse(std::string_view text) {
  return read_document(text, [](Reader& reader) { return reader.value(); });
}

Result<CallValue, JsonError> parse_call_value(std::string_view text) {
  return read_document(text, [](Reader& reader) { return reader.call_value(); });
}

// text_ is only viewed: it must outlive the reader and any key view that next_key handed out from
// it.
Reader::Reader(std::string_view text) : text_(text) {}
Reader::~Reader() = default;

JsonError Reader::error_at(size_t index, std::string message) const {
  size_t line = 1;
  size_t line_start = 0;
  const char* data = text_.data();
  for (const void* nl; (nl = std::memchr(data + line_start, '\n', index - line_start)) != nullptr;) {
    line_start = static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
    ++line;
  }
  return JsonError{std::move(message), line, index - line_start};
}

JsonError Reader::peek_error(std::string message) const {
  // Counts the peeked byte as read, so the column points at it; at end of text the index stops at
  // the size. Peeking ']' at offset 3 of "[1,]" gives column 4.
  return error_at(std::min(text_.size(), pos_ + 1), std::move(message));
}

JsonError Reader::error_here(std::string message) const { return error(std::move(message)); }

JsonError Reader::placed(JsonError error) const {
  if (error.line != 0) return error;
  return this->error(std::move(error.message));
}

int Reader::peek_token() {
  const size_t n = text_.size();
  while (pos_ < n) {
    char c = text_[pos_];
    // The byte is returned as unsigned char, so bytes from 0x80 up come back as 128 to 255 and
    // never as -1, which means end of text. The token is not consumed.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Result<void, JsonError> Reader::finish() {
  if (peek_token() >= 0) return fail(peek_error(std::string(kTrailingCharacters)));
  return {};
}

// Matches the rest of a literal after its first letter, which the caller consumed; pos_ moves past
// a wrong byte first, so the column includes it.
Result<void, JsonError> Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail(error(std::string(kEofValue)));
    if (text_[pos_++] != expected) return fail(error(std::string(kExpectedIdent)));
  }
  return {};
}

// Expects pos_ at the first digit, with any '-' already consumed when positive is false, and
// leaves pos_ after the number. Leading zeros are refused: "01" fails at the '1'.
Result<Reader::NumberText, JsonError> Reader::number_text(bool positive) {
  const char* d = text_.data();
  const size_t n = text_.size();
  NumberText number{positive ? pos_ : pos_ - 1, 0, false, false};
  if (pos_ >= n) return fail(error(std::string(kEofValue)));
  const char first = d[pos_++];
  if (first == '0') {
    if (pos_ < n && is_digit(d[pos_])) return fail(peek_error(std::string(kInvalidNumber)));
  } else if (first >= '1' && first <= '9') {
    const size_t digits_start = pos_ - 1;
    number.significand = static_cast<uint64_t>(first - '0');
    for (; pos_ < n && is_digit(d[pos_]); ++pos_) {
      auto digit = static_cast<uint64_t>(d[pos_] - '0');
      // This tests whether significand * 10 + digit would pass 2^64 - 1. For 18446744073709551616
      // the last step has significand 1844674407370955161 and digit 6, above (max - 6) / 10 =
      // 1844674407370955160, so the number becomes a float.
      if (number.significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) number.is_float = true;
      if (!number.is_float) number.significand = number.significand * 10 + digit;
    }
    // Below 10^308 whatever its fraction: only more digits or an exponent reach the
    // largest double.
    number.may_overflow = pos_ - digits_start > 308;
  } else {
    return fail(error(std::string(kInvalidNumber)));
  }
  if (pos_ < n && d[pos_] == '.') {
    ++pos_;
    number.is_float = true;
    // A '.' needs a digit after it: "1." at the end of text is an EOF error, and "1.e5" is an
    // invalid number.
    if (pos_ >= n) return fail(peek_error(std::string(kEofValue)));
    if (!is_digit(d[pos_])) return fail(peek_error(std::string(kInvalidNumber)));
    while (pos_ < n && is_digit(d[pos_])) ++pos_;
  }
  if (pos_ < n && (d[pos_] == 'e' || d[pos_] == 'E')) {
    ++pos_;
    number.is_float = true;
    // Any exponent may reach past the largest double, so check_number always converts such a
    // number.
    number.may_overflow = true;
    if (pos_ < n && (d[pos_] == '+' || d[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail(error(std::string(kEofValue)));
    if (!is_digit(d[pos_++])) return fail(error(std::string(kInvalidNumber)));
    while (pos_ < n && is_digit(d[pos_])) ++pos_;
  }
  return number;
}

Result<double, JsonError> Reader::float_value(const NumberText& number) {
  double value = 0;
  // Converts the exact text from the sign up to pos_, so the number must have just been read.
  auto [end, ec] = std::from_chars(text_.data() + number.start, text_.data() + pos_, value);
  // from_chars leaves value untouched on this error, so an underflow is set here to a zero of the
  // number's sign and only a too-large number fails: "1e400" fails, while "-1e-400" reads as -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (at_least_one(text_.substr(number.start, pos_ - number.start))) return fail(error(std::string(kNumberOutOfRange)));
    value = text_[number.start] == '-' ? -0.0 : 0.0;
  }
  return value;
}

Result<Reader::Number, JsonError> Reader::number(bool positive) {
  TEV_ASSIGN_OR_RETURN(NumberText text, number_text(positive));
  Number number;
  if (!text.is_float) {
    // Negative integers reach down to -2^63: a magnitude of 2^63 maps straight to the int64_t
    // minimum, since negating it as int64_t would overflow.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (positive) {
      number.u = text.significand;
      return number;
    }
    // A magnitude of 0 falls through, so "-0" reads as the float -0.0; magnitudes above 2^63, such
    // as -9223372036854775809, read as floats too.
    if (text.significand != 0 && text.significand <= kMinMagnitude) {
      number.kind = Number::Kind::Negative;
      number.i = text.significand == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                                   : -static_cast<int64_t>(text.significand);
      return number;
    }
  }
  number.kind = Number::Kind::Float;
  TEV_ASSIGN_OR_RETURN(number.f, float_value(text));
  return number;
}

// A checked number has no value to keep, so only one that may be too large is converted.
Result<void, JsonError> Reader::check_number(bool positive) {
  TEV_ASSIGN_OR_RETURN(NumberText text, number_text(positive));
  if (text.is_float && text.may_overflow) TEV_TRY(float_value(text));
  return {};
}

// Reads exactly four hex digits; pos_ passes a bad digit before the error, so its column includes
// it.
Result<uint16_t, JsonError> Reader::hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail(error(std::string(kEofString)));
    int digit = hex_digit_value(static_cast<unsigned char>(text_[pos_++]));
    if (digit < 0) return fail(error(std::string(kInvalidEscape)));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint16_t>(value);
}

template <class Out>
Result<void, JsonError> Reader::escape(Out& out) {
  if (pos_ >= text_.size()) return fail(error(std::string(kEofString)));
  switch (text_[pos_++]) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return fail(error(std::string(kInvalidEscape)));
  }
  TEV_ASSIGN_OR_RETURN(uint16_t unit, hex4());
  // A low surrogate may only follow a high one.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(error(std::string(kLoneSurrogate)));
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_code_point(out, unit);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail(error(std::string(kEofString)));
    if (text_[pos_++] != expected) return fail(error(std::string(kEndOfHexEscape)));
  }
  TEV_ASSIGN_OR_RETURN(uint16_t low, hex4());
  if (low < 0xDC00 || low > 0xDFFF) return fail(error(std::string(kLoneSurrogate)));
  append_code_point(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
  return {};
}

// Runs with pos_ just after the opening quote and stops after the closing one. Bytes that need no
// decoding stay in the run from run to pos_ and are appended in one piece when a quote or a
// backslash ends it; an escape is then decoded and a new run starts after it.
template <class Out>
Result<void, JsonError> Reader::string_into(Out& out) {
  const auto* d = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  size_t run = pos_;
  while (true) {
    pos_ = skip_plain_ascii(d, n, pos_);
    while (pos_ < n && kPlainStringByte[d[pos_]]) ++pos_;
    if (pos_ >= n) return fail(error(std::string(kEofString)));
    unsigned char c = d[pos_];
    if (c == '"') {
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      return {};
    }
    if (c == '\\') {
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      TEV_TRY(escape(out));
      run = pos_;
    } else if (c < 0x20) {
      // pos_ passes the control byte first, so the column points at it.
      ++pos_;
      return fail(error(std::string(kControlCharacter)));
    } else {
      // A byte from 0x80 up starts a multi-byte sequence: the whole length that utf8_sequence
      // returns joins the run, and a length of 0 fails.
      size_t length = utf8_sequence(d + pos_, n - pos_);
      if (length == 0) {
        ++pos_;
        return fail(error(std::string(kInvalidUnicode)));
      }
      pos_ += length;
    }
  }
}

// Appends to out rather than replacing it, so callers clear it first.
template <class Text>
Result<void, JsonError> Reader::string_body(Text& out) {
  return string_into(out);
}

// Validates a string body, escapes included, and keeps nothing.
Result<void, JsonError> Reader::check_string_body() {
  Dropped dropped;
  return string_into(dropped);
}

// Applies the same control-byte and UTF-8 checks as string_into, but escapes are only validated,
// not decoded, and pos_ moves past each byte before it is examined.
Result<void, JsonError> Reader::skip_string() {
  const auto* d = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  while (true) {
    pos_ = skip_plain_ascii(d, n, pos_);
    while (pos_ < n && kPlainStringByte[d[pos_]]) ++pos_;
    if (pos_ >= n) return fail(error(std::string(kEofString)));
    unsigned char c = d[pos_++];
    if (c == '"') return {};
    if (c == '\\') {
      if (pos_ >= n) return fail(error(std::string(kEofString)));
      switch (d[pos_++]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          TEV_TRY(hex4());
          break;
        default:
          return fail(error(std::string(kInvalidEscape)));
      }
    } else if (c < 0x20) {
      return fail(error(std::string(kControlCharacter)));
    } else {
      // pos_ is already past the lead byte, so the sequence is measured from pos_ - 1 and pos_
      // moves on by the rest of it.
      size_t length = utf8_sequence(d + pos_ - 1, n - pos_ + 1);
      if (length == 0) return fail(error(std::string(kInvalidUnicode)));
      pos_ += length - 1;
    }
  }
}

// Runs at the 'e' or 'E'; an exponent without a digit fails after consuming the byte in its place,
// so in "1e+x" the error points at the 'x'.
Result<void, JsonError> Reader::skip_exponent() {
  const size_t n = text_.size();
  ++pos_;
  if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
  if (pos_ >= n || !is_digit(text_[pos_])) {
    if (pos_ < n) ++pos_;
    return fail(error(std::string(kInvalidNumber)));
  }
  while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  return {};
}

// Checks the number grammar only: a skipped number has no value to overflow.
Result<void, JsonError> Reader::skip_number() {
  const size_t n = text_.size();
  // skip has already consumed any '-'; '\0' marks end of text here and falls to the invalid-number
  // case.
  char first = pos_ < n ? text_[pos_] : '\0';
  if (first == '0') {
    ++pos_;
    if (pos_ < n && is_digit(text_[pos_])) return fail(peek_error(std::string(kInvalidNumber)));
  } else if (first >= '1' && first <= '9') {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    if (pos_ < n) ++pos_;
    return fail(error(std::string(kInvalidNumber)));
  }
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n || !is_digit(text_[pos_])) return fail(peek_error(std::string(kInvalidNumber)));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) return skip_exponent();
  return {};
}

// Walks one value of any nesting with an explicit stack instead of recursion, so remaining_depth_
// is neither spent nor checked. Each pass reads one value, then the commas and closers after it,
// then an object's next key and colon. For "[1,[]]": '[' opens, '1' is read, the comma is
// consumed, the inner '[' pushes the outer one onto frames, and two ']' close both.
Result<void, JsonError> Reader::skip() {
  // Open arrays and objects outside the innermost one, which is `enclosing`.
  std::string frames;
  char enclosing = 0;
  while (true) {
    int c = peek_token();
    if (c < 0) return fail(peek_error(std::string(kEofValue)));
    char frame = 0;
    switch (c) {
      case 'n': ++pos_; TEV_TRY(ident("ull")); break;
      case 't': ++pos_; TEV_TRY(ident("rue")); break;
      case 'f': ++pos_; TEV_TRY(ident("alse")); break;
      case '-': ++pos_; TEV_TRY(skip_number()); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        TEV_TRY(skip_number());
        break;
      case '"': ++pos_; TEV_TRY(skip_string()); break;
      case '[':
      case '{':
        if (enclosing != 0) frames.push_back(enclosing);
        enclosing = 0;
        ++pos_;
        frame = static_cast<char>(c);
        break;
      default:
        // An element is read here right after an array's first "[" only when it is not
        // "]", so a "]" in its place follows a comma.
        return fail(peek_error(std::string(c == ']' && enclosing == '[' ? kTrailingComma : kExpectedValue)));
    }
    // accept_comma is true after a finished value, so a ',' or a closer must follow; after an
    // opener it is false, so a closer (an empty container) or the first element must follow.
    bool accept_comma = true;
    if (frame != 0) {
      accept_comma = false;
    } else if (enclosing != 0) {
      // A scalar finished an element of the innermost container.
      frame = enclosing;
      enclosing = 0;
    } else if (!frames.empty()) {
      frame = frames.back();
      frames.pop_back();
    } else {
      // A scalar at top level is the whole value.
      return {};
    }
    while (true) {
      int d = peek_token();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        // Closing the outermost container ends the value; otherwise the container around it has
        // just finished an element.
        if (frames.empty()) return {};
        frame = frames.back();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) return fail(peek_error(std::string(frame == '[' ? kEofList : kEofObject)));
      if (accept_comma) return fail(peek_error(std::string(frame == '[' ? kExpectedListEnd : kExpectedObjectEnd)));
      break;
    }
    // Each element of an object is preceded by a string key and a colon.
    if (frame == '{') {
      int d = peek_token();
      if (d < 0) return fail(peek_error(std::string(kEofObject)));
      // An empty object was closed above, so a "}" here follows a comma.
      if (d == '}') return fail(peek_error(std::string(kTrailingComma)));
      if (d != '"') return fail(peek_error(std::string(kKeyMustBeString)));
      ++pos_;
      TEV_TRY(skip_string());
      d = peek_token();
      if (d < 0) return fail(peek_error(std::string(kEofObject)));
      if (d != ':') return fail(peek_error(std::string(kExpectedColon)));
      ++pos_;
    }
    // Remembered so the next pass knows which container its value belongs to.
    enclosing = frame;
  }
}

// Consumes nothing unless the next token starts with 'n', which must then spell null; true means a
// null was read.
Result<bool, JsonError> Reader::null() {
  if (peek_token() != 'n') return false;
  ++pos_;
  TEV_TRY(ident("ull"));
  return true;
}

Result<std::string, JsonError> Reader::string(std::string_view expected) {
  std::string out;
  TEV_TRY(read_string(out, expected));
  return out;
}

Result<std::optional<std::string>, JsonError> Reader::optional_string(std::string_view expected) {
  std::optional<std::string> out;
  TEV_TRY(read_optional_string(out, expected));
  return out;
}

// The type is checked before out is cleared, so a type mismatch leaves out as it was.
Result<void, JsonError> Reader::read_string(std::string& out, std::string_view expected) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c != '"') return fail(invalid_type(expected));
  ++pos_;
  out.clear();
  return string_body(out);
}

// out is emplaced fresh before reading and reset on null.
Result<void, JsonError> Reader::read_optional_string(std::optional<std::string>& out, std::string_view expected) {
  TEV_ASSIGN_OR_RETURN(bool is_null, null());
  if (!is_null) return read_string(out.emplace(), expected);
  out.reset();
  return {};
}

// A '-' is consumed before number so that the error can name the value: -1 is an invalid value,
// while floats, -0 included, are an invalid type.
Result<uint64_t, JsonError> Reader::u64() {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  bool positive = c != '-';
  if (!positive) {
    ++pos_;
  } else if (!is_digit(static_cast<char>(c))) {
    return fail(invalid_type("u64"));
  }
  TEV_ASSIGN_OR_RETURN(Number number, this->number(positive));
  switch (number.kind) {
    case Number::Kind::Unsigned: return number.u;
    case Number::Kind::Negative: return fail(error(json::invalid_value(number.describe(), "u64")));
    case Number::Kind::Float: break;
  }
  return fail(error(json::invalid_type(number.describe(), "u64")));
}

// Names what was found instead of expected. Scalars are read to their end to describe them, so the
// error is placed after the whole value, and a scalar that is itself malformed returns its own
// syntax error instead. Arrays and objects are named without being consumed.
JsonError Reader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_token()) {
    case 'n':
    case 't':
    case 'f': {
      char c = text_[pos_++];
      auto checked = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!checked.ok()) return std::move(checked).error();
      found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      bool positive = text_[pos_] != '-';
      if (!positive) ++pos_;
      auto number = this->number(positive);
      if (!number.ok()) return std::move(number).error();
      found = number->describe();
      break;
    }
    case '"': {
      ++pos_;
      std::string text;
      auto read = string_body(text);
      if (!read.ok()) return std::move(read).error();
      found = "string " + debug_quote(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return peek_error(std::string(kExpectedValue));
  }
  return error(json::invalid_type(found, expected));
}

// Spends one unit of depth and consumes the opener; the unit comes back through leave, or at once
// on failure, so the count stays balanced as the error goes up.
Result<void, JsonError> Reader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail(peek_error(std::string(kRecursionLimit)));
  }
  ++pos_;
  return {};
}

// Reports whether another element follows, leaving pos_ at it; first tells whether a comma is
// needed. After a comma, ']' is a trailing comma, as in "[1,]".
Result<bool, JsonError> Reader::next_element(bool& first) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofList)));
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail(peek_error(std::string(kExpectedListEnd)));
  ++pos_;
  c = peek_token();
  if (c == ']') return fail(peek_error(std::string(kTrailingComma)));
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  return true;
}

// Works like next_element for objects, and also requires and consumes the key's opening quote,
// leaving the key body to the caller.
Result<bool, JsonError> Reader::key_start(bool& first) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofObject)));
  if (c == '}') return false;
  if (first) {
    first = false;
  } else if (c == ',') {
    ++pos_;
    c = peek_token();
    if (c == '}') return fail(peek_error(std::string(kTrailingComma)));
    if (c < 0) return fail(peek_error(std::string(kEofValue)));
  } else {
    return fail(peek_error(std::string(kExpectedObjectEnd)));
  }
  if (c != '"') return fail(peek_error(std::string(kKeyMustBeString)));
  ++pos_;
  return true;
}

// Clears key and decodes the next key into it; false means the object's '}' is next and has not
// been consumed.
template <class Text>
Result<bool, JsonError> Reader::next_key(bool& first, Text& key) {
  TEV_ASSIGN_OR_RETURN(bool more, key_start(first));
  if (!more) return false;
  key.clear();
  TEV_TRY(string_body(key));
  return true;
}

// Most keys hold no escape, so their text is their value: a first pass checks the key and
// finds out, and only a key with escapes is read again, decoded.
Result<bool, JsonError> Reader::next_key(bool& first, std::string_view& key) {
  TEV_ASSIGN_OR_RETURN(bool more, key_start(first));
  if (!more) return false;
  const size_t start = pos_;
  Dropped dropped;
  TEV_TRY(string_into(dropped));
  if (!dropped.escaped) {
    // pos_ is past the closing quote, so the view ends one byte before it.
    key = text_.substr(start, pos_ - 1 - start);
    return true;
  }
  pos_ = start;
  // An escaped key is decoded into key_, which the next escaped key overwrites, so the view lasts
  // only until then.
  key_.clear();
  TEV_TRY(string_body(key_));
  key = key_;
  return true;
}

Result<void, JsonError> Reader::colon() {
  int c = peek_token();
  if (c == ':') {
    ++pos_;
    return {};
  }
  return fail(peek_error(std::string(c < 0 ? kEofObject : kExpectedColon)));
}

Result<void, JsonError> Reader::end_array() {
  int c = peek_token();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    // A comma before ']' is a trailing comma; a comma before anything else is reported as trailing
    // characters.
    bool comma_then_end = peek_token() == ']';
    return fail(peek_error(std::string(comma_then_end ? kTrailingComma : kTrailingCharacters)));
  }
  return fail(peek_error(std::string(c < 0 ? kEofList : kTrailingCharacters)));
}

Result<void, JsonError> Reader::end_object() {
  int c = peek_token();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == ',') return fail(peek_error(std::string(kTrailingComma)));
  return fail(peek_error(std::string(c < 0 ? kEofObject : kTrailingCharacters)));
}

// Returns the depth unit and always tries the closer first, so a content error raised as the body
// ended, such as a missing field, is placed just past the '}' or ']'. When the body failed, its
// error wins over the closer's.
Result<void, JsonError> Reader::leave(char close, Result<void, JsonError> body) {
  ++remaining_depth_;
  Result<void, JsonError> end = close == ']' ? end_array() : end_object();
  if (!body.ok()) return fail(placed(std::move(body).error()));
  return end;
}

// Checks for the expected opener and enters it; any other value is named by invalid_type.
Result<void, JsonError> Reader::open(char open, std::string_view expected) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c != open) return fail(invalid_type(expected));
  return enter();
}

// A record may be an object or a positional array; the returned opener tells the caller which form
// follows.
Result<char, JsonError> Reader::open_record(std::string_view expected) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c != '{' && c != '[') return fail(invalid_type(expected));
  TEV_TRY(enter());
  return static_cast<char>(c);
}

// Returns the matched field's index with its colon consumed, record.fields.size() when the object
// has ended, or the largest size_t for a key that matches no field, leaving its value to the
// caller. Bit i of seen marks field i as read, so a repeated field is a content error that leave
// places later.
Result<size_t, JsonError> Reader::field_index(const Record& record, uint64_t& seen, bool& first) {
  std::string_view key;
  TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
  if (!more) return record.fields.size();
  size_t index = std::numeric_limits<size_t>::max();
  for (size_t i = 0; i < record.fields.size(); ++i) {
    if (record.fields[i].name == key) {
      const uint64_t bit = uint64_t{1} << i;
      if ((seen & bit) != 0) return fail(content_error(duplicate_field(key)));
      seen |= bit;
      index = i;
      break;
    }
  }
  TEV_TRY(colon());
  return index;
}

// Expects pos_ at the digits, with any '-' already consumed.
Result<void, JsonError> Reader::yaml_number_into(yaml::Value& out, bool positive) {
  TEV_ASSIGN_OR_RETURN(Number number, this->number(positive));
  number.store(out);
  return {};
}

Result<Value, JsonError> Reader::value(Duplicates duplicates) {
  Value out;
  TEV_TRY(value_into(out, duplicates));
  return out;
}

Result<CallValue, JsonError> Reader::call_value(Duplicates duplicates) {
  CallValue out;
  TEV_TRY(value_into(out, duplicates));
  return out;
}

// Dispatches on the first token; nested arrays and objects recurse through enter and leave, so
// nesting is bounded by remaining_depth_.
template <class V>
Result<void, JsonError> Reader::value_into(V& out, Duplicates duplicates) {
  int c = peek_token();
  switch (c) {
    case -1:
      return fail(peek_error(std::string(kEofValue)));
    case 'n':
      ++pos_;
      TEV_TRY(ident("ull"));
      out = nullptr;
      return {};
    case 't':
      ++pos_;
      TEV_TRY(ident("rue"));
      out = true;
      return {};
    case 'f':
      ++pos_;
      TEV_TRY(ident("alse"));
      out = false;
      return {};
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      bool positive = c != '-';
      if (!positive) ++pos_;
      TEV_ASSIGN_OR_RETURN(Number number, this->number(positive));
      number.store(out);
      return {};
    }
    case '"':
      ++pos_;
      // The string is created empty in out and decoded straight into its storage.
      out = V::value_t::string;
      return string_body(out.template get_ref<typename V::string_t&>());
    case '[':
      TEV_TRY(enter());
      return leave(']', array_into(out, duplicates));
    case '{':
      TEV_TRY(enter());
      return leave('}', object_into(out, duplicates));
    default:
      return fail(peek_error(std::string(kExpectedValue)));
  }
}

template <class V>
Result<void, JsonError> Reader::array_into(V& out, Duplicates duplicates) {
  out = V::array();
  auto& items = out.template get_ref<typename V::array_t&>();
  bool first = true;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
    if (!more) return {};
    // Each element is created first and then filled where it lies.
    items.emplace_back();
    TEV_TRY(value_into(items.back(), duplicates));
  }
}

template <class V>
Result<void, JsonError> Reader::object_into(V& out, Duplicates duplicates) {
  // remaining_depth_ falls by one at each enter, so this index grows with nesting and a nested
  // object never shares the Level of the object that holds it.
  auto depth = static_cast<size_t>(127 - remaining_depth_);
  if (!levels_) levels_ = std::make_unique<Levels>();
  Level<V>& level = levels_->at<V>(depth);
  auto& members = level.members;
  auto& index = level.index;
  // The Level may still hold the previous object's keys at this depth, so both are emptied before
  // use.
  members.clear();
  index.reset();
  bool first = true;
  // Moved into each member and cleared by next_key before each reuse.
  typename V::string_t key;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
    if (!more) break;
    size_t n = members.size();
    members.emplace_back(std::move(key), V());
    size_t earlier = n;
    // Below kLinearKeys a scan is used; from then on find_or_add first records the earlier keys it
    // has not yet seen, then checks key n.
    if (n < kLinearKeys) {
      for (size_t i = 0; i < n; ++i) {
        if (members[i].first == members[n].first) {
          earlier = i;
          break;
        }
      }
    } else {
      // The lambda looks members up by index on each call, so no view outlives the emplace_back
      // that may move members' storage.
      earlier = index.find_or_add([&](size_t i) { return std::string_view(members[i].first); }, n);
    }
    if (earlier == n) {
      TEV_TRY(colon());
      TEV_TRY(value_into(members[n].second, duplicates));
      continue;
    }
    // Refuse gives a content error, which leave places later.
    if (duplicates == Duplicates::Refuse) {
      return fail(content_error(duplicate_entry(members[n].first)));
    }
    // KeepLast drops the repeated member, so the key keeps its first position and takes the later
    // value: {"a":1,"b":2,"a":3} gives a:3, b:2. find_or_add did not record key n, so the index
    // still matches members.
    members.pop_back();
    TEV_TRY(colon());
    V later;
    TEV_TRY(value_into(later, duplicates));
    members[earlier].second = std::move(later);
  }
  // Members move into an object reserved at their exact count; keys are already distinct, so they
  // are appended through the base Container.
  out = V::object();
  auto& object = out.template get_ref<typename V::object_t&>();
  object.reserve(members.size());
  for (auto& [name, item] : members) object.Container::emplace_back(std::move(name), std::move(item));
  // Clearing keeps the capacity for the next object read at this depth.
  members.clear();
  return {};
}

// Reads a string and returns the position of the equal name in names; an unknown name fails with
// the list of names.
Result<size_t, JsonError> Reader::variant_name(std::span<const std::string_view> names) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c != '"') return fail(invalid_type("variant identifier"));
  ++pos_;
  std::string name;
  TEV_TRY(string_body(name));
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return fail(error(unknown_variant(name, names)));
}

// Accepts either a bare string "name" or a one-member object {"name": null} whose value must be
// null.
Result<size_t, JsonError> Reader::variant(std::span<const std::string_view> names) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c == '"') return variant_name(names);
  if (c != '{') return fail(peek_error(std::string(kExpectedValue)));
  TEV_TRY(enter());
  auto chosen = [&]() -> Result<size_t, JsonError> {
    TEV_ASSIGN_OR_RETURN(size_t index, variant_name(names));
    TEV_TRY(colon());
    int v = peek_token();
    if (v < 0) return fail(peek_error(std::string(kEofValue)));
    if (v != 'n') return fail(invalid_type("unit"));
    ++pos_;
    TEV_TRY(ident("ull"));
    return index;
  }();
  // The depth unit comes back before any return, whether or not the inner read succeeded.
  ++remaining_depth_;
  if (!chosen.ok()) return chosen;
  int end = peek_token();
  if (end == '}') {
    ++pos_;
    return chosen;
  }
  // Anything after the one member fails.
  return fail(error(std::string(end < 0 ? kEofObject : kExpectedValue)));
}

// Reads an object whose member tag names the variant, or an array whose first element does. In the
// object form the tag may come anywhere; the other members are kept in read order with no
// duplicate check at this level, while values inside them keep the last of any repeated keys.
Result<TaggedContent, JsonError> Reader::tagged(std::string_view tag, std::string_view expected,
                                                std::span<const std::string_view> names) {
  int c = peek_token();
  if (c < 0) return fail(peek_error(std::string(kEofValue)));
  if (c != '{' && c != '[') return fail(invalid_type(expected));
  TEV_TRY(enter());
  TaggedContent content;
  auto body = [&]() -> Result<void, JsonError> {
    bool first = true;
    if (c == '[') {
      content.positional = true;
      TEV_ASSIGN_OR_RETURN(bool has_tag, next_element(first));
      // An empty array has no tag.
      if (!has_tag) return fail(content_error(missing_field(tag)));
      TEV_ASSIGN_OR_RETURN(content.variant, variant_name(names));
      while (true) {
        TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
        if (!more) return {};
        content.elements.emplace_back();
        TEV_TRY(value_into(content.elements.back(), Duplicates::KeepLast));
      }
    }
    bool has_tag = false;
    std::string key;
    while (true) {
      TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
      if (!more) break;
      if (key == tag) {
        if (has_tag) return fail(content_error(duplicate_field(tag)));
        TEV_TRY(colon());
        TEV_ASSIGN_OR_RETURN(content.variant, variant_name(names));
        has_tag = true;
      } else {
        TEV_TRY(colon());
        content.members.emplace_back(std::move(key), Value());
        TEV_TRY(value_into(content.members.back().second, Duplicates::KeepLast));
      }
    }
    if (!has_tag) return fail(content_error(missing_field(tag)));
    return {};
  };
  // leave places a missing tag just past the closer.
  TEV_TRY(leave(c == '[' ? ']' : '}', body()));
  return content;
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string duplicate_entry(std::string_view key) { return "duplicate entry with key " + debug_quote(key); }

std::string invalid_length(size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// With names a, b and c and found x, this gives: unknown variant `x`, expected one of `a`, `b`,
// `c`.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(found) + "`, ";
  if (names.empty()) return out + "there are no variants";
  out += "expected ";
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return out + quoted(names[0]);
  if (names.size() == 2) return out + quoted(names[0]) + " or " + quoted(names[1]);
  out += "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// For a record named Point with 2 fields this gives "Point with 2 elements".
std::string positional(const Record& record) {
  size_t n = record.fields.size();
  return std::string(record.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Uses the same wording as Number::describe and the found text of invalid_type; any type not
// listed, null included, is described as null.
std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Value::value_t::number_float: {
      std::string out = "floating point `";
      append_double(out, value.get<double>());
      return out + "`";
    }
    case Value::value_t::string:
      return "string " + debug_quote(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "null";
  }
}

// Used by the YAML reading, the checks and the header's templates, in other translation units.
template Result<void, JsonError> Reader::string_body<std::string>(std::string& out);
template Result<bool, JsonError> Reader::next_key<std::string>(bool& first, std::string& key);
template Result<void, JsonError> Reader::string_body<CallText>(CallText& out);
template Result<bool, JsonError> Reader::next_key<CallText>(bool& first, CallText& key);
template Result<void, JsonError> Reader::value_into<Value>(Value& out, Duplicates duplicates);

}  // namespace tev::json
