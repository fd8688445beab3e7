/*
 * Writes TOML in a fixed layout and parses it with toml++. string_literal picks the lightest
 * quoting a value allows, and key uses it for names that cannot be bare. write_document puts every
 * plain top-level value on its own line, then hands tables and arrays of tables to toml++'s
 * formatter as sections.
 */
#include "core/toml_text.h"

#include <sstream>

namespace tev::toml_text {
namespace {

// These are the control characters a TOML basic string cannot hold raw: everything below space
// except tab, plus DEL.
bool is_other_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

bool is_section(const toml::node& node) {
  // An empty array of tables is written as a plain value, not as a section.
  return node.is_table() || (node.is_array() && node.as_array()->is_array_of_tables() &&
                             !node.as_array()->empty());
}

}  // namespace

std::string string_literal(std::string_view value) {
  bool has_control = false;
  bool has_quote_or_backslash = false;
  bool has_apostrophe = false;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    has_control = has_control || is_other_control(c);
    has_quote_or_backslash = has_quote_or_backslash || c == '"' || c == '\\';
    has_apostrophe = has_apostrophe || c == '\'';
  }
  if (!has_control && !has_quote_or_backslash) return "\"" + std::string(value) + "\"";
  // A single-quoted literal can hold neither an apostrophe nor an escape, so a value such as a'b"c
  // falls through to the escaped form.
  if (!has_control && !has_apostrophe) return "'" + std::string(value) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (is_other_control(c)) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string key(std::string_view name) {
  // An empty name is not bare and comes out quoted as "".
  bool bare = !name.empty();
  for (char c : name) {
    bare = bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-');
  }
  return bare ? std::string(name) : string_literal(name);
}

std::string write_document(const toml::table& document) {
  std::string out;
  toml::table sections;
  // toml::table orders its keys by byte value, which is the order the file wants.
  for (const auto& [name, node] : document) {
    if (is_section(node)) {
      // Sections are held back in their own table, so all plain values are written before any
      // section.
      sections.insert(name, node);
      continue;
    }
    out += key(name.str()) + " = ";
    if (const auto* text = node.as_string()) {
      // Strings go through string_literal rather than the formatter, so their quoting follows the
      // rules above.
      out += string_literal(text->get());
    } else {
      std::ostringstream value;
      value << toml::toml_formatter{node};
      out += value.str();
    }
    out += '\n';
  }
  if (!sections.empty()) {
    std::ostringstream rest;
    rest << toml::toml_formatter{sections};
    // A blank line separates the plain values from the sections, but only when plain values exist.
    if (!out.empty()) out += '\n';
    out += rest.str();
    out += '\n';
  }
  return out;
}

std::optional<toml::table> parse(std::string_view text, std::string* error) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    // Only toml::parse_error is caught, and its description becomes the error text.
    if (error != nullptr) *error = std::string(e.description());
    return std::nullopt;
  }
}

}  // namespace tev::toml_text
