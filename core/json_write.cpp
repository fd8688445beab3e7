/*
 * Writes compact JSON into a std::string or ResultText. append_tree walks either value type
 * recursively and hands each kind to the string, member-name, integer or float writer. Strings
 * pass through append_escaped, which copies each run of bytes that needs no escape in one piece.
 * Every template is instantiated explicitly at the end for both text types, so the definitions
 * stay in this file.
 */
#include "core/json_write.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json_bytes.h"
#include "core/number_text.h"
#include "core/result_text.h"

namespace tev::json {

namespace {

// The text between the quotes of a string literal.
template <class Text>
void append_escaped(Text& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // run marks the start of the bytes not yet copied. They are copied when an escape is needed and
  // once more at the end.
  size_t run = 0;
  size_t i = 0;
  while (true) {
    i = skip_unescaped(reinterpret_cast<const unsigned char*>(text.data()), text.size(), i);
    if (i >= text.size()) break;
    auto c = static_cast<unsigned char>(text[i++]);
    // The byte where skip_unescaped stopped is checked again here, so a stop on a byte that needs
    // no escape just continues.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies up to the byte before c. For a"b: i is 2 after the increment, so "a" is copied, then
    // \" is written and run becomes 2.
    out.append(text.substr(run, i - 1 - run));
    run = i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // The tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text.substr(run));
}

}  // namespace

template <class Text>
void append_string(Text& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

template <class Text>
void append_member_name(Text& out, std::string_view name, bool first) {
  out.append(first ? "\"" : ",\"", first ? 1 : 2);
  append_escaped(out, name);
  out.append("\":", 2);
}

std::string quote(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

template <class Text>
void append_integer(Text& out, uint64_t value) {
  // 20 bytes fit the longest outputs: 18446744073709551615 for uint64_t, and -9223372036854775808
  // with its sign for int64_t. to_chars therefore cannot run out of room, and .ptr marks the end.
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <class Text>
void append_integer(Text& out, int64_t value) {
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <class Text>
void append_double(Text& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_shortest(out, value, ExponentSign::Always);
}

namespace {

// One writer for both value types: the recursion follows the nesting of the value.
template <class Text, class V>
void append_tree(Text& out, const V& value) {
  switch (value.type()) {
    case V::value_t::null:
    // A discarded value and a binary value have no JSON form. Writing null keeps the output valid
    // JSON.
    case V::value_t::discarded:
      out += "null";
      break;
    case V::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      break;
    case V::value_t::number_unsigned:
      append_integer(out, value.template get<uint64_t>());
      break;
    case V::value_t::number_integer:
      append_integer(out, value.template get<int64_t>());
      break;
    case V::value_t::number_float:
      append_double(out, value.template get<double>());
      break;
    case V::value_t::string:
      append_string(out, value.template get_ref<const typename V::string_t&>());
      break;
    case V::value_t::binary:
      out += "null";
      break;
    case V::value_t::array: {
      out += '[';
      bool first = true;
      for (const V& item : value.template get_ref<const typename V::array_t&>()) {
        // A comma goes before every item except the first.
        if (!first) out += ',';
        first = false;
        append_tree(out, item);
      }
      out += ']';
      break;
    }
    case V::value_t::object: {
      out += '{';
      bool first = true;
      // ordered_json iterates members in insertion order. The first flag tells the name writer to
      // leave out the leading comma.
      for (const auto& [key, item] : value.template get_ref<const typename V::object_t&>()) {
        append_member_name(out, key, first);
        first = false;
        append_tree(out, item);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

template <class Text>
void append(Text& out, const Value& value) {
  append_tree(out, value);
}

template <class Text>
void append(Text& out, const CallValue& value) {
  append_tree(out, value);
}

std::string write(const Value& value) {
  std::string out;
  append(out, value);
  return out;
}

// Any template here that is used from another file needs one line per text type. A new writer left
// out of either list fails to link.
template void append(std::string&, const Value&);
template void append(std::string&, const CallValue&);
template void append_string(std::string&, std::string_view);
template void append_member_name(std::string&, std::string_view, bool);
template void append_integer(std::string&, uint64_t);
template void append_integer(std::string&, int64_t);
template void append_double(std::string&, double);

template void append(ResultText&, const Value&);
template void append(ResultText&, const CallValue&);
template void append_string(ResultText&, std::string_view);
template void append_member_name(ResultText&, std::string_view, bool);
template void append_integer(ResultText&, uint64_t);
template void append_integer(ResultText&, int64_t);
template void append_double(ResultText&, double);

}  // namespace tev::json
