#ifndef TEV_CORE_TOML_TEXT_H
#define TEV_CORE_TOML_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace tev::toml_text {

// A TOML string: in double quotes when it holds no '"', '\\' or control character other
// than tab; in single quotes when it holds '"' or '\\' but no '\'' nor such control
// character; otherwise in double quotes with escapes.
std::string string_literal(std::string_view value);

// A key: bare when made only of ASCII letters, digits, '_' and '-', quoted otherwise.
std::string key(std::string_view name);

// The document rewritten in the project's form: one "key = value" line per top-level key
// with a plain value, in ascending byte order of the keys, then the nested tables (and
// arrays of tables) as sections.
std::string write_document(const toml::table& document);

// Parses TOML text; absent when it is not valid UTF-8 or not valid TOML.
std::optional<toml::table> parse(std::string_view text, std::string* error = nullptr);

}  // namespace tev::toml_text

#endif  // TEV_CORE_TOML_TEXT_H
