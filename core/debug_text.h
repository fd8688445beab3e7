#ifndef TEV_CORE_DEBUG_TEXT_H
#define TEV_CORE_DEBUG_TEXT_H

#include <string>
#include <string_view>

namespace tev {

// A text in double quotes as error messages show it: backslash escapes for '"', '\\',
// NUL, TAB, LF and CR, "\u{hex}" for control, separator, format, private-use and
// combining characters, "\xNN" for each byte that is not part of valid UTF-8 (paths),
// everything else unchanged.
std::string debug_quote(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_DEBUG_TEXT_H
