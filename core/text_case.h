#ifndef TEV_CORE_TEXT_CASE_H
#define TEV_CORE_TEXT_CASE_H

#include <string>
#include <string_view>

namespace tev::text {

// Unicode lower case of UTF-8 text: the simple mappings, the two-character mapping of
// U+0130, and the final form of capital sigma at the end of a word. Invalid sequences
// become U+FFFD.
std::string to_lowercase(std::string_view s);

}  // namespace tev::text

#endif  // TEV_CORE_TEXT_CASE_H
