#ifndef TEV_CORE_JSON_READ_H
#define TEV_CORE_JSON_READ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/debug_text.h"
#include "core/json_call_value.h"
#include "core/json_error.h"
#include "core/json_write.h"
#include "core/result.h"

// The project's one JSON reader. The grammar is strict RFC 8259; every error names what
// went wrong and where. Two layers share one cursor:
//
// - `parse` reads any JSON value into a `Value` tree (later duplicate keys replace the
//   value of the first, which keeps its place).
// - `Reader` reads typed structures: records in object or positional (array) form, maps,
//   sequences, enumeration names, tagged variants, scalars. Each read consumes one value
//   and reports the texts "missing field `x`", "duplicate field `x`", "invalid type: ...,
//   expected ...", "invalid length N, expected ...", "unknown variant `x`, expected ...".
//
// At most 127 arrays and objects may be open at once (the 128th fails with "recursion
// limit exceeded"); a skipped value may nest without limit and is skipped iteratively.
//
// Content errors raised by callers inside a record, map or sequence may be made without a
// position (`content_error`, line 0): the enclosing read places them where the reader
// stands after the structure's closing character, like the errors the reader raises
// itself after a structure ends (missing fields, short positional forms).

namespace tev::yaml {
struct Value;
}

namespace tev::json {

// Reads exactly one JSON value, with optional white space around it.
Result<Value, JsonError> parse(std::string_view text);
// The same, as a value in the call's storage.
Result<CallValue, JsonError> parse_call_value(std::string_view text);

// How a record member behaves when it is not given.
enum class Presence {
  Required,   // missing member: "missing field"; positional form must reach it
  Optional,   // missing member is absent; positional form must still reach it
  Defaulted,  // missing member takes its default in both forms
};

struct Field {
  std::string_view name;
  Presence presence;
};

// A record type: its description in errors ("struct Manifest") and its fields in field
// order, which is also the order of the positional form. At most 64 fields: reading
// marks the ones seen in one word, so a record costs no allocation.
struct Record {
  std::string_view name;
  std::span<const Field> fields;
};

// What to do with a key that occurs twice in one object read into a `Value`.
enum class Duplicates {
  KeepLast,  // the later value replaces the earlier one, in the earlier one's place
  Refuse,    // "duplicate entry with key \"k\""
};

// An internally tagged variant read by `Reader::tagged`: the variant chosen by the tag and
// the other members (object form, text order, repeats kept) or the elements after the tag
// (positional form), to be read by the caller.
struct TaggedContent {
  size_t variant = 0;
  bool positional = false;
  std::vector<std::pair<std::string, Value>> members;
  std::vector<Value> elements;
};

// A cursor over one text, which must outlive the reader. After an error the reader is
// spent: its position is that of the error.
class Reader {
 public:
  explicit Reader(std::string_view text);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // After the document: only white space may follow ("trailing characters").
  Result<void, JsonError> finish();

  // ---- values
  // Any JSON value as a tree.
  Result<Value, JsonError> value(Duplicates duplicates = Duplicates::KeepLast);
  // The same in the call's storage.
  Result<CallValue, JsonError> call_value(Duplicates duplicates = Duplicates::KeepLast);
  // Any JSON value straight as a YAML value: objects become mappings with string keys in
  // text order (a repeated key is refused as with Duplicates::Refuse), numbers keep their
  // kind (unsigned, negative, float).
  Result<yaml::Value, JsonError> yaml_value();
  // The same, built in `out` (a null value) where the caller keeps it.
  Result<void, JsonError> yaml_value(yaml::Value& out);
  // Reads and discards any valid JSON value, without a nesting limit.
  Result<void, JsonError> skip();
  // A map of free-form values checked as `map` reading each value with `yaml_value`
  // would check it (the same errors at the same places, repeated keys refused inside the
  // values), without building anything. Returns the map's text, from "{" to "}".
  Result<std::string_view, JsonError> checked_free_map();
  // Consumes a `null` and returns true; otherwise consumes only white space.
  Result<bool, JsonError> null();
  Result<std::string, JsonError> string(std::string_view expected = "a string");
  // A string, or nothing for `null`.
  Result<std::optional<std::string>, JsonError> optional_string(std::string_view expected = "a string");
  // The same two read straight into `out`, which holds a part of the string on failure.
  Result<void, JsonError> read_string(std::string& out, std::string_view expected = "a string");
  Result<void, JsonError> read_optional_string(std::optional<std::string>& out, std::string_view expected = "a string");
  Result<uint64_t, JsonError> u64();

  // ---- structures
  // A record in object or positional form. `field(index)` reads the value of the field at
  // that index of `record.fields` and returns Result<void, JsonError>. Keys naming no field
  // are skipped. Fields not read keep whatever the caller initialised them with.
  template <class F>
  Result<void, JsonError> record(const Record& record, F&& field);
  // An object; `entry(std::string key)` reads the value of that key.
  template <class F>
  Result<void, JsonError> map(std::string_view expected, F&& entry);
  // An array; `element()` reads one element.
  template <class F>
  Result<void, JsonError> sequence(std::string_view expected, F&& element);
  // An enumeration name: a string, or an object whose only member is the name with the
  // value null. Returns the index of the name in `names`.
  Result<size_t, JsonError> variant(std::span<const std::string_view> names);
  // A variant selected by the member `tag` (which may stand anywhere among the members) or,
  // in positional form, by the first element. `expected` describes the value for other
  // JSON kinds ("internally tagged enum IdentityRule").
  Result<TaggedContent, JsonError> tagged(std::string_view tag, std::string_view expected,
                                          std::span<const std::string_view> names);

  // ---- errors
  // A content error at the last character read (for checks on a value just read).
  JsonError error_here(std::string message) const;
  // Consumes the value under the reader when it is a scalar and describes it:
  // "invalid type: {found}, expected {expected}".
  JsonError invalid_type(std::string_view expected);
  // Gives a content error without a position the place where the reader stands.
  JsonError placed(JsonError error) const;

 private:
  struct Number;
  struct NumberText;
  template <class V>
  struct Level;
  struct Levels;
  struct YamlScratch;
  struct CheckLevel;

  JsonError error_at(size_t index, std::string message) const;
  JsonError error(std::string message) const { return error_at(pos_, std::move(message)); }
  JsonError peek_error(std::string message) const;

  // Skips white space and returns the next byte, or -1 at the end of the text.
  int peek_token();
  Result<void, JsonError> ident(std::string_view rest);
  // A number's grammar after its sign, then its value.
  Result<NumberText, JsonError> number_text(bool positive);
  Result<double, JsonError> float_value(const NumberText& number);
  Result<Number, JsonError> number(bool positive);
  Result<void, JsonError> check_number(bool positive);
  // A string's body after its opening quote, decoded into `out`, or only checked.
  template <class Out>
  Result<void, JsonError> string_into(Out& out);
  template <class Out>
  Result<void, JsonError> escape(Out& out);
  // Into any text type: std::string, or the call storage's text.
  template <class Text>
  Result<void, JsonError> string_body(Text& out);
  Result<void, JsonError> check_string_body();
  Result<uint16_t, JsonError> hex4();
  Result<void, JsonError> skip_string();
  Result<void, JsonError> skip_number();
  Result<void, JsonError> skip_exponent();

  // Trees of either value type.
  template <class V>
  Result<void, JsonError> value_into(V& out, Duplicates duplicates);
  Result<void, JsonError> yaml_value_into(yaml::Value& out);
  // The cases of a free-form value by its first byte, for the reader that builds it and the
  // one that only checks it, so that both fail alike: `on` has string() and number(bool
  // positive) (after the quote or sign), array() and object() (inside the structure), and
  // boolean(bool) (after the word).
  template <class On>
  Result<void, JsonError> free_value(On&& on);
  // A number after its sign, set in `out` with its kind.
  Result<void, JsonError> yaml_number_into(yaml::Value& out, bool positive);
  Result<void, JsonError> yaml_array_into(yaml::Value& out);
  Result<void, JsonError> yaml_object_into(yaml::Value& out);
  YamlScratch& yaml_scratch();
  template <class V>
  Result<void, JsonError> object_into(V& out, Duplicates duplicates);
  template <class V>
  Result<void, JsonError> array_into(V& out, Duplicates duplicates);
  Result<size_t, JsonError> variant_name(std::span<const std::string_view> names);
  // A value checked as yaml_value would read it, with the same errors, building nothing.
  Result<void, JsonError> check_value();
  Result<void, JsonError> check_array();
  Result<void, JsonError> check_object();
  CheckLevel& check_level();

  // Structure plumbing shared by the templates.
  Result<void, JsonError> enter();
  Result<bool, JsonError> next_element(bool& first);
  // Before a key: the separator checks; true with the reader after the key's opening quote.
  Result<bool, JsonError> key_start(bool& first);
  template <class Text>
  Result<bool, JsonError> next_key(bool& first, Text& key);
  // The key as a view of the text, or, for a key with escapes, of key_ (until the next).
  Result<bool, JsonError> next_key(bool& first, std::string_view& key);
  Result<void, JsonError> colon();
  Result<void, JsonError> end_array();
  Result<void, JsonError> end_object();
  // Leaves a structure: restores the depth, consumes its end and places a content error.
  Result<void, JsonError> leave(char close, Result<void, JsonError> body);
  Result<void, JsonError> open(char open, std::string_view expected);
  // Opens an object or array; returns the opening byte.
  Result<char, JsonError> open_record(std::string_view expected);
  // The index of the next member's field after its colon; the number of fields at the
  // closing brace, and more than that for a key that names no field.
  Result<size_t, JsonError> field_index(const Record& record, uint64_t& seen, bool& first);

  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = 128;
  std::string key_;
  // Buffers of the objects being built, one per nesting level, reused; created when the
  // first object of a tree is read.
  std::unique_ptr<Levels> levels_;
  // Created when the first YAML value is read.
  std::unique_ptr<YamlScratch> yaml_scratch_;
  // The keys of the objects being checked, one per nesting level, reused.
  std::vector<std::unique_ptr<CheckLevel>> check_levels_;
};

// Messages of the typed layer, for callers that check buffered content themselves.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// A key repeated inside a value read as a tree that refuses repeats, or checked.
std::string duplicate_entry(std::string_view key);
std::string invalid_length(size_t length, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "struct Manifest with 10 elements", "struct SdlDocument with 1 element".
std::string positional(const Record& record);
// How a value is named in an invalid-type message: "null", "boolean `true`",
// "integer `-1`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);
// A string as it appears in messages: double quotes and backslash escapes.
using tev::debug_quote;
// A content error without a position, placed by the enclosing record, map or sequence.
inline JsonError content_error(std::string message) { return JsonError{std::move(message), 0, 0}; }

// Stores the value of `result` in `target`, or passes its error on: the body of most
// record field readers.
template <class T, class U>
Result<void, JsonError> assign(T& target, Result<U, JsonError> result) {
  if (!result.ok()) return std::move(result).take_failure();
  target = std::move(result).value();
  return {};
}

// Reads one document with `read(Reader&)`, which returns Result<T, JsonError>, then allows
// only white space after it.
template <class F>
auto read_document(std::string_view text, F&& read) -> decltype(read(std::declval<Reader&>())) {
  Reader reader(text);
  auto result = read(reader);
  if (!result.ok()) return fail(reader.placed(std::move(result).error()));
  TEV_TRY(reader.finish());
  return result;
}

template <class On>
Result<void, JsonError> Reader::free_value(On&& on) {
  switch (int c = peek_token()) {
    case '"':
      ++pos_;
      return on.string();
    case '[':
      TEV_TRY(enter());
      return leave(']', on.array());
    case '{':
      TEV_TRY(enter());
      return leave('}', on.object());
    case 't':
    case 'f':
      ++pos_;
      TEV_TRY(ident(c == 't' ? "rue" : "alse"));
      on.boolean(c == 't');
      return {};
    case 'n':
      ++pos_;
      return ident("ull");
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      if (c == '-') ++pos_;
      return on.number(c != '-');
    default:
      break;
  }
  // The errors of anything else, as the tree reader has them.
  Value scalar;
  return value_into(scalar, Duplicates::Refuse);
}

template <class F>
Result<void, JsonError> Reader::record(const Record& record, F&& field) {
  TEV_ASSIGN_OR_RETURN(char form, open_record(record.name));
  auto body = [&]() -> Result<void, JsonError> {
    bool first = true;
    if (form == '[') {
      bool ended = false;
      for (size_t i = 0; i < record.fields.size(); ++i) {
        if (!ended) {
          TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
          ended = !more;
        }
        if (!ended) {
          TEV_TRY(field(i));
        } else if (record.fields[i].presence != Presence::Defaulted) {
          return fail(content_error(invalid_length(i, positional(record))));
        }
      }
      return {};
    }
    uint64_t seen = 0;
    while (true) {
      TEV_ASSIGN_OR_RETURN(size_t index, field_index(record, seen, first));
      if (index == record.fields.size()) break;
      if (index > record.fields.size()) {
        TEV_TRY(skip());
      } else {
        TEV_TRY(field(index));
      }
    }
    for (size_t i = 0; i < record.fields.size(); ++i) {
      if ((seen >> i & 1) == 0 && record.fields[i].presence == Presence::Required) {
        return fail(content_error(missing_field(record.fields[i].name)));
      }
    }
    return {};
  };
  return leave(form == '[' ? ']' : '}', body());
}

template <class F>
Result<void, JsonError> Reader::map(std::string_view expected, F&& entry) {
  TEV_TRY(open('{', expected));
  auto body = [&]() -> Result<void, JsonError> {
    bool first = true;
    std::string key;
    while (true) {
      TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
      if (!more) return {};
      TEV_TRY(colon());
      TEV_TRY(entry(std::move(key)));
    }
  };
  return leave('}', body());
}

template <class F>
Result<void, JsonError> Reader::sequence(std::string_view expected, F&& element) {
  TEV_TRY(open('[', expected));
  auto body = [&]() -> Result<void, JsonError> {
    bool first = true;
    while (true) {
      TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
      if (!more) return {};
      TEV_TRY(element());
    }
  };
  return leave(']', body());
}

}  // namespace tev::json

#endif  // TEV_CORE_JSON_READ_H
