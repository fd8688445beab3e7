/*
 * Tests the JSON reader. parse builds a Value tree and reports a failure as a JsonError carrying a
 * message, a line and a column. Reader also reads typed data through record, map, sequence,
 * variant and tagged. Each of these calls a callback that must consume exactly one value per
 * field, entry or element. read_document runs a reader function over the whole text and then
 * rejects anything left after the value. The cases pin down exact error positions, how number
 * kinds are kept, the duplicate-key rules, the shared depth limit, skipping of unread members, and
 * string scanning at every byte offset.
 */
#include "core/json_read.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tev::json {

// Lets gtest print a JsonError as its readable text in failure output. It must live in JsonError's
// namespace so argument-dependent lookup finds it.
void PrintTo(const JsonError& error, std::ostream* out) { *out << error.text(); }

namespace {

// Input text and the exact JsonError it must produce. The record and variant tests reuse it too.
struct SyntaxCase {
  std::string text;
  std::string message;
  size_t line;
  size_t column;
};

// Builds depth opening brackets followed by depth closing ones, so nested(2) is "[[]]", which is
// two levels of arrays.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The column is the 1-based byte position of the offending byte on its line, or of the last byte
// read when the input ends early. It is 0 when nothing on the line was read: "" gives 1,0, and a
// newline inside a string gives 2,0. For the depth rows, the five-byte prefix {"a": plus 127
// brackets reaches column 132, and the object makes that the 128th level.
TEST(JsonRead, SyntaxErrorsCarryMessageLineAndColumn) {
  const std::vector<SyntaxCase> cases = {
      {"", "EOF while parsing a value", 1, 0},
      {"  \n ", "EOF while parsing a value", 2, 1},
      {"[", "EOF while parsing a list", 1, 1},
      {"[1", "EOF while parsing a list", 1, 2},
      {"[1,", "EOF while parsing a value", 1, 3},
      {"{", "EOF while parsing an object", 1, 1},
      {"{\"a\"", "EOF while parsing an object", 1, 4},
      {"{\"a\":", "EOF while parsing a value", 1, 5},
      {"{\"a\":1", "EOF while parsing an object", 1, 6},
      {"\"abc", "EOF while parsing a string", 1, 4},
      {"\"\\", "EOF while parsing a string", 1, 2},
      {"\"\\u12", "EOF while parsing a string", 1, 5},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"nul", "EOF while parsing a value", 1, 3},
      {"nulx", "expected ident", 1, 4},
      {"tru e", "expected ident", 1, 4},
      {"fals", "EOF while parsing a value", 1, 4},
      {"x", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {".5", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"[,1]", "expected value", 1, 2},
      {"{\"a\":}", "expected value", 1, 6},
      {"'a'", "expected value", 1, 1},
      {"{1:2}", "key must be a string", 1, 2},
      {"{\"a\":1,b:2}", "key must be a string", 1, 8},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"1 2", "trailing characters", 1, 3},
      {"[]\n\n  x", "trailing characters", 3, 3},
      {"\"\\x\"", "invalid escape", 1, 3},
      {"\"\\u12x4\"", "invalid escape", 1, 6},
      {"01", "invalid number", 1, 2},
      {"-", "EOF while parsing a value", 1, 1},
      {"-a", "invalid number", 1, 2},
      {"1.", "EOF while parsing a value", 1, 2},
      {"1.x", "invalid number", 1, 3},
      {"1e", "EOF while parsing a value", 1, 2},
      {"1e+", "EOF while parsing a value", 1, 3},
      {"1ex", "invalid number", 1, 3},
      {"1e400", "number out of range", 1, 5},
      {"[-1.5e400]", "number out of range", 1, 9},
      {std::string(400, '9'), "number out of range", 1, 400},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape", 1, 13},
      {"\"\\ud800x\"", "unexpected end of hex escape", 1, 8},
      {"\"\\ud800\"", "unexpected end of hex escape", 1, 8},
      {"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
      {"\"\\ud800", "EOF while parsing a string", 1, 7},
      {nested(128), "recursion limit exceeded", 1, 128},
      {"{\"a\":" + nested(127) + "}", "recursion limit exceeded", 1, 132},
      {"\"\xff\"", "invalid unicode code point", 1, 2},
      {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2},
  };
  // Every row must fail. The whole error is compared at once, so message, line and column must all
  // match.
  for (const auto& c : cases) {
    auto result = parse(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), (JsonError{c.message, c.line, c.column})) << c.text;
  }
}

// A JsonError whose line and column are both 0 prints only its message, without the " at line …
// column …" suffix.
TEST(JsonRead, ErrorTextNamesThePlaceUnlessItHasNone) {
  EXPECT_EQ(parse("").error().text(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ((JsonError{"key must be a string", 0, 0}).text(), "key must be a string");
}

// A non-negative integer that fits in uint64 stays unsigned, and a negative one that fits in int64
// stays signed. Anything else becomes a float: overflow on either side, -0, a fraction or an
// exponent.
TEST(JsonRead, NumbersKeepTheirThreeKinds) {
  struct NumberCase {
    std::string text;
    Value::value_t kind;
  };
  const std::vector<NumberCase> cases = {
      {"0", Value::value_t::number_unsigned},
      {"18446744073709551615", Value::value_t::number_unsigned},
      {"18446744073709551616", Value::value_t::number_float},
      {"-1", Value::value_t::number_integer},
      {"-9223372036854775808", Value::value_t::number_integer},
      {"-9223372036854775809", Value::value_t::number_float},
      {"-0", Value::value_t::number_float},
      {"1.0", Value::value_t::number_float},
      {"1e2", Value::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(value->type(), c.kind) << c.text;
    // Writing the value, parsing that text again and writing once more must give the same text.
    // This means a value such as -0 is written in a form that reads back as a float.
    EXPECT_EQ(write(*value), write(*parse(write(*value)))) << c.text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->get<int64_t>(), INT64_MIN);
  EXPECT_EQ(parse("18446744073709551615")->get<uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(std::signbit(parse("-0")->get<double>()));
  // An underflowing literal becomes zero rather than an error, and the next line shows it keeps
  // its sign.
  EXPECT_EQ(parse("1e-400")->get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(parse("-1e-400")->get<double>()));
  // The smallest subnormal and the largest finite double both read back exactly, and 0.1 matches
  // the compiler's own rounding.
  EXPECT_EQ(parse("5e-324")->get<double>(), 5e-324);
  EXPECT_EQ(parse("0.1")->get<double>(), 0.1);
  EXPECT_EQ(parse("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
}

TEST(JsonRead, StringsDecodeEscapesAndSurrogatePairs) {
  auto value = parse(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000x")");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->get<std::string>(), std::string("\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0x", 16));
}

// By default a repeated key overwrites the earlier value but keeps the key's first position, so a
// stays ahead of b.
TEST(JsonRead, LaterDuplicateKeyReplacesValueInFirstPlace) {
  EXPECT_EQ(write(*parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Forty distinct keys followed by repeats of k7 and k39. The size must stay 40, and the repeated
  // keys must keep their first positions, in the middle and at the very end.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += "\"k7\":\"x\",\"k39\":\"y\"}";
  Value value = *parse(wide);
  ASSERT_EQ(value.size(), 40u);
  EXPECT_EQ(value.begin().key(), "k0");
  EXPECT_EQ(value["k7"], "x");
  EXPECT_EQ(value["k39"], "y");
  EXPECT_EQ(std::prev(value.end()).key(), "k39");
}

// With Duplicates::Refuse, the error lands at column 16, the blank just after the repeated key's
// closing quote, not at the colon in column 17.
TEST(JsonRead, RefusedDuplicateIsPlacedAfterTheKey) {
  Reader reader(R"({"a":{"k":1,"k" :2}})");
  auto value = reader.value(Duplicates::Refuse);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), (JsonError{"duplicate entry with key \"k\"", 1, 16}));
}

// 127 open structures are the most allowed. An object counts as a level just like an array does,
// so 1 + 126 is still accepted, while 128 levels fail as in the syntax table.
TEST(JsonRead, DepthLimitAllows127OpenStructures) {
  EXPECT_TRUE(parse(nested(127)).ok());
  EXPECT_TRUE(parse("{\"a\":" + nested(126) + "}").ok());
}

// Tab, CR and LF around and between tokens are accepted, and write emits compact text without
// them.
TEST(JsonRead, WhiteSpaceAroundTheValueIsAllowed) {
  EXPECT_EQ(write(*parse(" \t\r\n[ 1 , { \"a\" : null } ]\n")), R"([1,{"a":null}])");
}

// The position of each entry is the index the record callback receives. Required must be present,
// Optional may be null or absent, and Defaulted keeps the initializer in Point when missing.
constexpr Field kPointFields[] = {
    {"x", Presence::Required},
    {"y", Presence::Optional},
    {"z", Presence::Defaulted},
};
// The name given here is the one error texts use, as in "expected struct Point".
constexpr Record kPoint{"struct Point", kPointFields};

struct Point {
  std::string x;
  std::optional<std::string> y;
  uint64_t z = 7;
};

// record calls the lambda once for each recognised member, passing the field index, and the lambda
// must read exactly that member's value. Members not named in kPointFields are skipped by record
// itself.
Result<Point, JsonError> read_point(Reader& reader) {
  Point point;
  TEV_TRY(reader.record(kPoint, [&](size_t field) -> Result<void, JsonError> {
    switch (field) {
      case 0: {
        TEV_ASSIGN_OR_RETURN(point.x, reader.string());
        return {};
      }
      case 1: {
        TEV_ASSIGN_OR_RETURN(point.y, reader.optional_string());
        return {};
      }
      // Index 2 is the only remaining field, so default handles z.
      default: {
        TEV_ASSIGN_OR_RETURN(point.z, reader.u64());
        return {};
      }
    }
  }));
  return point;
}

// read_document adds the end-of-input check, which gives the "trailing characters" cases below.
Result<Point, JsonError> point(std::string_view text) { return read_document(text, read_point); }

// In object form, members may come in any order, unknown ones are skipped, and null clears the
// Optional. In array form, elements follow field order, and only the trailing Defaulted field may
// be left out: ["a"] fails while ["p","q"] keeps z at 7.
TEST(JsonRecord, ObjectAndPositionalForms) {
  auto a = point(R"({"z":3,"other":{"deep":[1,{"x":2}]},"y":null,"x":"p"})");
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->x, "p");
  EXPECT_FALSE(a->y.has_value());
  EXPECT_EQ(a->z, 3u);
  auto b = point(R"(["p","q"])");
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(b->y, "q");
  EXPECT_EQ(b->z, 7u);
  auto c = point(R"({"x":"p"})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->z, 7u);
}

// Missing fields are reported at the closing brace, and duplicates just past the repeated key. A
// wrong scalar is reported at its last byte, for example -2.50 ends at column 10 and is described
// as -2.5. A wrong sequence or map is reported at the byte before its opening bracket. Syntax
// errors inside the skipped "other" member keep their usual messages and positions.
TEST(JsonRecord, ContentErrorsCarryMessageLineAndColumn) {
  const std::vector<SyntaxCase> cases = {
      {"{}", "missing field `x`", 1, 2},
      {"{\"y\":\"a\"\n }", "missing field `x`", 2, 2},
      {R"({"x":"a","x":"b"})", "duplicate field `x`", 1, 12},
      {R"({"y":null,"y" : "b"})", "duplicate field `y`", 1, 14},
      {R"({"x":1})", "invalid type: integer `1`, expected a string", 1, 6},
      {R"({"x":-2.50})", "invalid type: floating point `-2.5`, expected a string", 1, 10},
      {R"({"x":"a","z":"a\"b"})", "invalid type: string \"a\\\"b\", expected u64", 1, 19},
      {R"({"x":true})", "invalid type: boolean `true`, expected a string", 1, 9},
      {R"({"x": [1]})", "invalid type: sequence, expected a string", 1, 6},
      {R"({"x":{}})", "invalid type: map, expected a string", 1, 5},
      {R"({"x":"a","z":-1})", "invalid value: integer `-1`, expected u64", 1, 15},
      {R"({"x":"a","z":1.0})", "invalid type: floating point `1.0`, expected u64", 1, 16},
      {R"({"x":"a","z":"1"})", "invalid type: string \"1\", expected u64", 1, 16},
      {R"({"x":"a","z":-0})", "invalid type: floating point `-0.0`, expected u64", 1, 15},
      {R"({"x":"a","z":null})", "invalid type: null, expected u64", 1, 17},
      {R"({"x":"a","z":1e400})", "number out of range", 1, 18},
      {"null", "invalid type: null, expected struct Point", 1, 4},
      {"\"p\"", "invalid type: string \"p\", expected struct Point", 1, 3},
      {"[]", "invalid length 0, expected struct Point with 3 elements", 1, 2},
      {R"(["a"])", "invalid length 1, expected struct Point with 3 elements", 1, 5},
      {R"(["a",null,1,2])", "trailing characters", 1, 13},
      {R"(["a",null,1,])", "trailing comma", 1, 13},
      {R"({"x":"a"} x)", "trailing characters", 1, 11},
      {R"({"x":"a","other":[1,{"k" 1}]})", "expected `:`", 1, 26},
      {R"({"x":"a","other":[1,]})", "trailing comma", 1, 21},
      {R"({"x":"a","other":{"k":1,}})", "trailing comma", 1, 25},
      {R"({"x":"a","other":[{"k":[1,]}]})", "trailing comma", 1, 27},
      {R"({"x":"a","other":{"k":]})", "expected value", 1, 23},
      {R"({"x":"a","other":[1,,2]})", "expected value", 1, 21},
      {R"({"x":"a","other":{"k":1,2:3}})", "key must be a string", 1, 25},
      {R"({"x":"a","other":[01]})", "invalid number", 1, 20},
      {R"({"x":"a","other":"\q"})", "invalid escape", 1, 20},
      {R"({"x":"a","other":[1 2]})", "expected `,` or `]`", 1, 21},
      {R"({"x":"a","other":{"k":1 "j":2}})", "expected `,` or `}`", 1, 25},
      {R"({"x":"a","other":[[)", "EOF while parsing a list", 1, 19},
      {R"({"x":"a","other":{"k")", "EOF while parsing an object", 1, 21},
  };
  // Each input goes through read_document and read_point, so errors from the record, from the
  // field readers and from the end check all appear here.
  for (const auto& c : cases) {
    auto result = point(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), (JsonError{c.message, c.line, c.column})) << c.text;
  }
}

// While skipping an unknown member, a million levels of nesting, a lone low surrogate escape and
// an out-of-range number must all be accepted, even though parse rejects each of them.
TEST(JsonRecord, SkippedMemberNestsWithoutLimitAndWithoutPairedSurrogates) {
  const size_t depth = 1'000'000;
  std::string text = R"({"x":"a","other":)";
  text += std::string(depth, '[') + "{\"k\":\"\\udc00\",\"n\":1e999}" + std::string(depth, ']');
  text += "}";
  auto result = point(text);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->x, "a");
}

// Plain string bytes are passed over eight at a time: a byte that needs a closer look must
// be found wherever it falls, in a string that is read and in one that is skipped.
TEST(JsonRead, StringBytesAreCheckedAtEveryOffset) {
  // The bytes that replace one 'a', and the message they must cause.
  struct Bad {
    std::string bytes;
    std::string message;
  };
  const Bad bad[] = {
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\x1f", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xff", "invalid unicode code point"},
      {"\x80", "invalid unicode code point"},
      {"\xc3(", "invalid unicode code point"},
      {"\xed\xa0\x80", "invalid unicode code point"},
  };
  const std::string skipped_prefix = R"({"x":"a","other":")";
  // Lengths 1 to 20 at every offset put the special byte on both sides of each eight-byte
  // boundary. In parse, the opening quote is column 1, so offset at is column at+2. In the skipped
  // member, the opening quote ends skipped_prefix, so offset at is column prefix size + at + 1.
  for (size_t length = 1; length <= 20; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string plain(length, 'a');
      std::string valid = plain;
      // A valid multi-byte sequence at the offset must decode to itself.
      valid.replace(at, 1, "\xc3\xa9");
      EXPECT_EQ(*parse("\"" + valid + "\""), Value(valid)) << length << " " << at;
      std::string escaped = plain;
      escaped.replace(at, 1, "\\n");
      EXPECT_EQ(*parse("\"" + escaped + "\""), Value(std::string(at, 'a') + "\n" + plain.substr(at + 1)))
          << length << " " << at;
      // The valid and escaped strings joined into one skipped string, which doubles the length and
      // puts two special spots in it, must still be accepted.
      EXPECT_TRUE(point(skipped_prefix + valid + escaped + "\"}").ok()) << length << " " << at;
      for (const Bad& b : bad) {
        std::string text = plain;
        // For the multi-byte bad sequences, the expected column is that of their first byte.
        text.replace(at, 1, b.bytes);
        auto read = parse("\"" + text + "\"");
        ASSERT_FALSE(read.ok()) << length << " " << at;
        EXPECT_EQ(read.error(), (JsonError{b.message, 1, at + 2})) << length << " " << at;
        auto skipped = point(skipped_prefix + text + "\"}");
        ASSERT_FALSE(skipped.ok()) << length << " " << at;
        EXPECT_EQ(skipped.error(), (JsonError{b.message, 1, skipped_prefix.size() + at + 1})) << length << " " << at;
      }
      // An opening quote plus at bytes: the EOF error points at the last byte read, column at+1.
      // With at = 0 that is the lone quote at column 1.
      auto unterminated = parse("\"" + plain.substr(0, at));
      ASSERT_FALSE(unterminated.ok()) << at;
      EXPECT_EQ(unterminated.error(), (JsonError{"EOF while parsing a string", 1, at + 1})) << at;
    }
  }
}

// The level opened by record and the levels opened by value inside it count against one limit.
// Read with value(), the 127 arrays under the record fail at column 132, as parse fails on the
// same text. The skip() call used for the shallow input does not check depth, as the million-level
// test shows.
TEST(JsonRecord, DepthCountsRecordsAndValuesTogether) {
  const std::string shallow = "{\"v\":" + nested(126) + "}";
  const std::string too_deep = "{\"v\":" + nested(127) + "}";
  Reader reader(shallow);
  constexpr Field fields[] = {{"v", Presence::Required}};
  auto read = reader.record(Record{"struct V", fields}, [&](size_t) { return reader.skip(); });
  EXPECT_TRUE(read.ok());
  Reader deep(too_deep);
  auto failed = deep.record(Record{"struct V", fields}, [&](size_t) -> Result<void, JsonError> {
    TEV_TRY(deep.value());
    return {};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (JsonError{"recursion limit exceeded", 1, 132}));
}

// An error from content_error has no position. record places it at the end of the structure that
// encloses it, column 16 (the closing brace). error_here places it at the reader's current
// position, column 14 (the closing quote of "soon").
TEST(JsonRecord, CallerContentErrorIsPlacedAfterTheEnclosingStructure) {
  static constexpr Field fields[] = {{"when", Presence::Required}};
  auto result = read_document(R"({"when":"soon" })", [](Reader& reader) -> Result<int, JsonError> {
    TEV_TRY(reader.record(Record{"struct When", fields}, [&](size_t) -> Result<void, JsonError> {
      TEV_ASSIGN_OR_RETURN(std::string text, reader.string());
      return fail(content_error("unreadable " + text));
    }));
    return 0;
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (JsonError{"unreadable soon", 1, 16}));
  auto here = read_document(R"({"when":"soon" })", [](Reader& reader) -> Result<int, JsonError> {
    TEV_TRY(reader.record(Record{"struct When", fields}, [&](size_t) -> Result<void, JsonError> {
      TEV_ASSIGN_OR_RETURN(std::string text, reader.string());
      return fail(reader.error_here("unreadable " + text));
    }));
    return 0;
  });
  EXPECT_EQ(here.error(), (JsonError{"unreadable soon", 1, 14}));
}

// map calls the callback once per entry, passing the key in text order. sequence calls its
// callback once per element. An empty array gives no calls, so that entry's vector stays empty.
TEST(JsonMap, EntriesInTextOrderAndSequencesOfStrings) {
  Reader reader(R"({"b":["x","y"],"a":[]})");
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  auto read = reader.map("a map", [&](std::string key) -> Result<void, JsonError> {
    entries.emplace_back(std::move(key), std::vector<std::string>());
    return reader.sequence("a sequence", [&]() -> Result<void, JsonError> {
      TEV_ASSIGN_OR_RETURN(std::string item, reader.string());
      entries.back().second.push_back(std::move(item));
      return {};
    });
  });
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "b");
  EXPECT_EQ(entries[0].second, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(entries[1].second.empty());

  Reader wrong(R"({"b":"x"})");
  auto failed = wrong.map("a map", [&](std::string) {
    return wrong.sequence("a sequence", [&]() { return wrong.skip(); });
  });
  // The wrong-type error points at the closing quote of "x", column 8.
  EXPECT_EQ(failed.error(), (JsonError{"invalid type: string \"x\", expected a sequence", 1, 8}));
  Reader null_map("null");
  EXPECT_EQ(null_map.map("a map", [&](std::string) { return null_map.skip(); }).error(),
            (JsonError{"invalid type: null, expected a map", 1, 4}));
}

// variant returns the index of the matched name in these arrays.
constexpr std::string_view kStrategies[] = {"replace", "deep_merge", "atomic"};
constexpr std::string_view kModes[] = {"primitive_value", "key"};

// A variant is either a bare string or an object with exactly one member whose value is null.
// Names match case-sensitively. Any other kind of value is "expected value" at column 1. With more
// than two names the error says "one of" and uses commas, and with exactly two (the check after
// the loop) it uses "or".
TEST(JsonVariant, NamesAndUnitObjects) {
  EXPECT_EQ(*Reader(R"("atomic")").variant(kStrategies), 2u);
  EXPECT_EQ(*Reader(R"( { "deep_merge" : null } )").variant(kStrategies), 1u);
  const std::vector<SyntaxCase> cases = {
      {R"("Atomic")", "unknown variant `Atomic`, expected one of `replace`, `deep_merge`, `atomic`", 1, 8},
      {"5", "expected value", 1, 1},
      {"null", "expected value", 1, 1},
      {"[\"atomic\"]", "expected value", 1, 1},
      {R"({"atomic":1})", "invalid type: integer `1`, expected unit", 1, 11},
      {R"({"atomic":null,"x":1})", "expected value", 1, 14},
      {R"({1:null})", "invalid type: integer `1`, expected variant identifier", 1, 2},
      {R"({})", "expected value", 1, 2},
      {R"({"atomic" null})", "expected `:`", 1, 11},
  };
  for (const auto& c : cases) {
    auto result = Reader(c.text).variant(kStrategies);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), (JsonError{c.message, c.line, c.column})) << c.text;
  }
  EXPECT_EQ(Reader(R"("Key")").variant(kModes).error().message,
            "unknown variant `Key`, expected `primitive_value` or `key`");
}

TEST(JsonTagged, TagAnywhereAndPositionalForm) {
  // tagged finds the tag member anywhere in the object and returns the matched variant index. It
  // keeps the other members in text order in members, so two of the three members here remain.
  auto object = Reader(R"({"key":"id","extra":[1],"mode":"key"})").tagged("mode", "internally tagged enum Rule", kModes);
  ASSERT_TRUE(object.ok()) << object.error().text();
  EXPECT_EQ(object->variant, 1u);
  EXPECT_FALSE(object->positional);
  ASSERT_EQ(object->members.size(), 2u);
  EXPECT_EQ(object->members[0].first, "key");
  EXPECT_EQ(object->members[0].second, "id");
  // In array form the first element is the tag, and the remaining elements go into elements.
  auto array = Reader(R"(["key","id"])").tagged("mode", "internally tagged enum Rule", kModes);
  ASSERT_TRUE(array.ok());
  EXPECT_TRUE(array->positional);
  EXPECT_EQ(array->variant, 1u);
  ASSERT_EQ(array->elements.size(), 1u);
  EXPECT_EQ(array->elements[0], "id");
  // A repeated non-tag key is not refused: both "key" members are kept.
  auto repeats = Reader(R"({"mode":"key","key":1,"key":2})").tagged("mode", "x", kModes);
  ASSERT_TRUE(repeats.ok());
  EXPECT_EQ(repeats->members.size(), 2u);

  // A missing tag is reported at the closing bracket, column 3 for "[ ]". A repeated tag is
  // reported just past the second key.
  const std::vector<SyntaxCase> cases = {
      {"{}", "missing field `mode`", 1, 2},
      {"[ ]", "missing field `mode`", 1, 3},
      {R"({"mode":"key","mode":"key"})", "duplicate field `mode`", 1, 20},
      {R"({"mode":"Key"})", "unknown variant `Key`, expected `primitive_value` or `key`", 1, 13},
      {R"({"mode":1})", "invalid type: integer `1`, expected variant identifier", 1, 9},
      {"5", "invalid type: integer `5`, expected internally tagged enum Rule", 1, 1},
      {"\"key\"", "invalid type: string \"key\", expected internally tagged enum Rule", 1, 5},
  };
  for (const auto& c : cases) {
    auto result = Reader(c.text).tagged("mode", "internally tagged enum Rule", kModes);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), (JsonError{c.message, c.line, c.column})) << c.text;
  }
}

TEST(JsonDescribe, ValuesAndQuotedStrings) {
  EXPECT_EQ(describe(*parse("null")), "null");
  EXPECT_EQ(describe(*parse("false")), "boolean `false`");
  EXPECT_EQ(describe(*parse("-3")), "integer `-3`");
  EXPECT_EQ(describe(*parse("1e16")), "floating point `1e+16`");
  EXPECT_EQ(describe(*parse("[]")), "sequence");
  EXPECT_EQ(describe(*parse("{}")), "map");
  EXPECT_EQ(debug_quote(std::string("a\tb\n\"\\\x01\x7f\0\xc3\xa9", 11)), "\"a\\tb\\n\\\"\\\\\\u{1}\\u{7f}\\0\xc3\xa9\"");
}

}  // namespace
}  // namespace tev::json
