#ifndef TEV_CORE_UTF8_ERROR_H
#define TEV_CORE_UTF8_ERROR_H

#include <optional>
#include <string>
#include <string_view>

namespace tev {

// Absent for valid UTF-8; otherwise the description of the first fault:
// "invalid utf-8 sequence of {n} bytes from index {i}" or, when the bytes end inside a
// sequence, "incomplete utf-8 byte sequence from index {i}".
std::optional<std::string> utf8_error_description(std::string_view bytes);

}  // namespace tev

#endif  // TEV_CORE_UTF8_ERROR_H
