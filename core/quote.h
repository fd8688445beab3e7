#ifndef TEV_CORE_QUOTE_H
#define TEV_CORE_QUOTE_H

#include <string>
#include <string_view>

namespace tev {

// Text in double quotes with backslash, double quote and control characters escaped
// by a backslash ("\n", "\t", "\u{1b}"); bytes that are not UTF-8 appear as "\xNN".
// Paths and argument lists are shown this way in messages and log events.
std::string debug_quote(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_QUOTE_H
